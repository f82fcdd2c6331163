import QtQuick 2.6
import QtQuick.Controls 2.5

// A bold right-aligned label and the item beside it.
Row {
    property string labelText: ""
    property alias labelWidth: groupLabel.width
    property alias label: groupLabel
    spacing: 20

    Label {
        id: groupLabel
        width: 80
        anchors.verticalCenter: parent.verticalCenter
        horizontalAlignment: Text.AlignRight
        font.bold: true
        text: labelText + " : "
    }
}
