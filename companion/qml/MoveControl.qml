import QtQuick 2.6
import QtQuick.Controls 2.5
import QtQuick.Layouts 1.3

// The 5 x 5 jog grid over the working area; in levelling mode each cell
// shows its level value instead.
GridLayout {
    id: grid
    property int blockSize: 50
    property bool bLeveling: false
    columns: 5
    rowSpacing: 2
    columnSpacing: 2
    enabled: printerStatus.nStatus !== 2 && printerStatus.bMaybeMaster === true

    Repeater {
        model: 25
        Button {
            objectName: (grid.bLeveling ? "levelCell_" : "gridCell_") + index
            Layout.preferredWidth: grid.blockSize
            Layout.preferredHeight: grid.blockSize
            checkable: true
            padding: 0
            topInset: 0
            bottomInset: 0
            font.pixelSize: grid.bLeveling ? 14 : 20
            text: grid.bLeveling ? (mainWnd.levelData[index] || "")
                                 : (index === printerStatus.posIdx ? "\u2362" : "")
            background: Rectangle {
                radius: 1
                color: index === printerStatus.posIdx ? "#7fff0000" : "lightgrey"
            }
            onClicked: {
                console.log("jog to cell", index)
                mainWnd.processCmd("joggrid " + index)
            }
        }
    }
}
