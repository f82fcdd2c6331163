import QtQuick 2.6
import QtQuick.Controls 2.5
import QtQuick.Layouts 1.3

// The preview colour panel: the geometry mode, the colour scheme and the
// colours of each class. Every choice is kept in the user settings and the
// whole set goes to the renderer as JSON text.
Rectangle {
    id: root
    width: 170
    height: column.implicitHeight + 20
    color: mainWnd.bodyColor
    radius: 5

    property int nCurID: appConfig.colormode
    // Low enough that the ten colour rows stay above the bottom bar of the
    // smallest window.
    readonly property int choiceHeight: 26
    property var rangeColor: []
    // Follows the stored values, whoever changes them. The row items are
    // made once per row count and bound to their entry here, so a value
    // change keeps them (and what they hold: hover, focus, a press).
    readonly property var colorRows: buildRows(appConfig.colormode)
    property string trs_Extruder: mainWnd.trans("Extruder")
    property string trs_ExtruderColor: mainWnd.trans("Extruder Color")
    property string trs_RangeTitle: mainWnd.trans("Rang Setting")
    property alias geoModes: geoRepeater
    property alias colorSchemes: schemeRepeater
    property alias rows: rowRepeater

    readonly property var keys: {
        var list = ["geomode", "colormode", "speedFrom", "speedTo", "tempFrom", "tempTo"]
        var i
        for (i = 0; i < 10; ++i)
            list.push("pathcolor_" + i)
        for (i = 0; i < 10; ++i)
            list.push("pathcheck_" + i)
        list.push("extrudercolor_0")
        list.push("extrudercolor_1")
        return list
    }
    readonly property var geoModeList: [
        { "text": "Auto", "tip": "Automatic" }, { "text": "3D", "tip": "3D mesh mode" },
        { "text": "Contour", "tip": "Scan line with contours" }, { "text": "Lines", "tip": "Scan Line" }
    ]
    readonly property var schemeList: [
        { "text": "Line type", "tip": "Type color display" },
        { "text": "Extruder", "tip": "Differential display of Nozzle" },
        { "text": "Speed", "tip": "Print speed differential display" },
        { "text": "Temperature", "tip": "Print temperature differential display" }
    ]
    readonly property var classList: [
        { "text": "Perimeters", "tip": "Outer perimeters" },
        { "text": "Inner", "tip": "Inner perimeters" },
        { "text": "Infill perimeters", "tip": "Infill perimeters" },
        { "text": "Top/Bottom", "tip": "Infill lines of leveling surface" },
        { "text": "Infill", "tip": "Infill lines" },
        { "text": "Support perimeters", "tip": "Perimeter of support" },
        { "text": "Support", "tip": "Support" },
        { "text": "Support infill", "tip": "Infill lines of support" },
        { "text": "Raft perimeters", "tip": "Raft perimeters" },
        { "text": "Raft lines", "tip": "Raft lines" }
    ]

    function getSettingConfig() {
        var config = {}
        for (var i = 0; i < keys.length; ++i)
            config[keys[i]] = appConfig[keys[i]]
        return config
    }

    function formatParameters(key, value) {
        if (keys.indexOf(key) < 0)
            return
        appConfig[key] = value
        paramControl.setLayerPrevMode(JSON.stringify(getSettingConfig()))
    }

    function getCurSetRang(scheme) {
        if (scheme === 2)
            return [appConfig.speedFrom, appConfig.speedTo]
        if (scheme === 3)
            return [appConfig.tempFrom, appConfig.tempTo]
        return [0, 100]
    }

    function readRangeColor() {
        var text = String(paramControl.getGradualColor(10))
        rangeColor = text === "" ? [] : text.split(";")
    }

    // The shown rows of the scheme: text, tool tip, colour and, for path
    // types, the class's check state.
    function buildRows(scheme) {
        var list = []
        var i
        if (scheme === 0) {
            for (i = 0; i < 10; ++i)
                list.push({ "text": mainWnd.trans(classList[i].text), "tip": mainWnd.trans(classList[i].tip),
                            "color": String(appConfig["pathcolor_" + i]),
                            "check": Boolean(appConfig["pathcheck_" + i]) })
        } else if (scheme === 1) {
            for (i = 0; i < 2; ++i)
                list.push({ "text": trs_Extruder + " " + (i + 1), "tip": (i + 1) + " " + trs_ExtruderColor,
                            "color": String(appConfig["extrudercolor_" + i]), "check": true })
        } else {
            var range = getCurSetRang(scheme)
            var from = Number(range[0])
            var step = (Number(range[1]) - from) / 9
            var unit = scheme === 2 ? " mm/s" : "℃"
            for (i = 0; i < 10; ++i) {
                var low = i === 0 ? "0" : (from + step * i - step / 2).toFixed(1)
                var high = i === 9 ? "∞" : (from + step * i + step / 2).toFixed(1)
                list.push({ "text": (from + step * i).toFixed(1) + unit, "tip": low + " ~ " + high + unit,
                            "color": i < rangeColor.length ? String(rangeColor[i]) : "#808080",
                            "check": true })
            }
        }
        return list
    }

    function rowClicked(i) {
        var scheme = appConfig.colormode
        if (scheme === 0 || scheme === 1) {
            colorDlg.entityID = i
            colorDlg.nType = scheme + 1
            colorDlg.color = colorRows[i].color
            colorDlg.open()
            return
        }
        var range = getCurSetRang(scheme)
        var max = scheme === 2 ? 300 : 500
        var title = trs_RangeTitle + " ( 0 ~ " + max + (scheme === 2 ? " mm/s )" : " ℃)")
        rangeDlg.setValue(0, max, Number(range[0]), Number(range[1]), title,
                          scheme === 2 ? " mm/s" : " ℃", scheme)
        rangeDlg.open()
    }

    Component.onCompleted: readRangeColor()

    // The modes and the schemes are two choices: as siblings of one layout
    // their radio buttons would otherwise exclude each other.
    ButtonGroup { id: geoGroup }
    ButtonGroup { id: schemeGroup }

    ColumnLayout {
        id: column
        x: 10
        y: 10
        width: parent.width - 20
        spacing: 2

        Label {
            text: mainWnd.trans("Preview mode") + ":"
            font.bold: true
            font.pixelSize: appConfig.titleFontSize
        }
        Repeater {
            id: geoRepeater
            model: root.geoModeList
            RadioButton {
                objectName: "geomode_" + index
                text: mainWnd.trans(modelData.text)
                autoExclusive: false
                ButtonGroup.group: geoGroup
                checked: appConfig.geomode === index
                Layout.preferredHeight: root.choiceHeight
                ToolTip.visible: hovered
                ToolTip.delay: 1000
                ToolTip.text: mainWnd.trans(modelData.tip)
                onClicked: {
                    root.formatParameters("geomode", index)
                    // The click set the state itself; the stored value
                    // decides it again, so a later change from elsewhere
                    // moves the choice.
                    checked = Qt.binding(function() { return appConfig.geomode === index })
                }
            }
        }
        Label {
            text: mainWnd.trans("Color scheme") + ":"
            font.bold: true
            font.pixelSize: appConfig.titleFontSize
        }
        Repeater {
            id: schemeRepeater
            model: root.schemeList
            RadioButton {
                objectName: "colormode_" + index
                text: mainWnd.trans(modelData.text)
                autoExclusive: false
                ButtonGroup.group: schemeGroup
                checked: appConfig.colormode === index
                Layout.preferredHeight: root.choiceHeight
                ToolTip.visible: hovered
                ToolTip.delay: 1000
                ToolTip.text: mainWnd.trans(modelData.tip)
                onClicked: {
                    root.formatParameters("colormode", index)
                    checked = Qt.binding(function() { return appConfig.colormode === index })
                }
            }
        }
        Label {
            text: mainWnd.trans("Colors") + ":"
            font.bold: true
            font.pixelSize: appConfig.titleFontSize
        }
        Repeater {
            id: rowRepeater
            model: root.colorRows.length
            Row {
                id: colorRow
                objectName: "colorRow_" + index
                property alias swatch: swatch
                property alias check: check
                // While the count shrinks a surplus item may still look.
                readonly property var entry: index < root.colorRows.length
                    ? root.colorRows[index] : { "text": "", "tip": "", "color": "transparent", "check": true }
                property string text: entry.text
                property string tip: entry.tip
                spacing: 4
                height: 28
                CheckBox {
                    id: check
                    objectName: "pathcheck_" + index
                    visible: appConfig.colormode === 0
                    checked: colorRow.entry.check
                    width: visible ? implicitWidth : 0
                    height: 28
                    padding: 0
                    onClicked: {
                        root.formatParameters("pathcheck_" + index, checked)
                        checked = Qt.binding(function() { return colorRow.entry.check })
                    }
                }
                Rectangle {
                    id: swatch
                    objectName: "swatch_" + index
                    width: 120
                    height: 22
                    anchors.verticalCenter: parent.verticalCenter
                    radius: 3
                    color: colorRow.entry.color
                    Text {
                        anchors.centerIn: parent
                        text: colorRow.entry.text
                        color: "#222222"
                        textFormat: Text.PlainText
                    }
                    MouseArea {
                        id: swatchArea
                        anchors.fill: parent
                        hoverEnabled: true
                        onClicked: root.rowClicked(index)
                    }
                    ToolTip.visible: swatchArea.containsMouse
                    ToolTip.delay: 1000
                    ToolTip.text: colorRow.entry.tip
                }
            }
        }
    }
}
