import QtQuick 2.6
import QtQuick.Controls 2.5

// A small button whose inset the caller sets.
Button {
    property int inset: 0
    topInset: inset
    bottomInset: inset
    leftInset: inset
    rightInset: inset
    padding: 1
    height: 24
}
