import QtQuick 2.6

// Stand-in of the decimal spin box.
Item {
    property real value: 0
}
