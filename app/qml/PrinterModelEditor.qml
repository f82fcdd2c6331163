import QtQuick 2.6
import QtQuick.Controls 2.5
import QtQuick.Layouts 1.3

// The print panel: the user ticks the models and task layers to print, which
// makes them visible and selected in the view, then names the printer and
// asks the core for the print.
Rectangle {
    id: root
    width: 560
    height: Math.min(480, 130 + rowColumn.height)
    color: mainWnd.bodyColor
    radius: 5
    border.width: 1
    border.color: "darkgrey"

    property int nChecked: 0
    property int nShown: 0
    property int dlgBorderSize: 10
    property int nCurRow: 1
    property color btnHoverColor: appConfig.btnHoverColor
    property color btnEnteredColor: appConfig.btnEnteredColor
    readonly property var columns: [
        { "title": "ID", "width": 80 }, { "title": "Name", "width": 300 },
        { "title": "Type", "width": 70 }, { "title": "Print", "width": 70 }
    ]
    property alias rows: rowRepeater
    property alias allBox: allBox
    property alias printButton: printButton
    property alias cancelButton: cancelButton
    property alias printTimer: printTimer

    // Whether the view that shows this kind of entity is on.
    function getVisible(nModelType) {
        return nModelType === 1 ? paramControl.show3D !== 0 : paramControl.show2D !== 0
    }

    function hoverItem(bHovered, index) {
        if (bHovered)
            nCurRow = index
    }

    function isTicked(row) {
        return row.nHiden === 0 && getVisible(row.nModelType) && row.nSelected !== 0
    }

    // Counted from the shown rows' boxes, so a hidden auxiliary row or a row
    // deleted while the panel is open cannot keep "All" wrong.
    function recount() {
        var shown = 0
        var ticked = 0
        for (var i = 0; i < rowRepeater.count; ++i) {
            var item = rowRepeater.itemAt(i)
            if (item === null || !item.bShown)
                continue
            ++shown
            if (item.box.checked)
                ++ticked
        }
        nShown = shown
        nChecked = ticked
    }

    function boxClicked(row, bChecked) {
        var id = String(row.entityID)
        if (bChecked) {
            if (row.nHiden !== 0) {
                mainWnd.processCmd("setflag 2 " + id + " t")
                if (row.nSelected !== 0)
                    return
            }
            if (!getVisible(row.nModelType)) {
                mainWnd.processCmd(row.nModelType === 1 ? "view 3d t" : "view 2d t")
                if (row.nSelected !== 0)
                    return
            }
        }
        mainWnd.processCmd("sel add " + id)
    }

    function allClicked(bChecked) {
        if (!bChecked) {
            mainWnd.processCmd("setflag 0 entity 0")
            return
        }
        mainWnd.processCmd("setflag 0 entity 1")
        for (var i = 0; i < modelList.count; ++i) {
            var row = modelList.get(i)
            if (row.nModelType === 3)
                continue
            if (row.nHiden !== 0)
                mainWnd.processCmd("setflag 2 " + row.entityID + " t")
            if (!getVisible(row.nModelType))
                mainWnd.processCmd(row.nModelType === 1 ? "view 3d t" : "view 2d t")
        }
    }

    function startPrint() {
        var info = topBar.headerParam.curPrinterInfo
        mainWnd.processCmd("serv_setcurdev " + String(info.sn) + " updata")
        mainToolBar.closeAllItem()
        printTimer.start()
    }

    onVisibleChanged: {
        mainWnd.bShowPrompt = !visible
        if (visible) {
            nCurRow = 1
            Qt.callLater(recount)
        }
    }

    // The print request goes 100 ms after the printer was named, so the
    // companion has switched before the task arrives.
    Timer {
        id: printTimer
        interval: 100
        repeat: false
        onTriggered: mainWnd.processCmd("serv_print  ")
    }

    Connections {
        target: modelList
        function onCountChanged() { Qt.callLater(root.recount) }
        function onDataChanged() { Qt.callLater(root.recount) }
    }
    Connections {
        target: paramControl
        function onShow2DChanged() { Qt.callLater(root.recount) }
        function onShow3DChanged() { Qt.callLater(root.recount) }
    }

    GroupBox {
        id: group
        objectName: "printGroup"
        anchors.fill: parent
        anchors.margins: root.dlgBorderSize
        title: mainWnd.trans("Select the model to print")

        ColumnLayout {
            anchors.fill: parent
            spacing: 4

            Row {
                Repeater {
                    model: root.columns
                    Label {
                        width: modelData.width
                        text: mainWnd.trans(modelData.title)
                        font.bold: true
                    }
                }
            }

            Flickable {
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.minimumHeight: Math.min(rowColumn.height, 60)
                contentHeight: rowColumn.height
                clip: true
                ScrollBar.vertical: ScrollBar {}
                Column {
                    id: rowColumn
                    Repeater {
                        id: rowRepeater
                        model: modelList
                        onItemAdded: Qt.callLater(root.recount)
                        onItemRemoved: Qt.callLater(root.recount)
                        delegate: Rectangle {
                            id: rowItem
                            objectName: "printRow_" + model.entityID
                            readonly property bool bShown: model.nModelType !== 3
                            readonly property bool bTicked: model.nHiden === 0
                                                            && root.getVisible(model.nModelType)
                                                            && model.nSelected !== 0
                            property alias box: box
                            visible: bShown
                            width: 520
                            height: bShown ? 30 : 0
                            color: root.nCurRow === index ? "#ccc" : "transparent"
                            onBTickedChanged: box.checked = bTicked
                            MouseArea {
                                anchors.fill: parent
                                hoverEnabled: true
                                onContainsMouseChanged: root.hoverItem(containsMouse, index)
                            }
                            Row {
                                anchors.verticalCenter: parent.verticalCenter
                                Label { width: 80; text: String(model.entityID) }
                                Label {
                                    id: nameLabel
                                    width: 300
                                    text: model.name === undefined ? "" : String(model.name)
                                    textFormat: Text.PlainText
                                    elide: Text.ElideMiddle
                                    readonly property string fullPath:
                                        model.fullPath === undefined ? "" : String(model.fullPath)
                                    ToolTip.visible: nameArea.containsMouse && fullPath !== ""
                                    ToolTip.text: fullPath
                                    MouseArea { id: nameArea; anchors.fill: parent; hoverEnabled: true }
                                }
                                Label { width: 70; text: model.nModelType === 1 ? "STL" : "TSK" }
                                CheckBox {
                                    id: box
                                    objectName: "printBox"
                                    width: 70
                                    height: 28
                                    checked: rowItem.bTicked
                                    onCheckedChanged: Qt.callLater(root.recount)
                                    onClicked: root.boxClicked(modelList.get(index), checked)
                                }
                            }
                        }
                    }
                }
            }

            RowLayout {
                Layout.fillWidth: true
                CheckBox {
                    id: allBox
                    objectName: "allBox"
                    text: mainWnd.trans("All")
                    checked: root.nShown > 0 && root.nChecked === root.nShown
                    ToolTip.visible: hovered
                    ToolTip.delay: 1000
                    ToolTip.text: mainWnd.trans("Select all layers and models")
                    onClicked: {
                        root.allClicked(checked)
                        checked = Qt.binding(function () {
                            return root.nShown > 0 && root.nChecked === root.nShown
                        })
                    }
                }
                Item { Layout.fillWidth: true }
                Button {
                    id: cancelButton
                    objectName: "cancelButton"
                    text: mainWnd.trans("Cancel")
                    flat: true
                    onClicked: mainToolBar.closeAllItem()
                }
                Button {
                    id: printButton
                    objectName: "printButton"
                    text: mainWnd.trans("Print")
                    flat: true
                    onClicked: root.startPrint()
                }
            }
        }
    }
}
