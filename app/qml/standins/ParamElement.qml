import QtQuick 2.6

// Stand-in of one parameter row.
Item {
    height: 24
}
