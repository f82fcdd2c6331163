import QtQuick 2.6
import QtQuick.Controls 2.5

// The clip panel: one vertical slider per axis over the current entity box
// and a button that turns its clip plane on, flips it and turns it off.
Rectangle {
    id: panel
    property var clipList: [
        { "txt": "X", "cmd": "clip x turn", "axis": "x", "min": 0, "max": 100 },
        { "txt": "Y", "cmd": "clip y turn", "axis": "y", "min": 0, "max": 100 },
        { "txt": "Z", "cmd": "clip z turn", "axis": "z", "min": 0, "max": 100 }
    ]
    property int btnSize: 36
    property real sliderHeight: 300
    property string lastText: ""
    property alias clipColumns: columnRepeater

    width: row.width + 16
    height: row.height + posText.height + 24
    radius: 4
    color: mainWnd.bodyColor
    border.color: "darkgrey"

    onVisibleChanged: mainWnd.bShowPrompt = !visible
    // The repeater keeps its columns for a list equal to the last one, so it
    // is emptied first.
    onClipListChanged: {
        columnRepeater.model = 0
        columnRepeater.model = clipList
    }
    Component.onCompleted: columnRepeater.model = clipList

    function sliderMoved(axis, value) {
        var text = Number(value).toFixed(2)
        mainWnd.processCmd("clip " + axis + " " + text)
        lastText = axis + ": " + text
    }

    Row {
        id: row
        x: 8
        y: 8
        spacing: 8
        Repeater {
            id: columnRepeater
            // A new list builds the columns anew: every opening starts from
            // X clipping at the middle and Y and Z off.
            Column {
                id: column
                objectName: "clip_" + modelData.axis
                property int nState: index === 0 ? 1 : 0
                property alias slider: slider
                property alias button: button
                property bool bReady: false
                spacing: 4
                Slider {
                    id: slider
                    objectName: "clipSlider_" + modelData.axis
                    orientation: Qt.Vertical
                    height: Math.max(60, panel.sliderHeight)
                    width: panel.btnSize
                    from: modelData.min
                    to: modelData.max
                    stepSize: 0.1
                    enabled: column.nState !== 0
                    anchors.horizontalCenter: parent.horizontalCenter
                    background: Rectangle {
                        x: slider.leftPadding + slider.availableWidth / 2 - width / 2
                        y: slider.topPadding
                        width: 4
                        height: slider.availableHeight
                        radius: 2
                        color: "#bdbdbd"
                        opacity: slider.enabled ? 1 : 0.4
                        // The shaded side is the side that is cut away.
                        Rectangle {
                            width: parent.width
                            radius: 2
                            color: appConfig.btnEnteredColor
                            visible: column.nState !== 0
                            y: column.nState === 1 ? slider.visualPosition * parent.height : 0
                            height: column.nState === 1
                                    ? (1 - slider.visualPosition) * parent.height
                                    : slider.visualPosition * parent.height
                        }
                    }
                    onValueChanged: if (column.bReady) panel.sliderMoved(modelData.axis, value)
                }
                Button {
                    id: button
                    objectName: "clipButton_" + modelData.axis
                    width: panel.btnSize
                    height: panel.btnSize
                    text: modelData.txt
                    highlighted: column.nState !== 0
                    onClicked: {
                        column.nState = (column.nState + 1) % 3
                        mainWnd.processCmd(modelData.cmd)
                    }
                }
                Component.onCompleted: {
                    mainWnd.processCmd("clip " + modelData.txt + (index === 0 ? " on" : " off"))
                    var middle = (modelData.min + modelData.max) / 2
                    slider.value = middle
                    if (middle !== 0) {
                        var text = Number(middle).toFixed(2)
                        if (index === 0)
                            mainWnd.processCmd("clip " + modelData.axis + " " + text)
                        panel.lastText = modelData.axis + ": " + text
                    }
                    bReady = true
                }
            }
        }
    }
    Text {
        id: posText
        objectName: "clipText"
        anchors.top: row.bottom
        anchors.topMargin: 4
        x: 8
        text: panel.lastText
        textFormat: Text.PlainText
    }
}
