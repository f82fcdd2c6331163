import QtQuick 2.6
import QtQuick.Controls 2.5

// A message with one button.
Dialog {
    id: dlg
    property alias text: msgText.text
    // Fixed: a wrapped text would size the dialog by its own width.
    width: 448
    modal: true
    parent: Overlay.overlay
    x: (parent.width - width) / 2
    y: (parent.height - height) / 2

    Label {
        id: msgText
        objectName: "messageText"
        width: 400
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
    }

    footer: DialogButtonBox {
        Button {
            objectName: "messageOk"
            text: teskAgent.trans_QStr("Ok")
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
        }
    }
}
