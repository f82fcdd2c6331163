import QtQuick 2.6
import QtQuick.Controls 2.5
import QtQuick.Layouts 1.3

// The job list of an extended-firmware printer: the current jobs and the
// history, with start, move and delete per job.
Dialog {
    id: dlg
    property int bHistory: 0
    property int roundSize: 24
    property int currentRow: 0
    property var headerDef: [
        { "key": "taskname", "width": 140, "title": "Name" },
        { "key": "jobstatus", "width": 80, "title": "Status" },
        { "key": "hostname", "width": 80, "title": "User" },
        { "key": "printtimes", "width": 80, "title": "Total time" },
        { "key": "weight", "width": 125, "title": "Material" },
        { "key": "copy", "width": 60, "title": "Copies" },
        { "key": "date", "width": 125, "title": "Upload Time" }
    ]
    title: teskAgent.trans_QStr("Print Job Manage")
    height: 500
    bottomPadding: 10
    modal: true
    closePolicy: Popup.NoAutoClose
    parent: Overlay.overlay
    x: (parent.width - width) / 2
    y: (parent.height - height) / 2

    function cellText(job, key) {
        if (key === "weight")
            return job.weight + "/" + job.matname
        if (key === "date")
            return String(job.date).substr(5)
        return String(job[key])
    }
    function refresh() {
        mainWnd.processCmd("refreshjoblist " + bHistory)
    }

    onOpened: {
        bHistory = 0
        refresh()
    }

    Timer {
        objectName: "jobRefreshTimer"
        interval: 60000
        repeat: true
        running: dlg.visible && printerStatus.nStatus !== 11
        onTriggered: (dlg.bHistory === 0 ? currentButton : historyButton).clicked()
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 2

        Row {
            height: 26
            Rectangle { width: 30; height: 26; color: "#acacac" }
            Repeater {
                model: dlg.headerDef
                Button {
                    width: modelData.width
                    height: 26
                    flat: true
                    checkable: true
                    topInset: 0
                    bottomInset: 0
                    text: teskAgent.trans_QStr(modelData.title)
                    background: Rectangle { color: index % 2 === 0 ? "#c0c0c0" : "#acacac" }
                    onClicked: console.log("job column", modelData.key)
                }
            }
            Rectangle {
                width: dlg.roundSize * 4
                height: 26
                color: "#c0c0c0"
                Label { anchors.centerIn: parent; text: teskAgent.trans_QStr("Operate") }
            }
        }

        ListView {
            id: jobView
            objectName: "jobView"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: jobList
            delegate: Rectangle {
                id: row
                property var job: model
                width: jobView.width
                height: 30
                color: index === dlg.currentRow ? "#7fff7777" : "#7fcccccc"
                property bool printing: model.jobstatus === "Printing"

                Row {
                    Button {
                        width: 30
                        height: 30
                        font.bold: true
                        text: index + 1
                        hoverEnabled: true
                        onHoveredChanged: if (hovered) dlg.currentRow = index
                    }
                    Repeater {
                        model: dlg.headerDef
                        Button {
                            id: cell
                            width: modelData.width
                            height: 30
                            flat: true
                            hoverEnabled: true
                            topInset: 0
                            bottomInset: 0
                            property string full: dlg.cellText(row.job, modelData.key)
                            text: full
                            onHoveredChanged: if (hovered) dlg.currentRow = row.job.index
                            ToolTip.delay: 1000
                            ToolTip.timeout: 5000
                            ToolTip.text: full
                            ToolTip.visible: hovered && cell.implicitWidth > cell.width + 20
                        }
                    }
                    Button {
                        objectName: "playJob_" + index
                        width: dlg.roundSize
                        height: 30
                        font.bold: true
                        text: dlg.bHistory === 0 ? "\u25b6" : "+"
                        enabled: !row.printing
                        onClicked: mainWnd.processCmd("playjob " + dlg.bHistory + " "
                                                      + Number(model.jobid))
                    }
                    Button {
                        objectName: "moveJobUp_" + index
                        width: dlg.roundSize
                        height: 30
                        font.bold: true
                        text: "\u2191"
                        enabled: dlg.bHistory === 0
                        onClicked: mainWnd.processCmd("movejob " + dlg.bHistory + " "
                                                      + Number(model.jobid) + " 0")
                    }
                    Button {
                        objectName: "moveJobDown_" + index
                        width: dlg.roundSize
                        height: 30
                        font.bold: true
                        text: "\u2193"
                        enabled: dlg.bHistory === 0
                        onClicked: mainWnd.processCmd("movejob " + dlg.bHistory + " "
                                                      + Number(model.jobid) + " 1")
                    }
                    Button {
                        objectName: "deleteJob_" + index
                        width: dlg.roundSize
                        height: 30
                        font.bold: true
                        text: "\u2715"
                        enabled: !row.printing
                        onClicked: mainWnd.processCmd("deletejob " + dlg.bHistory + " "
                                                      + Number(model.jobid))
                    }
                }
            }
        }

        RowLayout {
            Button {
                id: currentButton
                objectName: "currentJobsButton"
                text: teskAgent.trans_QStr("Current jobs")
                highlighted: dlg.bHistory === 0
                onClicked: { dlg.bHistory = 0; dlg.refresh() }
            }
            Button {
                id: historyButton
                objectName: "historyJobsButton"
                text: teskAgent.trans_QStr("History jobs")
                highlighted: dlg.bHistory === 1
                onClicked: { dlg.bHistory = 1; dlg.refresh() }
            }
            Button {
                objectName: "clearJobsButton"
                text: teskAgent.trans_QStr("Clear")
                enabled: dlg.bHistory === 1
                onClicked: mainWnd.processCmd("clearjoblist " + dlg.bHistory)
            }
            Button {
                objectName: "printTaskButton"
                text: teskAgent.trans_QStr("Print task")
                onClicked: {
                    fileDlgs.openFD.nOperate = 0
                    fileDlgs.openFD.selectMultiple = true
                    fileDlgs.openFD.nameFilters = ["task files(*.tsk)", "GCode files(*.gcode)"]
                    fileDlgs.openFD.open()
                }
            }
            Item { Layout.fillWidth: true }
            Button {
                objectName: "jobExitButton"
                text: teskAgent.trans_QStr("Exit")
                onClicked: dlg.close()
            }
        }
    }
}
