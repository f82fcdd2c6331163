import QtQuick 2.6
import QtQuick.Controls 2.5
import QtQuick.Layouts 1.3

// The range of the speed or temperature colour scheme. The handles never
// meet, so the scheme's step never becomes zero.
Dialog {
    id: root
    objectName: "rangeDlg"
    modal: true
    parent: Overlay.overlay
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? (parent.height - height) / 2 : 0
    title: mainWnd.trans("Rang Setting")

    property real fromValue: 0
    property real toValue: 300
    property string strUnit: " mm/s"
    property string strTitle: ""
    property int nIndex: 2
    readonly property real stepSize: 5
    property alias slider: slider
    property alias label: rangeLabel

    function setValue(from, to, first, second, title, unit, index) {
        fromValue = from
        toValue = to
        strTitle = title
        strUnit = unit
        nIndex = index
        // The slider keeps first <= second at every step: widen, then place.
        slider.first.value = from
        slider.second.value = to
        slider.first.value = first
        slider.second.value = second
        keepApart(true)
    }

    // A handle moved onto the other one is put one step away from it.
    function keepApart(bFirstMoved) {
        if (slider.first.value < slider.second.value)
            return
        if (bFirstMoved)
            slider.first.value = slider.second.value - stepSize
        else
            slider.second.value = slider.first.value + stepSize
    }

    function accept2() {
        var keyFrom = nIndex === 2 ? "speedFrom" : "tempFrom"
        var keyTo = nIndex === 2 ? "speedTo" : "tempTo"
        layerColors.formatParameters(keyFrom, Math.round(slider.first.value))
        layerColors.formatParameters(keyTo, Math.round(slider.second.value))
        accept()
    }

    contentItem: ColumnLayout {
        Label {
            text: root.strTitle
            textFormat: Text.PlainText
        }
        RangeSlider {
            id: slider
            objectName: "rangeSlider"
            Layout.preferredWidth: 480
            from: root.fromValue
            to: root.toValue
            stepSize: root.stepSize
            snapMode: RangeSlider.SnapAlways
            focus: true
            first.onMoved: root.keepApart(true)
            second.onMoved: root.keepApart(false)
            Keys.onPressed: {
                var step = root.stepSize
                if (event.key === Qt.Key_Left)
                    first.value = Math.max(from, first.value - step)
                else if (event.key === Qt.Key_Right)
                    first.value = first.value + step
                else if (event.key === Qt.Key_Up)
                    second.value = Math.min(to, second.value + step)
                else if (event.key === Qt.Key_Down)
                    second.value = second.value - step
                else
                    return
                root.keepApart(event.key === Qt.Key_Left || event.key === Qt.Key_Right)
                event.accepted = true
            }
        }
        Label {
            id: rangeLabel
            objectName: "rangeLabel"
            text: slider.first.value.toFixed(1) + root.strUnit + " ~ "
                  + slider.second.value.toFixed(1) + root.strUnit
        }
    }

    footer: FooterButtonBox {
        buttons: [mainWnd.trans("Cancel"), mainWnd.trans("Ok")]
        onClicked: {
            if (index === 1)
                root.accept2()
            else
                root.reject()
        }
    }
}
