import QtQuick 2.6
import QtQuick.Controls 2.5

// Entry of a filament weight in grams.
Dialog {
    id: dlg
    property alias value: spin.value
    title: teskAgent.trans_QStr("Filament weight")
    modal: true
    closePolicy: Popup.NoAutoClose
    parent: Overlay.overlay
    x: (parent.width - width) / 2
    y: (parent.height - height) / 2

    SpinBox {
        id: spin
        objectName: "matWeightSpin"
        from: 50
        to: 10000
        stepSize: 50
        editable: true
        wheelEnabled: true
        Keys.onReturnPressed: dlg.accept()
        Keys.onEnterPressed: dlg.accept()
    }

    onOpened: {
        spin.forceActiveFocus()
        spin.contentItem.selectAll()
    }

    footer: DialogButtonBox {
        Button {
            objectName: "matWeightCancel"
            text: teskAgent.trans_QStr("Cancel")
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
        Button {
            objectName: "matWeightOk"
            text: teskAgent.trans_QStr("Ok")
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
        }
    }
}
