import QtQuick 2.6
import QtQuick.Controls 2.5
import QtQuick.Layouts 1.3

// Platform levelling: nine points set by hand, or the printer's own probe.
Dialog {
    id: dlg
    property int nStep: 0
    title: teskAgent.trans_QStr("Plate level setting")
    modal: true
    closePolicy: Popup.NoAutoClose
    parent: Overlay.overlay
    x: (parent.width - width) / 2
    y: (parent.height - height) / 2

    onOpened: nStep = 0
    onClosed: mainWnd.processCmd("leveldlgquit 50")

    RowLayout {
        spacing: 15

        MoveControl {
            objectName: "levelGrid"
            bLeveling: true
            enabled: false
        }
        PlatControl {
            objectName: "levelPlatControl"
            Layout.preferredHeight: 240
        }
        ColumnLayout {
            spacing: 40
            Button {
                objectName: "manualLevelButton"
                Layout.preferredWidth: 160
                text: teskAgent.trans_QStr(dlg.nStep === 0 ? "Manual leveling" : "Next")
                onClicked: {
                    console.log("manual levelling step", dlg.nStep)
                    mainWnd.processCmd("manuallevel " + dlg.nStep)
                    if (dlg.nStep === 0)
                        mainWnd.popConfirm("Manual leveling",
                                           "Move platform up/down,press Next if the gap is about 0.2mm")
                    dlg.nStep += 1
                    if (dlg.nStep > 9)
                        dlg.nStep = 0
                }
            }
            Button {
                objectName: "levelStepCancel"
                Layout.preferredWidth: 160
                text: teskAgent.trans_QStr("Cancel")
                visible: dlg.nStep > 0
                onClicked: dlg.nStep = 0
            }
            Button {
                objectName: "autoLevelButton"
                Layout.preferredWidth: 160
                text: teskAgent.trans_QStr("Auto leveling")
                visible: dlg.nStep === 0
                enabled: dlg.nStep === 0
                onClicked: {
                    mainWnd.waitOperate(180000, false, false, "Auto detect nozzle height", "")
                    mainWnd.processCmd("autolevel")
                }
            }
        }
    }

    footer: DialogButtonBox {
        enabled: dlg.nStep === 0
        Button {
            objectName: "levelReset"
            text: teskAgent.trans_QStr("Reset")
            DialogButtonBox.buttonRole: DialogButtonBox.ActionRole
            onClicked: mainWnd.processCmd("resetlevel")
        }
        Button {
            objectName: "levelCancel"
            text: teskAgent.trans_QStr("Cancel")
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
        Button {
            objectName: "levelOk"
            text: teskAgent.trans_QStr("Ok")
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            onClicked: console.log("levelling done")
        }
    }
}
