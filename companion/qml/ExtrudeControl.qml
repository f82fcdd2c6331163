import QtQuick 2.6
import QtQuick.Controls 2.5
import QtQuick.Layouts 1.3

// The material, spool weight and nozzle of one extruder, feed and retract.
GroupBox {
    id: extruder
    property int nozzleIndex: 0
    property var matSet: ({ "matName": "", "matIdx": 0, "matWeight": 0 })
    title: teskAgent.trans_QStr("Extruder")
    font.pixelSize: 14
    enabled: printerStatus.bIdle === true && printerStatus.bMaybeMaster === true

    ListModel {
        id: weightList
        ListElement { txt: "500g"; value: 500 }
        ListElement { txt: "700g"; value: 700 }
        ListElement { txt: "1000g"; value: 1000 }
        ListElement { txt: "2000g"; value: 2000 }
        ListElement { txt: "Edit..."; value: 100 }
    }

    MatWeightDlg {
        id: weightDlg
        objectName: "matWeightDlg_" + extruder.nozzleIndex
        onAccepted: mainWnd.processCmd("setweight " + extruder.nozzleIndex + " "
                                       + Number(value).toFixed(0))
    }

    RowLayout {
        spacing: 8

        ComboBox {
            id: matBox
            objectName: "matBox_" + extruder.nozzleIndex
            Layout.preferredWidth: 160
            model: matList
            textRole: "txt"
            displayText: extruder.matSet.matName === undefined ? "" : extruder.matSet.matName
            onActivated: {
                var id = matList.get(index).matID
                if (id < 0) {
                    matEditDlg.nNozzleIdx = extruder.nozzleIndex
                    matEditDlg.open()
                } else {
                    mainWnd.processCmd("setmat " + extruder.nozzleIndex + " " + id)
                }
            }
        }

        ComboBox {
            id: weightBox
            objectName: "weightBox_" + extruder.nozzleIndex
            Layout.preferredWidth: 120
            model: weightList
            textRole: "txt"
            displayText: extruder.matSet.matWeight + " g"
            onActivated: {
                if (index === weightList.count - 1) {
                    weightDlg.value = 500
                    weightDlg.open()
                } else {
                    mainWnd.processCmd("setweight " + extruder.nozzleIndex + " "
                                       + Number(weightList.get(index).value).toFixed(0))
                }
            }
        }

        ComboBox {
            id: diaBox
            objectName: "diaBox_" + extruder.nozzleIndex
            Layout.preferredWidth: 120
            model: diaList
            textRole: "txt"
            displayText: "\u2299 " + mainWnd.nozzleDia + "mm"
            onActivated: mainWnd.processCmd("setdia " + Number(diaList.get(index).value).toFixed(2))
        }

        Button {
            id: feedButton
            objectName: "feedButton_" + extruder.nozzleIndex
            font.pixelSize: 20
            text: "\u21a7"
            visible: printerInfo.bCorvid !== true
            onClicked: {
                mainWnd.waitOperate(180000, true, false, "Extrude filament from Nozzle",
                                    "devcmd stopall")
                mainWnd.curProgIndex = 1000 + extruder.nozzleIndex
                mainWnd.processCmd("devcmd extrude " + extruder.nozzleIndex + " 0")
            }
            Rectangle {
                anchors.right: parent.right
                width: 4
                height: parent.height
                clip: true
                color: "transparent"
                visible: mainWnd.curProgIndex === 1000 + extruder.nozzleIndex
                         && printerStatus.systemStatus === 2
                Rectangle {
                    width: 4
                    height: 16
                    color: "#21be2b"
                    NumberAnimation on y {
                        from: -16
                        to: 40
                        duration: 2000
                        loops: Animation.Infinite
                        running: parent.parent.visible
                    }
                }
            }
        }

        Button {
            id: retractButton
            objectName: "retractButton_" + extruder.nozzleIndex
            font.pixelSize: 20
            text: "\u21a5"
            visible: printerInfo.bCorvid !== true
            onClicked: {
                mainWnd.waitOperate(180000, true, false, "Withdraw filament from Nozzle",
                                    "devcmd stopall")
                mainWnd.curProgIndex = 1002 + extruder.nozzleIndex
                mainWnd.processCmd("devcmd extrude " + extruder.nozzleIndex + " 1")
            }
            Rectangle {
                anchors.right: parent.right
                width: 4
                height: parent.height
                clip: true
                color: "transparent"
                visible: mainWnd.curProgIndex === 1002 + extruder.nozzleIndex
                         && printerStatus.systemStatus === 2
                Rectangle {
                    width: 4
                    height: 16
                    color: "#21be2b"
                    NumberAnimation on y {
                        from: 40
                        to: -16
                        duration: 2000
                        loops: Animation.Infinite
                        running: parent.parent.visible
                    }
                }
            }
        }
    }
}
