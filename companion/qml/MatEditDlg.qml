import QtQuick 2.6
import QtQuick.Controls 2.5
import QtQuick.Layouts 1.3

// The printer's material list beside the materials the companion knows
// from other printers and task files.
Dialog {
    id: dlg
    property int nNozzleIdx: 0
    title: teskAgent.trans_QStr("Material")
    modal: true
    closePolicy: Popup.NoAutoClose
    parent: Overlay.overlay
    x: (parent.width - width) / 2
    y: (parent.height - height) / 2

    onOpened: mainWnd.updateMatList()

    RowLayout {
        spacing: 10

        GroupBox {
            title: teskAgent.trans_QStr("Materials in printer")
            Layout.preferredWidth: 280
            Layout.preferredHeight: 300
            ListView {
                objectName: "printerMatView"
                anchors.fill: parent
                clip: true
                model: printerMatList
                delegate: Row {
                    spacing: 4
                    Button { width: 28; height: 28; padding: 0; text: index + 1 }
                    Label {
                        width: 170
                        anchors.verticalCenter: parent.verticalCenter
                        elide: Text.ElideRight
                        text: model.txt + "   ID:" + model.matID
                    }
                    RoundButton {
                        objectName: "removeMat_" + model.matID
                        radius: 12
                        width: 24
                        height: 24
                        padding: 0
                        text: "\u2715"
                        onClicked: mainWnd.processCmd("removemat " + model.matID)
                    }
                }
            }
        }

        GroupBox {
            title: teskAgent.trans_QStr("Avialable materials")
            Layout.preferredWidth: 320
            Layout.preferredHeight: 300
            ListView {
                objectName: "availableMatView"
                anchors.fill: parent
                clip: true
                model: availableMatList
                delegate: Row {
                    spacing: 4
                    RoundButton {
                        objectName: "addMat_" + model.matID
                        radius: 12
                        width: 24
                        height: 24
                        padding: 0
                        font.pixelSize: 20
                        text: "\u2190"
                        onClicked: mainWnd.processCmd("addmat " + model.matID)
                    }
                    Button { width: 28; height: 28; padding: 0; text: index + 1 }
                    Label {
                        width: 200
                        anchors.verticalCenter: parent.verticalCenter
                        elide: Text.ElideRight
                        text: model.txt + "   ID:" + model.matID
                    }
                }
            }
        }
    }

    footer: DialogButtonBox {
        Button {
            objectName: "importMatButton"
            text: teskAgent.trans_QStr("Import from task")
            DialogButtonBox.buttonRole: DialogButtonBox.ActionRole
            onClicked: {
                fileDlgs.openFD.nOperate = 1
                fileDlgs.openFD.selectMultiple = true
                fileDlgs.openFD.nameFilters = ["task files(*.tsk)"]
                fileDlgs.openFD.open()
            }
        }
        Button {
            objectName: "matEditOk"
            text: teskAgent.trans_QStr("Ok")
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
        }
    }
}
