import QtQuick 2.6
import QtQuick.Controls 2.5
import QtQuick.Layouts 1.3
import QtQuick.Extras 1.4 as Extras
import QtQuick.Controls.Styles 1.1

// Edits the height range of a sub-configuration: a vertical range slider
// beside a gauge, the upper height above and the lower one below. While it
// is open the two heights are shown as planes in the view.
Dialog {
    id: dlg
    objectName: "paramRangeDlg"
    title: "Param range Dlg"
    modal: false
    closePolicy: Popup.CloseOnEscape
    x: 310
    y: 60
    width: 280

    property int nEntityID: -1
    property int nSubID: -1
    property alias slider: rangeSlider
    property alias upperBox: upperSpin
    property alias lowerBox: lowerSpin
    property alias gauge: heightGauge
    readonly property real lower: rangeSlider.first.value
    readonly property real upper: rangeSlider.second.value

    function hundredths(mm) {
        return Math.round(mm * 100)
    }

    function sendPlane(show, which, mm) {
        mainWnd.processCmd("showplane " + show + " " + nEntityID + " " + which + " "
                           + hundredths(mm))
    }

    function setValue(entityID, subID, title, lowest, highest, curLower, curUpper) {
        dlg.title = title
        nEntityID = entityID
        nSubID = subID
        var from = Math.floor(lowest)
        var to = Math.ceil(highest)
        var range = to - from
        var tick = range > 50 ? (Math.floor(range / 100) + 1) * 10 : (range > 20 ? 5 : 2)
        heightGauge.tickmarkStepSize = tick
        heightGauge.maximumValue = to
        heightGauge.minimumValue = to - Math.ceil(range / tick) * tick
        rangeSlider.from = from
        rangeSlider.to = to
        // Off first, then to the current heights, so both handles report a
        // change and the spin boxes follow even when a height is unchanged.
        rangeSlider.setValues(to, to)
        rangeSlider.setValues(from, from)
        rangeSlider.setValues(curLower, curUpper)
        // The boxes' limits follow the handles; set both once all moved.
        lowerSpin.value = hundredths(lower)
        upperSpin.value = hundredths(upper)
    }

    onOpened: {
        sendPlane(1, 0, lower)
        sendPlane(1, 1, upper)
        rangeSlider.forceActiveFocus()
    }
    onClosed: {
        sendPlane(0, 0, lower)
        sendPlane(0, 1, upper)
    }
    onAccepted: mainWnd.processCmd("subcfgrange " + nEntityID + " " + nSubID + " " + lower + " "
                                   + upper)

    contentItem: ColumnLayout {
        spacing: 4
        FloatSpinBox {
            id: upperSpin
            objectName: "upperSpin"
            Layout.alignment: Qt.AlignHCenter
            realStepSize: 0.1
            realFrom: rangeSlider.first.value
            realTo: rangeSlider.to
            onValueModified: rangeSlider.second.value = floatValue
        }
        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredHeight: 300
            spacing: 0
            Item {
                Layout.preferredWidth: 40
                Layout.fillHeight: true
                RangeSlider {
                    id: rangeSlider
                    objectName: "rangeSlider"
                    orientation: Qt.Vertical
                    stepSize: 0.5
                    from: 0
                    to: 100
                    // The top lines up with the gauge's maximum, the highest height.
                    anchors.top: parent.top
                    anchors.topMargin: heightGauge.bottomGap - topPadding
                    width: parent.width
                    // Scaled to the part of the gauge that the range covers.
                    height: heightGauge.scaleLength * (to - from)
                            / Math.max(1, heightGauge.maximumValue - heightGauge.minimumValue)
                            + topPadding + bottomPadding
                    first.onValueChanged: {
                        lowerSpin.value = dlg.hundredths(first.value)
                        if (dlg.opened)
                            dlg.sendPlane(1, 0, first.value)
                    }
                    second.onValueChanged: {
                        upperSpin.value = dlg.hundredths(second.value)
                        if (dlg.opened)
                            dlg.sendPlane(1, 1, second.value)
                    }
                    Keys.onPressed: {
                        var step = stepSize
                        if (event.key === Qt.Key_Left)
                            first.value = Math.max(from, first.value - step)
                        else if (event.key === Qt.Key_Right)
                            first.value = Math.min(second.value, first.value + step)
                        else if (event.key === Qt.Key_Up)
                            second.value = Math.min(to, second.value + step)
                        else if (event.key === Qt.Key_Down)
                            second.value = Math.max(first.value, second.value - step)
                        else
                            return
                        event.accepted = true
                    }
                }
            }
            Extras.Gauge {
                id: heightGauge
                objectName: "heightGauge"
                Layout.fillHeight: true
                orientation: Qt.Vertical
                minimumValue: 0
                maximumValue: 100
                tickmarkStepSize: 10
                value: rangeSlider.second.value
                // The length of the scale inside the gauge and the gap below it,
                // which the slider lines up with.
                readonly property real bottomGap: 8
                readonly property real scaleLength: height - 2 * bottomGap
                formatValue: function (value) {
                    return value.toFixed(0)
                }
            }
        }
        FloatSpinBox {
            id: lowerSpin
            objectName: "lowerSpin"
            Layout.alignment: Qt.AlignHCenter
            realStepSize: 0.1
            realFrom: rangeSlider.from
            realTo: rangeSlider.second.value
            onValueModified: rangeSlider.first.value = floatValue
        }
    }

    footer: FooterButtonBox {
        buttons: [mainWnd.trans("Cancel"), mainWnd.trans("Ok")]
        onClicked: index === 1 ? dlg.accept() : dlg.reject()
    }
}
