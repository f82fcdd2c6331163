import QtQuick 2.6
import QtQuick.Controls 2.5
import QtQuick.Layouts 1.3

// One tab per connected printer, the add button and the options menu.
ToolBar {
    id: bar
    height: 40

    ButtonGroup { id: tabGroup }

    RowLayout {
        anchors.fill: parent
        spacing: 0

        Repeater {
            model: printerList
            Button {
                id: tab
                objectName: "printerTab_" + model.sn
                property bool bFinish: true
                Layout.fillHeight: true
                ButtonGroup.group: tabGroup
                font.bold: true
                text: model.name
                flat: true
                highlighted: model.bCurrent
                hoverEnabled: true
                // The close mark shown under the mouse takes the right end
                // beside the name: over it, a click meant to switch to a
                // printer with a short name would disconnect it.
                rightPadding: closeMark.width

                Rectangle {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    height: 2
                    color: tab.palette.highlight
                    visible: model.bCurrent
                }
                Rectangle {
                    anchors.right: parent.right
                    anchors.top: parent.top
                    anchors.bottom: parent.bottom
                    width: 1
                    color: "#c3c3c3"
                }
                ToolButton {
                    id: closeMark
                    objectName: "closeTab_" + model.sn
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    width: tab.height
                    height: tab.height
                    visible: tab.hovered || hovered
                    text: "\u2715"
                    onClicked: {
                        console.log("disconnect printer", model.sn)
                        mainWnd.processCmd("disconnect " + model.sn)
                    }
                }
                onClicked: {
                    if (!model.bCurrent && bFinish) {
                        bFinish = false
                        mainWnd.processCmd("setcurdev " + model.sn)
                        console.log("switch to printer", model.sn)
                    }
                    // The tab may be closed within the second.
                    mainWnd.delay(1000, function() { if (tab) tab.bFinish = true })
                }
                onDoubleClicked: {
                    if (model.bCurrent) {
                        teskAgent.getCurPrinterConfigStatus()
                        printerSetting.open()
                    }
                }
            }
        }

        ToolButton {
            objectName: "addPrinterButton"
            text: "+"
            onClicked: {
                mainWnd.processCmd("searchall")
                mainWnd.waitOperate(5000, false, false, "Search printer...", "")
            }
        }

        Item { Layout.fillWidth: true }

        ToolButton {
            objectName: "optionsButton"
            text: "\u2630"
            onClicked: optionsMenu.open()

            Menu {
                id: optionsMenu
                y: parent.height
                font.pixelSize: 14
                MenuItem {
                    objectName: "autoConnectItem"
                    text: teskAgent.trans_QStr("Auto Connect")
                    checkable: true
                    checked: settings.bAutoConnect
                    onTriggered: settings.bAutoConnect = !settings.bAutoConnect
                }
                MenuItem {
                    objectName: "aboutItem"
                    text: teskAgent.trans_QStr("About")
                    onTriggered: aboutDlg.open()
                }
            }
        }
    }
}
