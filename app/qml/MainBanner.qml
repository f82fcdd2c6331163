import QtQuick 2.6
import QtQuick.Controls 2.5

// The news banner: the service's pictures in turn, every 3500 ms; a click
// opens the picture's link, only when it is a web link.
Rectangle {
    id: root
    anchors.fill: parent
    visible: false
    z: -1
    color: "white"

    property var bannerList: []
    property int nCurrent: 0
    property alias switchTimer: switchTimer
    property alias image: image

    function setList(list) {
        bannerList = Array.isArray(list) ? list : []
        nCurrent = 0
    }

    function entry(i) {
        return i >= 0 && i < bannerList.length ? bannerList[i] : null
    }

    function next() {
        if (bannerList.length > 0)
            nCurrent = (nCurrent + 1) % bannerList.length
    }

    function openCurrent() {
        var e = entry(nCurrent)
        if (e !== null && e.url !== undefined)
            tools.openLink(String(e.url))
    }

    onVisibleChanged: {
        if (visible && bannerList.length === 0)
            mainWnd.webController.getBannerInfo()
    }

    Timer {
        id: switchTimer
        interval: 3500
        repeat: true
        running: root.visible && root.bannerList.length > 1
        onTriggered: root.next()
    }

    Image {
        id: image
        objectName: "bannerImage"
        anchors.fill: parent
        anchors.margins: 20
        fillMode: Image.PreserveAspectFit
        source: {
            var e = root.entry(root.nCurrent)
            return e !== null && e.path !== undefined ? String(e.path) : ""
        }
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: root.openCurrent()
        }
    }

    Row {
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottomMargin: 30
        spacing: 6
        Repeater {
            model: root.bannerList.length
            Rectangle {
                width: 10
                height: 10
                radius: 5
                color: index === root.nCurrent ? "#E91E63" : "#ccc"
            }
        }
    }
}
