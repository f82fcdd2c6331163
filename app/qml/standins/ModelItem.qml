import QtQuick 2.6

// Stand-in of one row of the model list.
Item {
    height: 40
}
