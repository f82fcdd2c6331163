import QtQuick 2.6
import QtQuick.Controls 2.5

// Edits a text parameter (a string, a file name or a script).
Dialog {
    id: dlg
    objectName: "paramTxtDlg"
    modal: true
    closePolicy: Popup.CloseOnEscape
    width: 640
    height: 480
    anchors.centerIn: Overlay.overlay

    property string key: ""
    property alias text: area.text

    function setValue(text, key, title) {
        dlg.key = key
        dlg.title = title
        area.text = text
    }

    onOpened: {
        area.forceActiveFocus()
        area.cursorPosition = area.length
    }
    onAccepted: paramControl.setItemStrValue(key, area.text)

    contentItem: Item {
        ScrollView {
            anchors.centerIn: parent
            width: 400
            height: 300
            TextArea {
                id: area
                objectName: "area"
                textFormat: TextEdit.PlainText
                selectByMouse: true
                wrapMode: TextEdit.Wrap
            }
        }
    }

    footer: FooterButtonBox {
        buttons: [mainWnd.trans("Cancel"), mainWnd.trans("Ok")]
        onClicked: index === 1 ? dlg.accept() : dlg.reject()
    }
}
