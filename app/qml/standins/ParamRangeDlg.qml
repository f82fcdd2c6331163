import QtQuick 2.6
import QtQuick.Controls 2.5

// Stand-in of the height-range dialog: the values the main window sets.
Popup {
    property int nEntityID: -1
    property int nSubID: -1
    property string title: "Param range Dlg"
    property real fromZ: 0
    property real toZ: 0
    property real lowerZ: 0
    property real upperZ: 0
    function setValue(entityID, subID, text, from, to, lower, upper) {
        nEntityID = entityID
        nSubID = subID
        title = text
        fromZ = from
        toZ = to
        lowerZ = lower
        upperZ = upper
    }
}
