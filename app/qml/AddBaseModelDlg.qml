import QtQuick 2.6
import QtQuick.Controls 2.5
import QtQuick.Layouts 1.3

// Creates a primitive child shape of a model entity, or starts the file
// choice of a sub-model ("File...").
Dialog {
    id: dlg
    objectName: "addBaseModelDlg"
    title: mainWnd.trans("Add Basic Model")
    modal: true
    anchors.centerIn: Overlay.overlay
    width: 320

    property int parentEntityID: -1
    readonly property var shapes: [
        {"name": "Cube", "type": 1, "fields": ["Width", "Length", "Height", ""]},
        {"name": "Sphere", "type": 2, "fields": ["Diameter", "", "", ""]},
        {"name": "Cylinder", "type": 3, "fields": ["Diameter", "Height", "", ""]},
        {"name": "Prism", "type": 4, "fields": ["Diameter", "Height", "", "Slides"]},
        {"name": "Cone", "type": 5, "fields": ["Diameter", "Height", "", ""]},
        {"name": "Pyramid", "type": 6, "fields": ["Bottom", "Top", "Height", "Slides"]},
        {"name": "Torus", "type": 7, "fields": ["Inner Diameter", "Outer Diameter", "", ""]},
        {"name": "Tube", "type": 8, "fields": ["Inner Diameter", "Outer Diameter", "Height", ""]},
        {"name": "Roof", "type": 9, "fields": ["Length", "Width", "Height", ""]},
        {"name": "Wedge", "type": 10, "fields": ["Length", "Width", "Height", ""]},
        {"name": "Star", "type": 11, "fields": ["Inner radius", "Outer radius", "Height", "Points"]},
        {"name": "File...", "type": -1, "fields": ["Width", "Length", "Height", ""]}
    ]
    readonly property var curShape: shapes[shapeCombo.currentIndex]
    // Limits of the four fields: sizes from 0.1 (the second from 0) to 999
    // with two decimals, the count of sides or points whole from 3.
    readonly property var lows: [0.1, 0, 0.1, 3]
    readonly property var highs: [999, 999, 999, 999]
    property alias fields: fieldRepeater

    function fieldText(i) {
        return fieldRepeater.itemAt(i).value
    }

    // A text the user typed with "," or "." as the decimal point; the core
    // reads only ".".
    function validText(i, t) {
        var pattern = i === 3 ? /^\d{1,3}$/ : /^\d{1,3}([.,]\d{1,2})?$/
        if (!pattern.test(t))
            return false
        var v = tools.parseNumber(t)
        return !isNaN(v) && v >= lows[i] && v <= highs[i]
    }

    function allValid() {
        if (fieldRepeater.count !== 4)
            return false
        for (var i = 0; i < 4; ++i) {
            if (!fieldRepeater.itemAt(i).ok)
                return false
        }
        return true
    }

    function command() {
        var cmd = "addsubmodel " + curShape.name + " " + parentEntityID + " " + curShape.type + " "
        var parts = []
        for (var i = 0; i < 4; ++i)
            parts.push(fieldText(i).replace(",", "."))
        return cmd + parts.join(" ")
    }

    onAboutToShow: {
        shapeCombo.currentIndex = 0
        var initial = ["10", "20", "30", "6"]
        for (var i = 0; i < 4; ++i)
            fieldRepeater.itemAt(i).value = initial[i]
    }

    onAccepted: mainWnd.processCmd(command())

    contentItem: ColumnLayout {
        spacing: 6
        ComboBox {
            id: shapeCombo
            objectName: "shapeCombo"
            Layout.fillWidth: true
            model: dlg.shapes.map(function (s) {
                return mainWnd.trans(s.name)
            })
            onActivated: {
                if (dlg.shapes[index].type === -1) {
                    mainWnd.processCmd("parentid " + dlg.parentEntityID)
                    mainWnd.processCmd("open submodel")
                    dlg.close()
                }
            }
        }
        Repeater {
            id: fieldRepeater
            model: 4
            RowLayout {
                objectName: "field" + index
                property alias value: input.text
                property alias label: fieldLabel.text
                // Hidden fields are sent as they are and need no check.
                property bool ok: !visible || dlg.validText(index, input.text)
                visible: dlg.curShape.fields[index] !== ""
                Layout.fillWidth: true
                Label {
                    id: fieldLabel
                    Layout.preferredWidth: 130
                    text: dlg.curShape.fields[index] === ""
                          ? "" : mainWnd.trans(dlg.curShape.fields[index]) + " :"
                    textFormat: Text.PlainText
                }
                TextField {
                    id: input
                    objectName: "input"
                    Layout.fillWidth: true
                    selectByMouse: true
                    validator: RegExpValidator {
                        regExp: index === 3 ? /\d{0,3}/ : /\d{0,3}([.,]\d{0,2})?/
                    }
                    color: parent.ok ? "black" : "red"
                    onAccepted: if (dlg.allValid()) dlg.accept()
                }
            }
        }
    }

    // "Ok" adds nothing while a shown field holds a size out of its limits.
    footer: FooterButtonBox {
        buttons: [mainWnd.trans("Cancel"), mainWnd.trans("Ok")]
        onClicked: {
            if (index === 0)
                dlg.reject()
            else if (dlg.allValid())
                dlg.accept()
        }
    }
}
