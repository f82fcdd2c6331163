import QtQuick 2.12
import QtQuick.Controls 2.5

// The bottom bar: the command line, the layer range of the layer view and
// the switch between the model and the layer view.
Rectangle {
    id: bottom
    property int inset: 8
    property alias cmdCombo: cmdCombo
    property alias layerSlider: layerSlider
    height: 30
    color: mainWnd.bodyColor

    function setCmdList(words) {
        cmdCombo.model = words
        cmdCombo.currentIndex = -1
        cmdCombo.editText = ""
    }

    // The core's layer range: the handles keep blockSpace layers apart, and
    // the gap grows with the number of layers per pixel of the slider.
    function setLayerRange(layer1, layer2, layerBottom, layerTop) {
        var space = Math.floor((layerTop - layerBottom) / 50 * 1000 / layerSlider.width + 1)
        layerSlider.blockSpace = space
        layerSlider.bInside = true
        layerSlider.from = layerBottom
        layerSlider.to = layerTop + space
        layerSlider.setValues(layer1, layer2 + space)
        layerSlider.bInside = false
    }

    Row {
        anchors.fill: parent
        anchors.leftMargin: bottom.inset
        spacing: 6
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: mainWnd.trans("Cmd") + ": "
            textFormat: Text.PlainText
        }
        ComboBox {
            id: cmdCombo
            objectName: "cmdLine"
            width: 240
            height: bottom.height
            editable: true
            model: ["stl", "rx", "path", "scale"]
            // The line starts empty; the list only offers words.
            currentIndex: -1
            topInset: 0
            bottomInset: 0
            // Typing goes to the edit field, also when the combo itself was
            // given the focus.
            onActiveFocusChanged: if (activeFocus) contentItem.forceActiveFocus()
            onAccepted: {
                var line = editText
                editText = ""
                mainWnd.processCmd(line)
            }
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            visible: paramControl.show2D !== 0
            text: mainWnd.trans("Layer") + ":"
            textFormat: Text.PlainText
        }
        RangeSlider {
            id: layerSlider
            objectName: "layerSlider"
            property int blockSpace: 3
            property bool bInside: false
            property string tipText: ""
            visible: paramControl.show2D !== 0
            width: 600
            height: bottom.height
            from: 0
            to: 3
            stepSize: 1
            snapMode: RangeSlider.SnapAlways
            first.value: 0
            second.value: 3

            function showRange() {
                tipText = paramControl.setLayerRange(Math.floor(first.value + 1.1),
                                                     Math.floor(second.value - blockSpace + 1.1))
            }
            function moveFirst(value, bPush) {
                bInside = true
                var v = Math.max(from, Math.min(value, to - blockSpace))
                var upper = bPush && second.value < v + blockSpace ? v + blockSpace : second.value
                setValues(v, upper)
                bInside = false
                showRange()
            }
            function moveSecond(value, bPush) {
                bInside = true
                var v = Math.min(to, Math.max(value, from + blockSpace))
                var lower = bPush && first.value > v - blockSpace ? v - blockSpace : first.value
                setValues(lower, v)
                bInside = false
                showRange()
            }

            // Only the user's drags count as moves; the core's range does not.
            first.onValueChanged: if (!bInside && first.pressed) moveFirst(first.value, true)
            second.onValueChanged: if (!bInside && second.pressed) moveSecond(second.value, true)

            Keys.onPressed: {
                switch (event.key) {
                case Qt.Key_Left:
                    moveFirst(first.value - stepSize, false)
                    break
                case Qt.Key_Right:
                    moveFirst(first.value + stepSize, true)
                    break
                case Qt.Key_Up:
                    moveSecond(second.value + stepSize, false)
                    break
                case Qt.Key_Down:
                    moveSecond(second.value - stepSize, true)
                    break
                default:
                    return
                }
                event.accepted = true
            }

            HoverHandler {
                id: sliderHover
                onHoveredChanged: if (hovered) layerSlider.forceActiveFocus()
            }
            ToolTip {
                parent: layerSlider
                visible: sliderHover.hovered && layerSlider.tipText !== ""
                delay: 100
                timeout: 5000
                y: -height - 4
                contentItem: Text {
                    text: layerSlider.tipText
                    textFormat: Text.PlainText
                    color: "white"
                }
            }
        }
        RVTextButton {
            objectName: "btnModel"
            width: 70
            height: bottom.height
            btnText: mainWnd.trans("Model")
            choosed: paramControl.show3D !== 0
            onClicked: mainWnd.processCmd("view 3d t")
        }
        RVTextButton {
            objectName: "btnLayer"
            width: 70
            height: bottom.height
            btnText: mainWnd.trans("Layer")
            choosed: paramControl.show2D !== 0
            onClicked: mainWnd.processCmd("view 2d t")
        }
    }
}
