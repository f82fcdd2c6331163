import QtQuick 2.6
import QtQuick.Controls 2.5

// The help page: the tutorials of the service in a grid of cells with
// picture, title and link; a link opens only when it is a web link.
Rectangle {
    id: root
    anchors.fill: parent
    visible: false
    z: -1
    color: "white"

    property var videoList: []
    property alias grid: grid

    function setList(list) {
        videoList = Array.isArray(list) ? list : []
    }

    onVisibleChanged: {
        if (visible && videoList.length === 0)
            mainWnd.webController.getVideoInfo()
    }

    GridView {
        id: grid
        objectName: "helpGrid"
        anchors.fill: parent
        anchors.margins: 40
        cellWidth: 220
        cellHeight: 220
        clip: true
        model: root.videoList
        delegate: Item {
            objectName: "helpCell_" + index
            width: 220
            height: 220
            property string link: modelData.url === undefined ? "" : String(modelData.url)
            Column {
                anchors.centerIn: parent
                spacing: 6
                Image {
                    objectName: "helpPicture"
                    width: 200
                    height: 160
                    fillMode: Image.PreserveAspectFit
                    source: modelData.url_pic === undefined ? "" : String(modelData.url_pic)
                }
                Label {
                    width: 200
                    horizontalAlignment: Text.AlignHCenter
                    elide: Text.ElideRight
                    textFormat: Text.PlainText
                    text: modelData.title === undefined ? "" : String(modelData.title)
                }
            }
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: tools.openLink(parent.link)
            }
        }
    }
}
