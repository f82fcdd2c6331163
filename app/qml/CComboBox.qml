import QtQuick 2.6
import QtQuick.Controls 2.5
import QtQuick.Controls.Material 2.0

// The header's combo box: a small picture before the text, entries with
// their own picture and background colour. Entry texts come from files and
// printers, so they are plain text.
ComboBox {
    id: combo
    property string prefixImg: ""
    textRole: "txt"
    flat: true
    opacity: enabled ? 1 : 0.55

    function entryAt(i) {
        return model && i >= 0 && i < model.length ? model[i] : null
    }

    contentItem: Item {
        implicitHeight: 24
        Image {
            id: prefix
            x: 6
            anchors.verticalCenter: parent.verticalCenter
            width: 12
            height: 12
            source: combo.prefixImg
            sourceSize: Qt.size(24, 24)
        }
        Text {
            anchors.left: prefix.right
            anchors.leftMargin: 6
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: combo.displayText
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: combo.Material.accent
        }
    }

    delegate: ItemDelegate {
        id: item
        width: combo.width
        height: 40
        highlighted: combo.highlightedIndex === index
        contentItem: Row {
            spacing: 6
            Image {
                anchors.verticalCenter: parent.verticalCenter
                width: 12
                height: 12
                visible: modelData.img !== undefined && modelData.img !== ""
                source: visible ? "qrc:///res/image/" + modelData.img + ".png" : ""
                sourceSize: Qt.size(24, 24)
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: modelData.txt
                textFormat: Text.PlainText
                elide: Text.ElideRight
                width: item.width - 40
                color: combo.currentIndex === index ? combo.Material.accent : "black"
            }
        }
        background: Rectangle {
            color: item.hovered ? "mediumturquoise"
                                : (modelData.color !== undefined && modelData.color !== ""
                                   ? modelData.color : "white")
        }
    }

    popup.y: combo.height
}
