import QtQuick 2.6

// Stand-in of the print panel.
Rectangle {
    width: 300
    height: 300
    color: mainWnd.bodyColor
}
