import QtQuick 2.6
import QtQuick.Controls 2.5

// A dialog's row of flat buttons, right-aligned; clicked gives the index.
Item {
    id: root
    property var buttons: []
    signal clicked(int index)

    implicitWidth: row.implicitWidth + 16
    implicitHeight: 48

    Row {
        id: row
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8
        Repeater {
            model: root.buttons
            Button {
                objectName: "footer_" + index
                flat: true
                font.capitalization: Font.AllUppercase
                contentItem: Text {
                    text: modelData
                    textFormat: Text.PlainText
                    font: parent.font
                    color: parent.enabled ? "black" : "grey"
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                onClicked: root.clicked(index)
            }
        }
    }
}
