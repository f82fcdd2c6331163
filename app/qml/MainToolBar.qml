import QtQuick 2.6
import QtQuick.Controls 2.5

// The column of tool buttons left of the 3D view. A button sends its
// command, or opens the transform, clip or print panel beside the column.
Rectangle {
    id: toolBar
    property int curIdx: -1
    property int btnSize: 36
    property real iconSize: 0.53 * btnSize
    property int barWidth: btnSize + 16
    property color normaColor: Qt.rgba(mainWnd.bodyColor.r, mainWnd.bodyColor.g,
                                       mainWnd.bodyColor.b, mainWnd.bodyColor.a * 0.5)
    property color hoverColor: Qt.rgba(appConfig.btnHoverColor.r, appConfig.btnHoverColor.g,
                                       appConfig.btnHoverColor.b, appConfig.btnHoverColor.a * 0.6)
    property color chooseColor: appConfig.btnEnteredColor
    property var btnPrint: null
    property alias transModel: transModel
    property alias clipView: clipView

    readonly property var btnModel: [
        { "id": RVTools.ToolBar.Fold, "tip": "Fold/Expand parameter Settings", "img": "fold.png", "cmd": "", "sep": false },
        { "id": RVTools.ToolBar.Open, "tip": "Open 3D/2D model", "img": "load.png", "cmd": "open entity", "sep": false },
        { "id": RVTools.ToolBar.Slice, "tip": "Slice 3D model", "img": "slice.png", "cmd": "slice", "sep": false },
        { "id": RVTools.ToolBar.Preview, "tip": "Preview the slice resutl", "img": "preview.png", "cmd": "preview", "sep": false },
        { "id": RVTools.ToolBar.Print, "tip": "Print 3D model", "img": "print.png", "cmd": "", "sep": true },
        { "id": RVTools.ToolBar.Move, "tip": "Move selected models", "img": "move.png", "cmd": "", "sep": false },
        { "id": RVTools.ToolBar.Rotate, "tip": "Rotate selected models", "img": "rotate.png", "cmd": "", "sep": false },
        { "id": RVTools.ToolBar.Scale, "tip": "Scale selected models", "img": "scale.png", "cmd": "", "sep": false },
        { "id": RVTools.ToolBar.Mirror, "tip": "Mirror selected models", "img": "flip.png", "cmd": "", "sep": false },
        { "id": RVTools.ToolBar.AutoPlace, "tip": "Auto place models", "img": "autoplace.png", "cmd": "layout", "sep": true },
        { "id": RVTools.ToolBar.View, "tip": "Set view", "img": "view.png", "cmd": "", "sep": false },
        { "id": RVTools.ToolBar.ViewMode, "tip": "Set view mode", "img": "display.png", "cmd": "", "sep": false },
        { "id": RVTools.ToolBar.ClipView, "tip": "Clip view on XYZ", "img": "clip.png", "cmd": "", "sep": true },
        { "id": RVTools.ToolBar.Fix, "tip": "Fix the model's error", "img": "fix.png", "cmd": "autonormal", "sep": false },
        { "id": RVTools.ToolBar.Merge, "tip": "Merge selected modele to 1 model", "img": "merge.png", "cmd": "merge", "sep": false },
        { "id": RVTools.ToolBar.Support, "tip": "Design support for model", "img": "supports_edit.png", "cmd": "support", "sep": true },
        { "id": RVTools.ToolBar.Undo, "tip": "Undo move/rotate/scale", "img": "undo.png", "cmd": "undo", "sep": false },
        { "id": RVTools.ToolBar.Reset, "tip": "Reset model to original status", "img": "reset.png", "cmd": "resetmodel", "sep": false }
    ]

    readonly property var moveList: [
        { "txt": "X", "axis": "x", "cmdParam": "setaxis" }, { "txt": "5", "cmdParam": "5" },
        { "txt": "-5", "cmdParam": "-5" },
        { "txt": "Y", "axis": "y", "cmdParam": "setaxis" }, { "txt": "10", "cmdParam": "10" },
        { "txt": "-10", "cmdParam": "-10" },
        { "txt": "Z", "axis": "z", "cmdParam": "setaxis" }, { "txt": "50", "cmdParam": "50" },
        { "txt": "-50", "cmdParam": "-50" },
        { "txt": "Z0", "cmd": "move2plat", "img": "zplat.png", "tip": "Move to platform" }
    ]
    readonly property var rotateList: [
        { "txt": "X", "axis": "x", "cmdParam": "setaxis" }, { "txt": "30", "cmdParam": "30" },
        { "txt": "-30", "cmdParam": "-30" },
        { "txt": "Y", "axis": "y", "cmdParam": "setaxis" }, { "txt": "45", "cmdParam": "45" },
        { "txt": "-45", "cmdParam": "-45" },
        { "txt": "Z", "axis": "z", "cmdParam": "setaxis" }, { "txt": "90", "cmdParam": "90" },
        { "txt": "-90", "cmdParam": "-90" },
        { "txt": "o", "cmd": "pick orient", "img": "orient.png", "tip": "Rotate facet to platform" }
    ]
    readonly property var scaleList: [
        { "txt": "X", "axis": "x", "cmdParam": "setaxis" }, { "txt": "0.5", "cmdParam": "0.5" },
        { "txt": "0.8", "cmdParam": "0.8" },
        { "txt": "Y", "axis": "y", "cmdParam": "setaxis" }, { "txt": "1.2", "cmdParam": "1.2" },
        { "txt": "1.5", "cmdParam": "1.5" },
        { "txt": "Z", "axis": "z", "cmdParam": "setaxis" }, { "txt": "2.0", "cmdParam": "2.0" },
        { "txt": "10", "cmdParam": "10" },
        { "txt": "All", "axis": "a", "cmdParam": "setaxis", "img": "link.png" }
    ]
    readonly property var mirrorList: [
        { "txt": "X", "cmd": "mirror x", "tip": "Mirror X" },
        { "txt": "Y", "cmd": "mirror y", "tip": "Mirror Y" },
        { "txt": "Z", "cmd": "mirror z", "tip": "Mirror Z" }
    ]
    readonly property var viewList: [
        { "txt": "a", "cmd": "view a", "img": "free_view.png", "tip": "View all" },
        { "txt": "u", "cmd": "view u", "img": "view_top.png", "tip": "View up" },
        { "txt": "d", "cmd": "view d", "img": "view_bottom.png", "tip": "View down" },
        { "txt": "l", "cmd": "view l", "img": "view_left.png", "tip": "View left" },
        { "txt": "r", "cmd": "view r", "img": "view_right.png", "tip": "View right" },
        { "txt": "f", "cmd": "view f", "img": "view_front.png", "tip": "View front" },
        { "txt": "b", "cmd": "view b", "img": "view_back.png", "tip": "View back" }
    ]
    readonly property var viewModeList: [
        { "txt": "R", "cmd": "view reset", "img": "solid.png", "tip": "View solid" },
        { "txt": "G", "cmd": "view group", "img": "group.png", "tip": "View surface" },
        { "txt": "F", "cmd": "view frame", "img": "triangle.png", "tip": "View solid and wireframe" },
        { "txt": "T", "cmd": "view transparent", "img": "transparent.png", "tip": "View transparent" }
    ]

    width: barWidth
    color: normaColor

    function closeAllItem() {
        transModel.visible = false
        clipView.visible = false
        supEditor.visible = false
        printEditor.visible = false
        curIdx = -1
    }

    function buttonClicked(entry, button, posY) {
        if (curIdx === RVTools.ToolBar.Support)
            return
        if (entry.id === RVTools.ToolBar.Fold) {
            leftRect.bPackUp = leftRect.width === 300
            button.btnIcon = "qrc:///res/image/" + (leftRect.bPackUp ? "unfold.png" : "fold.png")
            return
        }
        if (entry.id === RVTools.ToolBar.Support && supEditor.visible)
            return
        if (entry.cmd !== "") {
            mainWnd.processCmd(entry.cmd)
            curIdx = entry.id === RVTools.ToolBar.Support ? RVTools.ToolBar.Support : -1
        } else {
            curIdx = curIdx === entry.id ? -1 : entry.id
        }
        updateTransBar(posY)
    }

    function showTrans(word, input, list, axis, columns) {
        transModel.strCmd = word
        transModel.enableInput = input !== ""
        transModel.inputText = input
        transModel.columns = columns
        transModel.toolBtnList = list
        transModel.curAxis = axis
    }

    function updateTransBar(posY) {
        transModel.strCmd = ""
        transModel.columns = 1
        transModel.enableInput = false
        switch (curIdx) {
        case -1:
            transModel.visible = false
            clipView.visible = false
            printEditor.visible = false
            return
        case RVTools.ToolBar.ClipView:
            transModel.visible = false
            printEditor.visible = false
            updateClipSlider()
            clipView.visible = true
            return
        case RVTools.ToolBar.Move:
            showTrans("move", "2", moveList, "x", 3)
            mainWnd.processCmd("move x setaxis")
            break
        case RVTools.ToolBar.Rotate:
            showTrans("rotate", "5", rotateList, "x", 3)
            mainWnd.processCmd("rotate x setaxis")
            break
        case RVTools.ToolBar.Scale:
            showTrans("scale", "1.1", scaleList, "a", 3)
            mainWnd.processCmd("scale a setaxis")
            break
        case RVTools.ToolBar.Mirror:
            showTrans("", "", mirrorList, transModel.curAxis, 1)
            break
        case RVTools.ToolBar.View:
            showTrans("", "", viewList, transModel.curAxis, 1)
            break
        case RVTools.ToolBar.ViewMode:
            showTrans("", "", viewModeList, transModel.curAxis, 1)
            break
        case RVTools.ToolBar.Support:
            transModel.visible = false
            clipView.visible = false
            printEditor.visible = false
            return
        case RVTools.ToolBar.Print:
            transModel.visible = false
            clipView.visible = false
            supEditor.visible = false
            if (modelList.count > 0) {
                printEditor.visible = true
            } else {
                msgDialog.openMsg(mainWnd.trans("-400"))
                curIdx = -1
            }
            return
        }
        transModel.y = Math.max(0, Math.min(posY, height - transModel.height))
        transModel.visible = true
        clipView.visible = false
        if (transModel.enableInput)
            transModel.selectInput()
    }

    function updateClipSlider() {
        var box = paramControl.getEntityBoundBox()
        var list = [
            { "txt": "X", "cmd": "clip x turn", "axis": "x", "min": box.xMin, "max": box.xMax },
            { "txt": "Y", "cmd": "clip y turn", "axis": "y", "min": box.yMin, "max": box.yMax },
            { "txt": "Z", "cmd": "clip z turn", "axis": "z", "min": box.zMin, "max": box.zMax }
        ]
        clipView.clipList = list
    }

    Flickable {
        id: flick
        anchors.fill: parent
        anchors.topMargin: 8
        contentHeight: column.height
        clip: true
        Column {
            id: column
            x: 8
            spacing: 2
            Repeater {
                id: buttons
                model: toolBar.btnModel
                Item {
                    id: cell
                    objectName: "tool_" + modelData.img.replace(".png", "")
                    width: toolBar.btnSize
                    height: toolBar.btnSize + (modelData.sep ? 7 : 0)
                    property alias button: tipButton
                    RVTipButton {
                        id: tipButton
                        width: toolBar.btnSize
                        height: toolBar.btnSize
                        btnDisply: AbstractButton.IconOnly
                        btnIcon: "qrc:///res/image/" + modelData.img
                        tipText: mainWnd.trans(modelData.tip)
                tipDelay: 1000
                        choosed: toolBar.curIdx === modelData.id
                        normaColor: "transparent"
                        hoverColor: toolBar.hoverColor
                        chooseColor: toolBar.chooseColor
                        btn.padding: (toolBar.btnSize - toolBar.iconSize) / 2
                        onClicked: toolBar.buttonClicked(modelData, tipButton, cell.y - flick.contentY)
                    }
                    Rectangle {
                        visible: modelData.sep
                        anchors.bottom: parent.bottom
                        anchors.bottomMargin: 2
                        width: parent.width
                        height: 1
                        color: "darkgrey"
                    }
                    Component.onCompleted: {
                        if (modelData.id === RVTools.ToolBar.Print) {
                            tipButton.enabled = false
                            toolBar.btnPrint = tipButton
                        }
                    }
                }
            }
        }
    }

    TransModel {
        id: transModel
        objectName: "transModel"
        x: toolBar.width
        visible: false
        btnSize: toolBar.btnSize
    }

    ClipView {
        id: clipView
        objectName: "clipView"
        x: toolBar.width
        y: 0
        visible: false
        btnSize: toolBar.btnSize
        sliderHeight: toolBar.height - 3 * toolBar.btnSize
    }
}
