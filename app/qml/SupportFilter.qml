import QtQuick 2.6
import QtQuick.Controls 2.5
import QtQuick.Layouts 1.3

// Narrows the support editor's current list by type, state, area and
// position. Each change previews its result in the view; "Ok" keeps it.
Dialog {
    id: dlg
    objectName: "supportFilter"
    modal: false
    closePolicy: Popup.CloseOnEscape
    x: 10
    y: 60
    width: 420

    property int nCurFilter: 0
    property int nCurSel: 0
    property alias typeCombo: typeBox
    property alias statusCombo: statusBox
    property alias rangeRepeater: ranges
    readonly property var types: [["All", "all"], ["Surface", "surf"], ["Edge", "edge"],
        ["Point", "point"]]
    readonly property var states: [["All", "all"], ["Enabled", "enabled"],
        ["Disabled", "disabled"]]
    readonly property var rangeRows: [["area", "Area"], ["x", "X"], ["y", "Y"], ["z", "Z"]]

    title: mainWnd.trans("Filter") + " " + nCurFilter + " / " + nCurSel + " "
           + mainWnd.trans("Supports")

    // Every row's range becomes one that no filter range equals, so the next
    // ranges always count as changed and the handles go to their ends.
    function resetRange() {
        for (var i = 0; i < ranges.count; ++i)
            ranges.itemAt(i).setRange(-1000, -1000)
    }

    function loadRanges() {
        var list = supModifier.getSupFilterRange()
        for (var j = 0; j < list.length; ++j) {
            for (var i = 0; i < rangeRows.length; ++i) {
                if (rangeRows[i][0] === list[j].fType)
                    ranges.itemAt(i).setRange(list[j].min, list[j].max)
            }
        }
    }

    onAboutToShow: {
        supEditor.visible = false
        resetRange()
        loadRanges()
        typeBox.currentIndex = 0
        statusBox.currentIndex = 0
        nCurSel = supModifier.getCurSupNumber()
        nCurFilter = supModifier.getFilterSupNumber()
    }
    onAccepted: supModifier.processCmd("filter ok")
    onRejected: supModifier.processCmd("filter cancel")
    onClosed: supEditor.visible = true

    contentItem: GridLayout {
        columns: 3
        columnSpacing: 6
        Label {
            text: mainWnd.trans("Type") + ":"
        }
        ComboBox {
            id: typeBox
            objectName: "typeCombo"
            Layout.columnSpan: 2
            Layout.fillWidth: true
            model: dlg.types.map(function (t) {
                return mainWnd.trans(t[0])
            })
            onCurrentIndexChanged: supModifier.processCmd("filter type " + dlg.types[currentIndex][1])
        }
        Label {
            text: mainWnd.trans("Status") + ":"
        }
        ComboBox {
            id: statusBox
            objectName: "statusCombo"
            Layout.columnSpan: 2
            Layout.fillWidth: true
            model: dlg.states.map(function (t) {
                return mainWnd.trans(t[0])
            })
            onCurrentIndexChanged: supModifier.processCmd("filter status "
                                                          + dlg.states[currentIndex][1])
        }
        Repeater {
            id: ranges
            model: dlg.rangeRows.length
            // One range row: its label, slider and the range as text. A
            // Repeater inside a grid lays out its delegates' children in turn,
            // so the row is one item spanning the three columns.
            RowLayout {
                id: rangeRow
                objectName: "range_" + dlg.rangeRows[index][0]
                Layout.columnSpan: 3
                Layout.fillWidth: true
                property string word: dlg.rangeRows[index][0]
                property alias slider: rangeSlider
                property real rMin: 0
                property real rMax: 0
                readonly property string rangeText: rangeSlider.first.value.toFixed(1) + " ~ "
                                                    + rangeSlider.second.value.toFixed(1)

                function setRange(lo, hi) {
                    var changed = lo !== rMin || hi !== rMax
                    rMin = lo
                    rMax = hi
                    rangeSlider.from = lo
                    rangeSlider.to = hi
                    if (changed)
                        rangeSlider.setValues(lo, hi)
                }

                function send() {
                    supModifier.processCmd("filter " + word + " "
                                           + rangeSlider.first.value.toFixed(1) + " "
                                           + rangeSlider.second.value.toFixed(1))
                }

                Label {
                    Layout.preferredWidth: 60
                    text: mainWnd.trans(dlg.rangeRows[index][1]) + ":"
                }
                RangeSlider {
                    id: rangeSlider
                    objectName: "slider"
                    Layout.fillWidth: true
                    stepSize: 0.5
                    snapMode: RangeSlider.SnapAlways
                    hoverEnabled: true
                    onHoveredChanged: if (hovered) forceActiveFocus()
                    first.onPressedChanged: if (!first.pressed) rangeRow.send()
                    second.onPressedChanged: if (!second.pressed) rangeRow.send()
                    Keys.onPressed: {
                        if (event.key === Qt.Key_Left)
                            first.value = Math.max(from, first.value - stepSize)
                        else if (event.key === Qt.Key_Right)
                            first.value = Math.min(second.value, first.value + stepSize)
                        else if (event.key === Qt.Key_Up)
                            second.value = Math.min(to, second.value + stepSize)
                        else if (event.key === Qt.Key_Down)
                            second.value = Math.max(first.value, second.value - stepSize)
                        else
                            return
                        event.accepted = true
                        rangeRow.send()
                    }
                }
                Label {
                    objectName: "rangeText"
                    Layout.preferredWidth: 110
                    text: rangeRow.rangeText
                }
            }
        }
    }

    footer: FooterButtonBox {
        buttons: [mainWnd.trans("Cancel"), mainWnd.trans("Ok")]
        onClicked: index === 1 ? dlg.accept() : dlg.reject()
    }
}
