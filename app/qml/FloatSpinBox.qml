import QtQuick 2.6
import QtQuick.Controls 2.5

// A spin box over real numbers: the integer value is the real one times
// factor. Either "," or "." is the decimal point, whatever the locale, so a
// value typed is the value read.
SpinBox {
    id: box
    objectName: "floatSpinBox"

    property int decimals: 2
    property real factor: Math.pow(10, decimals)
    property real realValue: 0
    property real realFrom: 0
    property real realTo: 100
    property real realStepSize: 1
    readonly property real floatValue: value / factor

    from: Math.round(realFrom * factor)
    to: Math.round(realTo * factor)
    stepSize: Math.round(realStepSize * factor)
    editable: true
    onRealValueChanged: value = Math.round(realValue * factor)
    Component.onCompleted: value = Math.round(realValue * factor)

    // Sets the value and its text, also when the value is unchanged and
    // only the text differs: the field keeps following the value.
    function showValue(v) {
        if (value === v)
            value = v === from ? v + 1 : v - 1
        value = v
    }

    validator: RegExpValidator {
        regExp: /(\d{1,6})([.,]\d{1,2})?$/
    }
    textFromValue: function (value, locale) {
        return (value / factor).toFixed(decimals)
    }
    valueFromText: function (text, locale) {
        var v = tools.parseNumber(text)
        return isNaN(v) ? box.value : Math.round(v * factor)
    }

    // Typing past a bound is pulled back to it while the box has the focus,
    // so what stays in the field is what will be stored.
    Timer {
        id: clampTimer
        interval: 600
        repeat: true
        running: box.activeFocus
        onTriggered: {
            var v = tools.parseNumber(box.contentItem.text)
            if (isNaN(v) || (v <= box.realTo && v >= box.realFrom))
                return
            box.showValue(v > box.realTo ? box.to : box.from)
            box.valueModified()
        }
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.NoButton
        enabled: box.activeFocus
        onWheel: {
            if (wheel.angleDelta.y > 0)
                box.increase()
            else
                box.decrease()
            box.valueModified()
        }
    }
}
