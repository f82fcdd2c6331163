import QtQuick 2.6

// Stand-in of the full-page view MainFeedback.
Rectangle {
    anchors.fill: parent
    visible: false
    z: -1
    color: "white"
}
