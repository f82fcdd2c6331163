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
    // Sized by its question: by its own implicit width, the elided title
    // and the dialog's width would follow each other in a loop.
    width: Math.max(320, inquireText.implicitWidth + leftPadding + rightPadding)
    modal: false
    closePolicy: Popup.NoAutoClose
    parent: Overlay.overlay
    x: (parent.width - width) / 2
    y: (parent.height - height) / 2

    Label {
        id: inquireText
        objectName: "inquireText"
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
