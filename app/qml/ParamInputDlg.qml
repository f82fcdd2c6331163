import QtQuick 2.6
import QtQuick.Controls 2.5
import QtQuick.Layouts 1.3

// Edits one number: a parameter of the configuration (through its key) or
// a value of another panel (through the target's receiveData). Either ","
// or "." is the decimal point, whatever the locale.
Dialog {
    id: dlg
    objectName: "paramInputDlg"
    title: "Please set double input dialog title"
    modal: true
    closePolicy: Popup.CloseOnEscape
    width: 320
    height: 240
    anchors.centerIn: Overlay.overlay

    property int decimals: 2
    property real factor: 100
    property string key: ""
    property bool bInt: false
    property var target: null
    property int baseStep: 1
    // The value as shown when the dialog was filled, in spin box units:
    // accepting it unchanged writes nothing.
    property int initialValue: 0
    readonly property real unit: bInt ? 1 : factor
    readonly property real limit: 2000000000
    property alias spinBox: spin

    function setValue(value, min, max, step, key, title, bInt, target) {
        dlg.key = key
        dlg.title = title
        dlg.bInt = bInt
        dlg.target = target
        var u = bInt ? 1 : factor
        baseStep = Math.max(1, Math.round(step * u))
        spin.from = Math.max(-limit, Math.round(min * u))
        spin.to = Math.min(limit, Math.round(max * u))
        spin.value = Math.round(value * u)
        initialValue = spin.value
        adaptStep()
        spin.contentItem.selectAll()
    }

    // Sets the value and its text, also when the value is unchanged and
    // only the text differs: the field keeps following the value.
    function showValue(v) {
        if (spin.value === v)
            spin.value = v === spin.from ? v + 1 : v - 1
        spin.value = v
    }

    function shown(v) {
        return bInt ? String(v) : (v / factor).toFixed(decimals)
    }

    // Larger values take larger steps.
    function adaptStep() {
        var v = spin.value / unit
        var s = baseStep
        if (bInt) {
            if (v > 100)
                s = 10
            else if (v > 50)
                s = 5
            else if (v > 20)
                s = 2
        } else {
            var w = v + 0.05
            if (w > 100)
                s = 10 * factor
            else if (w > 50)
                s = 5 * factor
            else if (w > 20)
                s = 2 * factor
            else if (w > 10)
                s = factor
            else if (w > 5)
                s = 0.5 * factor
        }
        spin.stepSize = s
    }

    // The text being typed counts even before the box has taken it.
    function currentValue() {
        var v = tools.parseNumber(spin.contentItem.text)
        if (isNaN(v))
            return spin.value
        return Math.max(spin.from, Math.min(spin.to, Math.round(v * unit)))
    }

    onOpened: {
        spin.contentItem.forceActiveFocus()
        spin.contentItem.selectAll()
    }

    onAccepted: {
        var v = currentValue()
        spin.value = v
        if (target) {
            target.receiveData(bInt ? v : Number((v / factor).toFixed(decimals)))
            return
        }
        if (v === initialValue)
            return
        if (bInt)
            paramControl.setItemIntValue(key, v)
        else
            paramControl.setItemDoubleValue(key, Number((v / factor).toFixed(decimals)))
    }

    contentItem: ColumnLayout {
        SpinBox {
            id: spin
            objectName: "spin"
            Layout.alignment: Qt.AlignCenter
            Layout.preferredWidth: 200
            editable: true
            from: -2000000000
            to: 2000000000
            validator: RegExpValidator {
                regExp: /^[\+\-]?(\d{1,6})([.,]\d{1,2})?$/
            }
            textFromValue: function (value, locale) {
                return dlg.shown(value)
            }
            valueFromText: function (text, locale) {
                var v = tools.parseNumber(text)
                return isNaN(v) ? spin.value : Math.round(v * dlg.unit)
            }
            onValueChanged: dlg.adaptStep()
            Keys.onReturnPressed: dlg.accept()
            Keys.onEnterPressed: dlg.accept()

            Timer {
                id: clampTimer
                interval: 600
                repeat: true
                running: spin.activeFocus || spin.contentItem.activeFocus
                onTriggered: {
                    var v = tools.parseNumber(spin.contentItem.text)
                    if (!isNaN(v) && Math.round(v * dlg.unit) > spin.to)
                        dlg.showValue(spin.to)
                }
            }
        }
    }

    footer: FooterButtonBox {
        buttons: [mainWnd.trans("Cancel"), mainWnd.trans("Ok")]
        onClicked: index === 1 ? dlg.accept() : dlg.reject()
    }
}
