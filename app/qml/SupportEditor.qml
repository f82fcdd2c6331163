import QtQuick 2.6
import QtQuick.Controls 2.5
import QtQuick.Layouts 1.3

// The support editor panel, shown over the left area while the core edits
// supports: generation parameters, the list of the current supports with
// per-support switches, the operations on the selected ones and the
// display switches. It talks only to supModifier, and to the window for
// leaving the mode.
Rectangle {
    id: panel
    objectName: "supportEditor"
    width: 560
    height: 640
    visible: false
    color: mainWnd.bodyColor
    radius: 5

    property int nCurSup: 0
    property int nTotalSup: 1
    property var supFilterList: []
    property int dlgBorderSize: 10
    property alias supListModel: supListModel
    property alias supListView: supList
    property alias paramRepeater: paramRepeater
    property int sortColumn: -1

    readonly property var supParamList: [
        {"name": "Sup Angle", "min": 1, "max": 88, "isInt": true,
            "tip": "The max angle with horizontal plane of support surface"},
        {"name": "Top Layer", "min": 1, "max": 10, "isInt": true,
            "tip": "The layer number of top part of support"},
        {"name": "Top Lift", "min": 1, "max": 10, "isInt": false,
            "tip": "The lift distance for suspend edge or poing"},
        {"name": "Draft Angle", "min": -30, "max": 30, "isInt": true,
            "tip": "The draft angle of extrude support"},
        {"name": "Min Area", "min": 0, "max": 1000, "isInt": true,
            "tip": "The min area of enabled support"},
        {"name": "Min Length", "min": 0, "max": 1000, "isInt": true,
            "tip": "The min lenght of enabled suspend edge"}
    ]
    property var supValues: [30, 4, 1, 0, 5, 5]
    property var showStatus: [
        {"Param": "Model", "val": 1, "tip": "Show or hide the model"},
        {"Param": "Surface", "val": 0, "tip": "Show or hide the surface of support"},
        {"Param": "Top", "val": 0, "tip": "Show or hide the top of support"},
        {"Param": "Body", "val": 1, "tip": "Show or hide the body of support"},
        {"Param": "All", "val": 1, "tip": "Show or hide other unselected supports"}
    ]
    readonly property var columns: [["ID", 50], ["Type", 80], ["Height", 80], ["Area", 80],
        ["Enable", 60], ["View", 60], ["Remove", 60]]

    function cmd(text) {
        supModifier.processCmd(text)
    }

    // A hovered row becomes the current one.
    function hoverItem(hovered, index) {
        if (hovered)
            supList.currentIndex = index
    }

    function resetSupCommand() {
        var text = "resetsup"
        for (var i = 0; i < supValues.length; ++i)
            text += " " + supValues[i]
        return text
    }

    function setParam(i, value) {
        if (value === supValues[i])
            return
        var values = supValues.slice()
        values[i] = value
        supValues = values
        cmd(resetSupCommand())
    }

    function areaText(a) {
        return a.toFixed(a < 1 ? 3 : (a < 10 ? 2 : 1))
    }

    function readState() {
        var status = supModifier.getShowStatus()
        if (status && status.length > 0)
            showStatus = status
        var params = supModifier.getSupMainParams()
        if (params && params.length >= 6) {
            var values = []
            for (var i = 0; i < 6; ++i)
                values.push(params[i].val)
            supValues = values
        }
    }

    onVisibleChanged: {
        mainWnd.bShowPrompt = !visible
        if (visible)
            readState()
    }

    ListModel {
        id: supListModel
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: panel.dlgBorderSize
        spacing: 6

        GridLayout {
            columns: 3
            columnSpacing: 4
            rowSpacing: 4
            Repeater {
                id: paramRepeater
                model: panel.supParamList.length
                Button {
                    id: paramBtn
                    objectName: "supParam_" + index
                    Layout.preferredWidth: 170
                    property var entry: panel.supParamList[index]
                    property var value: panel.supValues[index]
                    text: mainWnd.trans(entry.name) + ": " + value
                    hoverEnabled: true
                    ToolTip.visible: hovered
                    ToolTip.text: mainWnd.trans(entry.tip)
                    // The numeric dialog hands the value back here.
                    function receiveData(v) {
                        panel.setParam(index, v)
                    }
                    onClicked: {
                        paramInputDlg.setValue(value, entry.min, entry.max,
                                               entry.isInt ? 1 : 0.1, "",
                                               mainWnd.trans(entry.name), entry.isInt, paramBtn)
                        paramInputDlg.open()
                    }
                }
            }
        }

        GroupBox {
            id: listGroup
            objectName: "supListGroup"
            Layout.fillWidth: true
            Layout.fillHeight: true
            title: mainWnd.trans("Select") + " " + panel.nCurSup + " / " + panel.nTotalSup + " "
                   + mainWnd.trans("Supports")
            ColumnLayout {
                anchors.fill: parent
                spacing: 2
                Row {
                    id: columnTitles
                    ButtonGroup {
                        id: titleGroup
                    }
                    Repeater {
                        model: panel.columns
                        Button {
                            objectName: "column_" + index
                            width: modelData[1]
                            height: 28
                            padding: 0
                            checkable: true
                            flat: true
                            ButtonGroup.group: titleGroup
                            text: mainWnd.trans(modelData[0])
                            onClicked: {
                                checked = true
                                panel.sortColumn = index
                                panel.cmd("sort " + index)
                            }
                        }
                    }
                }
                ListView {
                    id: supList
                    objectName: "supList"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    clip: true
                    model: supListModel
                    currentIndex: 1
                    highlight: Rectangle {
                        color: "lightsteelblue"
                    }
                    highlightMoveDuration: 0
                    onCurrentIndexChanged: {
                        if (panel.visible && currentIndex >= 0 && currentIndex < count)
                            supModifier.selectSup(supListModel.get(currentIndex).s_id)
                    }
                    delegate: Item {
                        id: supRow
                        objectName: "sup_" + model.s_id
                        width: supList.width
                        height: 28
                        property int supId: model.s_id
                        property bool shown: !!model.s_view
                        MouseArea {
                            anchors.fill: parent
                            hoverEnabled: true
                            onContainsMouseChanged: panel.hoverItem(containsMouse, index)
                        }
                        Row {
                            anchors.verticalCenter: parent.verticalCenter
                            Text {
                                width: 50
                                text: String(model.s_id + 1)
                            }
                            Text {
                                width: 80
                                text: String(model.s_type)
                                textFormat: Text.PlainText
                            }
                            Text {
                                width: 80
                                text: Number(model.s_height).toFixed(2)
                            }
                            Text {
                                width: 80
                                text: panel.areaText(Number(model.s_area))
                            }
                            Item {
                                width: 60
                                height: 28
                                Switch {
                                    id: enableSwitch
                                    objectName: "enableSwitch"
                                    anchors.centerIn: parent
                                    scale: 0.7
                                    checked: !!model.s_enable
                                    // The stored state decides what is shown once
                                    // the core has answered.
                                    onClicked: {
                                        panel.cmd((checked ? "enable on " : "enable off ")
                                                  + supRow.supId)
                                        checked = Qt.binding(function () {
                                            return !!model.s_enable
                                        })
                                    }
                                }
                            }
                            ToolButton {
                                objectName: "viewBtn"
                                width: 60
                                height: 28
                                icon.source: supRow.shown ? "qrc:///res/image/show.png"
                                                          : "qrc:///res/image/hide.png"
                                icon.color: "transparent"
                                onClicked: {
                                    supRow.shown = !supRow.shown
                                    panel.cmd((supRow.shown ? "show on " : "show off ")
                                              + supRow.supId)
                                }
                            }
                            ToolButton {
                                objectName: "removeBtn"
                                width: 60
                                height: 28
                                text: "-"
                                onClicked: panel.cmd("remove " + supRow.supId)
                            }
                        }
                    }
                }
            }
        }

        GridLayout {
            columns: 4
            columnSpacing: 4
            rowSpacing: 4
            Repeater {
                model: [["Enable", "enable on sel"], ["Disable", "enable off sel"],
                    ["Show", "show on sel"], ["Hide", "show off sel"], ["Clear", "remove sel"],
                    ["Reset", "filter all"], ["Filter", "filter start"], ["Edit", ""]]
                Button {
                    objectName: "selBtn_" + modelData[0]
                    Layout.fillWidth: true
                    text: mainWnd.trans(modelData[0])
                    enabled: modelData[0] === "Reset" || panel.nCurSup > 0
                    onClicked: panel.cmd(modelData[1])
                }
            }
        }

        RowLayout {
            Repeater {
                model: panel.showStatus
                CheckBox {
                    objectName: "showFlag_" + index
                    text: mainWnd.trans(modelData.Param)
                    checked: modelData.val !== 0
                    hoverEnabled: true
                    ToolTip.visible: hovered
                    ToolTip.text: mainWnd.trans(modelData.tip)
                    onClicked: panel.cmd("showflag " + index + (checked ? " 1" : " 0"))
                }
            }
            Item {
                Layout.fillWidth: true
            }
            Button {
                objectName: "exitBtn"
                text: mainWnd.trans("Exit")
                onClicked: mainWnd.processCmd("exitsup")
            }
        }
    }
}
