import QtQuick 2.6
import QtQuick.Controls 2.5

// A small button: one inset for all four sides, clipped, capitalised text.
Button {
    property real inset: 0
    topInset: inset
    bottomInset: inset
    leftInset: inset
    rightInset: inset
    padding: 1
    clip: true
    font.capitalization: Font.AllUppercase
}
