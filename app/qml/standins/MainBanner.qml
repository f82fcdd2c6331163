import QtQuick 2.6

// Stand-in of the full-page view MainBanner.
Rectangle {
    anchors.fill: parent
    visible: false
    z: -1
    color: "white"
}
