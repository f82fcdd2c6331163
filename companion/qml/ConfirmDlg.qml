import QtQuick 2.6
import QtQuick.Controls 2.5

// A confirmation, closed only by its button.
Dialog {
    id: dlg
    property alias text: confirmText.text
    // Fixed: a wrapped text would size the dialog by its own width.
    width: 448
    modal: true
    closePolicy: Popup.NoAutoClose
    parent: Overlay.overlay
    x: (parent.width - width) / 2
    y: (parent.height - height) / 2

    Label {
        id: confirmText
        objectName: "confirmText"
        width: 400
        wrapMode: Text.Wrap
        text: "Null message"
    }

    footer: DialogButtonBox {
        Button {
            objectName: "confirmOk"
            text: teskAgent.trans_QStr("Ok")
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
        }
    }
}
