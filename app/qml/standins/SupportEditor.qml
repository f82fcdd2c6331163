import QtQuick 2.6

// Stand-in of the support editor panel: the lists and counts the main
// window fills from the support editor's signals.
Rectangle {
    property int nCurSup: 0
    property int nTotalSup: 1
    property var supFilterList: []
    property alias supListModel: supListModel
    property alias supListView: supListView
    width: 300
    color: mainWnd.bodyColor
    ListModel { id: supListModel }
    ListView {
        id: supListView
        anchors.fill: parent
        model: supListModel
        delegate: Item { height: 20 }
    }
}
