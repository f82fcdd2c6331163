import QtQuick 2.6
import QtQuick.Controls 2.5

// A modal message centred on the window. Texts come from files, printers
// and the web service, so they are shown as plain text; a text taller than
// the window scrolls and "Ok" stays on screen.
Popup {
    id: root
    property string text: ""
    readonly property real textWidth: Math.min(measure.implicitWidth, 300)

    modal: true
    focus: true
    // Above every view that openSubView raises (z 99): a message of the
    // account view must not open hidden behind it.
    z: 1000
    closePolicy: Popup.CloseOnEscape
    padding: 12
    width: measure.implicitWidth < 76 ? 100 : Math.min(textWidth + 24, 324)
    height: Math.min(body.implicitHeight + 124, parent ? parent.height - 20 : 600)
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? (parent.height - height) / 2 : 0

    function openMsg(text) {
        root.text = text
        open()
    }

    Text {
        id: measure
        visible: false
        text: root.text
        textFormat: Text.PlainText
        font.pixelSize: 13
    }

    contentItem: Column {
        spacing: 8
        Image {
            anchors.horizontalCenter: parent.horizontalCenter
            source: "qrc:///res/image/msg_info.png"
            width: 32
            height: 32
        }
        Flickable {
            id: flick
            width: parent.width
            height: root.height - 124
            contentHeight: body.implicitHeight
            clip: true
            ScrollBar.vertical: ScrollBar {}
            Text {
                id: body
                width: flick.width
                text: root.text
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                font.pixelSize: 13
            }
        }
        Button {
            objectName: "msgOk"
            anchors.horizontalCenter: parent.horizontalCenter
            text: mainWnd.trans("Ok")
            onClicked: root.close()
        }
    }
}
