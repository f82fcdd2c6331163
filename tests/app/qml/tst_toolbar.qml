import QtQuick 2.6
import QtQuick.Controls 2.5
import QtTest 1.2
import "qrc:///src"

// The tool bar with its transform and clip panels, the header combos and
// the bottom bar, each made alone on the stand-in root ("harness"). They
// live in a visible item beside the (invisible) test case.
Item {
    id: root
    width: 1024
    height: 720

TestCase {
    id: test
    name: "ToolBar"
    when: windowShown

    Component { id: barComponent; MainToolBar { height: 700 } }
    Component { id: headerComponent; HeaderParam { height: 40 } }
    Component { id: bottomComponent; WinBottom { width: 1024 } }
    Component { id: scaleComponent; ScaleToDlg {} }
    Component { id: toolsComponent; RVTools {} }

    property var bar: null

    function init() {
        harness.reset()
        paramControl.clearCalls()
        supEditor.visible = false
        printEditor.visible = false
        modelList.clear()
        bar = createTemporaryObject(barComponent, root)
        verify(bar !== null)
        waitForRendering(bar)
        harness.reset()
    }

    function button(img) {
        var cell = findChild(bar, "tool_" + img)
        verify(cell !== null, img)
        return cell.button
    }

    function click(img) {
        mouseClick(button(img).btn)
    }

    // A second click on the same button, late enough not to be a double
    // click.
    function clickAgain(img) {
        var b = button(img).btn
        mouseClick(b, b.width / 2, b.height / 2, Qt.LeftButton, Qt.NoModifier, 600)
    }

    // The shown entry with the text (a closed panel's entries may still
    // wait for their deletion).
    function entry(text) {
        // The grid places a new table's entries on its next polish.
        waitForRendering(bar.transModel)
        var entries = bar.transModel.entries
        for (var i = 0; i < entries.count; ++i) {
            if (bar.transModel.toolBtnList[i].txt === text)
                return entries.itemAt(i)
        }
        verify(false, text)
    }

    function clipColumn(i) {
        waitForRendering(bar.clipView)
        return bar.clipView.clipColumns.itemAt(i)
    }

    // The commands less the transform panel's leaving of the axis handles.
    function sent() {
        return harness.cmds.filter(function (c) { return c !== "move n setaxis" })
    }

    function test_eighteenButtons() {
        compare(bar.btnModel.length, 18)
        var n = 0
        for (var i = 0; i < bar.btnModel.length; ++i)
            n += findChild(bar, "tool_" + bar.btnModel[i].img.replace(".png", "")) !== null ? 1 : 0
        compare(n, 18)
        verify(!bar.btnPrint.enabled, "Print starts disabled")
    }

    function test_moveTwice() {
        click("move")
        compare(bar.curIdx, RVTools.ToolBar.Move)
        verify(bar.transModel.visible)
        compare(harness.cmds[harness.cmds.length - 1], "move x setaxis")
        harness.reset()
        click("move")
        compare(bar.curIdx, -1)
        verify(!bar.transModel.visible)
        verify(harness.cmds.indexOf("move n setaxis") >= 0, harness.cmds)
    }

    function test_rotateY45() {
        click("rotate")
        harness.reset()
        mouseClick(entry("Y").btn)
        mouseClick(entry("45").btn)
        compare(sent(), ["rotate y setaxis", "rotate y 45"])
        mouseClick(entry("o").btn)
        compare(sent()[2], "pick orient")
    }

    function test_typedAmounts() {
        click("scale")
        var field = bar.transModel.inputFiled
        tryCompare(field, "activeFocus", true)
        compare(field.text, "1.1")
        harness.reset()
        keyClick(Qt.Key_Return)
        compare(harness.cmds, ["scale a 1.1"])
        click("scale")
        click("move")
        field.forceActiveFocus()
        field.selectAll()
        keyClick(Qt.Key_2)
        keyClick(Qt.Key_Comma)
        keyClick(Qt.Key_5)
        harness.reset()
        keyClick(Qt.Key_Enter)
        compare(harness.cmds, ["move x 2.5"])
        field.text = "2.5.5"
        verify(!field.acceptableInput)
        field.text = "1234"
        verify(!field.acceptableInput)
    }

    function test_printWithoutAModel() {
        bar.btnPrint.enabled = true
        click("print")
        compare(msgDialog.texts, ["-400"])
        compare(bar.curIdx, -1)
        verify(!printEditor.visible)
        modelList.append({ "name": "a" })
        click("print")
        verify(printEditor.visible)
        compare(bar.curIdx, RVTools.ToolBar.Print)
    }

    function test_nothingReactsDuringSupportEditing() {
        click("supports_edit")
        compare(sent(), ["support"])
        compare(bar.curIdx, RVTools.ToolBar.Support)
        harness.reset()
        click("move")
        click("slice")
        click("fold")
        compare(harness.cmds, [])
        verify(!leftRect.bPackUp)
        verify(!bar.transModel.visible)
    }

    function test_commandButtons() {
        click("slice")
        click("preview")
        click("autoplace")
        click("fix")
        click("merge")
        click("undo")
        click("reset")
        click("load")
        compare(sent(), ["slice", "preview", "layout", "autonormal", "merge", "undo",
                               "resetmodel", "open entity"])
        compare(bar.curIdx, -1)
    }

    function test_foldPacksTheLeftPanel() {
        click("fold")
        verify(leftRect.bPackUp)
        compare(String(button("fold").btnIcon), "qrc:///res/image/unfold.png")
        click("fold")
        verify(!leftRect.bPackUp)
        compare(String(button("fold").btnIcon), "qrc:///res/image/fold.png")
    }

    function test_viewPanels() {
        click("view")
        mouseClick(entry("u").btn)
        click("display")
        mouseClick(entry("T").btn)
        click("flip")
        mouseClick(entry("Z").btn)
        compare(sent(), ["view u", "view transparent", "mirror z"])
    }

    function test_clipPanelReopened() {
        paramControl.box = { "xMin": 0, "xMax": 20, "yMin": -10, "yMax": 30, "zMin": 0, "zMax": 50 }
        click("clip")
        verify(bar.clipView.visible)
        verify(!harness.bShowPrompt, "the clip panel hides the log")
        var x = clipColumn(0)
        mouseClick(x.button)
        compare(harness.cmds[harness.cmds.length - 1], "clip x turn")
        compare(x.nState, 2)
        x.slider.value = 3
        compare(harness.cmds[harness.cmds.length - 1], "clip x 3.00")
        compare(findChild(bar.clipView, "clipText").text, "x: 3.00")
        click("clip")
        verify(!bar.clipView.visible)
        verify(harness.bShowPrompt)
        harness.reset()
        clickAgain("clip")
        compare(harness.cmds, ["clip X on", "clip x 10.00", "clip Y off", "clip Z off"])
        x = clipColumn(0)
        var y = clipColumn(1)
        var z = clipColumn(2)
        compare(x.slider.value, 10)
        compare(y.slider.value, 10)
        compare(z.slider.value, 25)
        compare(x.nState, 1)
        compare(y.nState, 0)
        verify(x.slider.enabled && !y.slider.enabled && !z.slider.enabled)
    }

    function test_scaleToSendsChangedFields() {
        paramControl.box = { "xMin": 0, "xMax": 20, "yMin": 0, "yMax": 10, "zMin": 0, "zMax": 5 }
        var dlg = createTemporaryObject(scaleComponent, root)
        dlg.open()
        tryCompare(dlg, "opened", true)
        var x = findChild(dlg.contentItem, "scaleTo_0")
        var z = findChild(dlg.contentItem, "scaleTo_2")
        compare(x.text, "20.00")
        x.text = "40"
        z.text = "7,5"
        dlg.acceptSizes()
        compare(harness.cmds, ["scale2 x 40", "scale2 z 7.5"])
        harness.reset()
        dlg.open()
        tryCompare(dlg, "opened", true)
        dlg.uniform = true
        findChild(dlg.contentItem, "scaleTo_1").text = "30"
        dlg.acceptSizes()
        compare(harness.cmds, ["scaleall2 y 30"])
    }

    // --- Header combos -----------------------------------------------------------

    function headerList() {
        return [
            { "key": "Model Name", "prefix": "device", "nValue": 1, "stringList": [
                { "txt": "P1", "type": 0, "sn": "1234", "img": "wifi", "color": "gainsboro" },
                { "txt": "Zeno A", "type": 1 }, { "txt": "Zeno B", "type": 1 },
                { "txt": "Refresh", "type": -1, "color": "WhiteSmoke" },
                { "txt": "Printer Manage", "type": -1, "color": "WhiteSmoke" } ] },
            { "key": "E1 Mat", "prefix": "material", "nValue": 0, "stringList": [
                { "txt": "PLA", "type": 1 }, { "txt": "ABS", "type": 1 } ] }
        ]
    }

    function test_deviceCombo() {
        paramControl.headerList = headerList()
        var header = createTemporaryObject(headerComponent, root)
        header.updateParam()
        var device = findChild(header, "header_0")
        var material = findChild(header, "header_1")
        verify(device !== null && material !== null)
        compare(device.currentIndex, 2, "nValue + the online printers")
        compare(device.width, 156)
        compare(material.width, 180)
        compare(device.prefixImg, "qrc:///res/image/device.png")
        // An online printer: the facade's current printer, Print enabled.
        device.currentIndex = 0
        device.activated(0)
        verify(paramControl.has("setCurPrinter 1234"))
        verify(mainToolBar.btnPrint.enabled)
        compare(header.curPrinterInfo.sn, "1234")
        compare(device.prefixImg, "qrc:///res/image/wifi.png")
        // A printer model: its index less the online printers; Print off and
        // an open print panel closes.
        printEditor.visible = true
        device.currentIndex = 2
        device.activated(2)
        verify(paramControl.has("setGeneralItemIntValue Model Name 1"))
        verify(!mainToolBar.btnPrint.enabled)
        compare(mainToolBar.closes, 1)
        compare(header.mainParams.mDeviceText, "Zeno B")
        // Refresh: the printer list asked for, a 5 s wait, back to the entry.
        device.currentIndex = 3
        device.activated(3)
        compare(harness.cmds, ["serv_getprinter  "])
        compare(harness.waits, ["5000|true|false|Getting list of online printers|"])
        compare(device.currentIndex, 2)
        device.currentIndex = 4
        device.activated(4)
        compare(harness.cmds[1], "print")
        compare(device.currentIndex, 2)
        // Any other combo: the chosen index.
        material.currentIndex = 1
        material.activated(1)
        verify(paramControl.has("setGeneralItemIntValue E1 Mat 1"))
        printEditor.visible = false
    }

    function test_headerDisabledWhileEditing() {
        paramControl.headerList = headerList()
        var header = createTemporaryObject(headerComponent, root)
        header.updateParam()
        var device = findChild(header, "header_0")
        verify(device.enabled)
        modelTreeView.visible = false
        verify(!device.enabled)
        modelTreeView.visible = true
        supEditor.visible = true
        verify(!device.enabled)
        supEditor.visible = false
        compare(header.getDeviceIndex("Zeno A", headerList()[0].stringList), 1)
        compare(header.getDeviceIndex("none", headerList()[0].stringList), -1)
    }

    // --- Bottom bar -------------------------------------------------------------

    function test_layerHandlesKeepTheirGap() {
        var bottom = createTemporaryObject(bottomComponent, root)
        var slider = bottom.layerSlider
        bottom.setLayerRange(0, 40, 0, 100)
        var gap = slider.blockSpace
        verify(gap >= 1)
        // The first handle dragged onto the second pushes it along.
        slider.visible = true
        waitForRendering(slider)
        slider.moveFirst(slider.second.value, true)
        compare(slider.second.value - slider.first.value, gap)
        verify(paramControl.calls[paramControl.calls.length - 1].indexOf("setLayerRange") === 0)
        // The first never passes to less the gap.
        slider.moveFirst(slider.to + 10, true)
        compare(slider.first.value, slider.to - gap)
        compare(slider.second.value, slider.to)
        // The second handle pushed down pushes the first.
        slider.moveSecond(slider.from, true)
        compare(slider.second.value, slider.from + gap)
        compare(slider.first.value, slider.from)
        paramControl.clearCalls()
        slider.forceActiveFocus()
        keyClick(Qt.Key_Right)
        compare(slider.first.value, 1)
        compare(slider.second.value, 1 + gap)
        keyClick(Qt.Key_Up)
        compare(slider.second.value, 2 + gap)
        compare(paramControl.calls[1], "setLayerRange 2 3")
    }

    function test_commandLine() {
        var bottom = createTemporaryObject(bottomComponent, root)
        var line = findChild(bottom, "cmdLine")
        compare(line.count, 4)
        line.forceActiveFocus()
        keyClick(Qt.Key_V)
        keyClick(Qt.Key_I)
        keyClick(Qt.Key_E)
        keyClick(Qt.Key_W)
        keyClick(Qt.Key_Space)
        keyClick(Qt.Key_A)
        keyClick(Qt.Key_Return)
        compare(harness.cmds, ["view a"])
        compare(line.editText, "")
        mouseClick(findChild(bottom, "btnModel").contentItem)
        mouseClick(findChild(bottom, "btnLayer").contentItem)
        compare(harness.cmds, ["view a", "view 3d t", "view 2d t"])
    }

    // --- RVTools -----------------------------------------------------------------

    function test_tools() {
        var t = createTemporaryObject(toolsComponent, test)
        compare(t.version2Number("3.1.2"), 31.2)
        compare(t.compareVersions("3.1.10", "3.1.2"), 1)
        compare(t.compareVersions("3.1.2", "3.1.20"), -1)
        compare(t.compareVersions("3.1", "3.1.0"), 0)
        compare(t.parseNumber("2,5"), 2.5)
        compare(t.parseNumber(" -1.25 "), -1.25)
        verify(isNaN(t.parseNumber("1e3")))
        verify(isNaN(t.parseNumber("")))
        verify(isNaN(t.parseNumber("2,5,1")))
        var a = { "x": [1, { "y": 2 }] }
        var b = t.copy(a)
        b.x[1].y = 3
        compare(a.x[1].y, 2)
        verify(t.isJsonString("{\"a\": 1}"))
        verify(!t.isJsonString("12"))
        verify(!t.isJsonString("{"))
        compare(t.getPrinterImage(10110), "qrc:///res/image/printer/10110.png")
        compare(t.getPrinterImage(10001), "ERROR")
        compare(RVTools.ToolBar.Fold, 18)
        compare(RVTools.OperationType.Reset, 13)
        compare(RVTools.ColorType.Color_RaftSup, 19)
        compare(RVTools.SubModelCtrType.TopTableEdit, 3)
    }

    function test_openLink_data() {
        return [
            { tag: "http", url: "http://example.invalid/a", sent: true },
            { tag: "https", url: "https://example.invalid/a?b=c", sent: true },
            { tag: "file", url: "file:///x.desktop", sent: false },
            { tag: "javascript", url: "javascript:x", sent: false },
            { tag: "custom", url: "x-app://x", sent: false },
            { tag: "empty", url: "", sent: false },
            { tag: "no host", url: "http:///x", sent: false }
        ]
    }

    function test_openLink(data) {
        urlSink.clear()
        var t = createTemporaryObject(toolsComponent, test)
        compare(t.openLink(data.url), data.sent)
        compare(urlSink.urls.length, data.sent ? 1 : 0)
        if (data.sent)
            compare(urlSink.urls[0], data.url)
    }
}
}
