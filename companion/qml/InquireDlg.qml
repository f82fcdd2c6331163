import QtQuick 2.6
import QtQuick.Controls 2.5

// A question with two answers; each answer may send a command line and
// hand an interface command to the window.
Dialog {
    id: dlg
    property alias text: inquireText.text
    property string yesCmd: ""
    property string yesUICmd: ""
    property string noCmd: ""
    property string noUICmd: ""
    // Fixed: a wrapped text would size the dialog by its own width, and the
    // button box's width feeds back into the dialog's own.
    width: 448
    modal: false
    closePolicy: Popup.NoAutoClose
    parent: Overlay.overlay
    x: (parent.width - width) / 2
    y: (parent.height - height) / 2

    Label {
        id: inquireText
        objectName: "inquireText"
        width: 400
        wrapMode: Text.Wrap
        text: "Null message"
    }

    onAccepted: {
        if (yesCmd !== "")
            mainWnd.processCmd(yesCmd)
        if (yesUICmd !== "")
            mainWnd.uiCmd(yesUICmd)
    }
    onRejected: {
        if (noCmd !== "")
            mainWnd.processCmd(noCmd)
        if (noUICmd !== "")
            mainWnd.uiCmd(noUICmd)
    }

    footer: DialogButtonBox {
        Button {
            objectName: "inquireCancel"
            text: teskAgent.trans_QStr("Cancel")
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
        Button {
            objectName: "inquireOk"
            text: teskAgent.trans_QStr("Ok")
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
        }
    }
}
