import QtQuick 2.6
import QtQuick.Controls 2.5

// Scales the selected models to typed sizes: one "scale2" per changed
// field, or with "uniform" one "scaleall2" that keeps the proportions.
Dialog {
    id: dlg
    title: "Scale to:"
    modal: true
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? (parent.height - height) / 2 : 0
    property var startSizes: ["", "", ""]
    property alias uniform: uniformBox.checked
    readonly property var axes: ["x", "y", "z"]

    onAboutToShow: {
        var box = paramControl.getEntityBoundBox()
        var sizes = [box.xMax - box.xMin, box.yMax - box.yMin, box.zMax - box.zMin]
        var texts = []
        for (var i = 0; i < 3; ++i) {
            var n = Number(sizes[i])
            texts.push(isFinite(n) ? n.toFixed(2) : "")
        }
        startSizes = texts
        for (i = 0; i < 3; ++i)
            fields.itemAt(i).text = texts[i]
    }

    // The commands of the fields as they stand.
    function commands() {
        var list = []
        for (var i = 0; i < 3; ++i) {
            var text = fields.itemAt(i).text
            if (text === startSizes[i])
                continue
            var value = tools.parseNumber(text)
            if (isNaN(value) || value <= 0)
                continue
            if (uniformBox.checked)
                return ["scaleall2 " + axes[i] + " " + value]
            list.push("scale2 " + axes[i] + " " + value)
        }
        return list
    }

    function acceptSizes() {
        var list = commands()
        for (var i = 0; i < list.length; ++i)
            mainWnd.processCmd(list[i])
        close()
    }

    contentItem: Column {
        spacing: 6
        Repeater {
            id: fields
            model: ["X:", "Y:", "Z:"]
            TextField {
                objectName: "scaleTo_" + index
                width: 200
                selectByMouse: true
                leftPadding: 30
                validator: RegExpValidator { regExp: /^\d{0,5}([.,]\d{0,3})?$/ }
                Text {
                    x: 4
                    anchors.verticalCenter: parent.verticalCenter
                    text: modelData
                    textFormat: Text.PlainText
                }
            }
        }
        CheckBox {
            id: uniformBox
            objectName: "scaleToUniform"
            text: "uniform"
        }
    }
    footer: FooterButtonBox {
        buttons: [mainWnd.trans("Cancel"), mainWnd.trans("Ok")]
        onClicked: index === 1 ? dlg.acceptSizes() : dlg.close()
    }
}
