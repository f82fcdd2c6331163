import QtQuick 2.6
import QtQuick.Controls 2.5
import QtTest 1.2

// The main window on the fakes: its log, recent files, drops, waits, UI
// commands, menus and the tool bar's commands.
TestCase {
    id: test
    name: "Main"
    when: windowShown

    property var win: null
    property var cmds: []
    property var queued: []
    property var transmitted: []

    function record(cmd) { var l = cmds.slice(); l.push(cmd); cmds = l }
    function recordQueued(cmd) { var l = queued.slice(); l.push(cmd); queued = l }
    function recordTransmitted(cmd) { var l = transmitted.slice(); l.push(cmd); transmitted = l }

    function init() {
        paramControl.clearCalls()
        paramControl.editMode = 0
        paramControl.headerList = []
        paramControl.printers = []
        modelTree.rows = []
        var component = Qt.createComponent("qrc:///src/main.qml")
        compare(component.status, Component.Ready, component.errorString())
        win = component.createObject(null)
        verify(win !== null)
        win.appConfig.maxPromptLine = 6
        win.appConfig.recentFilePath = "Null"
        win.appConfig.bAutoPlace = 1
        win.appConfig.nLangId = 0
        win.processCmd.connect(record)
        win.processQueuedCmd.connect(recordQueued)
        win.transmitCmd.connect(recordTransmitted)
        tryCompare(win, "visible", true)
        waitForRendering(win.contentItem)
        cmds = []
        queued = []
        transmitted = []
    }

    function cleanup() {
        win.close()
        win.destroy()
        win = null
        wait(20)
    }

    function child(name) {
        var item = findChild(win, name)
        verify(item !== null, "no " + name)
        return item
    }

    function logLines() {
        return win.promptList
    }

    // --- The operate log ----------------------------------------------------

    function test_logKeepsTheLastLines() {
        for (var i = 1; i <= 7; ++i)
            win.receivePrompt("line " + i, 0)
        compare(logLines().length, 6)
        compare(logLines()[0], "line 2")
        compare(logLines()[5], "line 7")
    }

    function test_hideThenMorePrompt() {
        win.receivePrompt("a", 0)
        win.uiCmd("hideprompt")
        compare(win.appConfig.maxPromptLine, 0)
        verify(!child("promptArea").visible)
        win.receivePrompt("b", 0)
        compare(logLines().length, 0)
        win.uiCmd("moreprompt")
        for (var i = 0; i < 15; ++i)
            win.receivePrompt("n" + i, 0)
        compare(logLines().length, 12)
        compare(logLines()[11], "n14")
        verify(child("promptArea").visible)
        win.uiCmd("lessprompt")
        compare(win.appConfig.maxPromptLine, 6)
    }

    function test_levelsOfPrompts() {
        win.receivePrompt("clear", 0)
        compare(logLines(), ["    Operate log:                                "])
        win.receivePrompt("debug only", 1)
        compare(logLines().length, 1)
        win.receivePrompt("note", 2)
        compare(logLines()[1], " <b>\u24d8  note</b>")
        var msg = child("msgDialog")
        verify(!msg.visible)
        win.receivePrompt("warn", 3)
        tryCompare(msg, "visible", true)
        compare(msg.text, "warn")
        msg.close()
    }

    function test_markupInAPromptStaysText() {
        var text = "<img src=\"http://127.0.0.1:9/x.png\"> & <b>x</b>"
        win.receivePrompt(text, 2)
        var line = logLines()[logLines().length - 1]
        compare(line, " <b>\u24d8  &lt;img src=\"http://127.0.0.1:9/x.png\"&gt; &amp; &lt;b&gt;x&lt;/b&gt;</b>")
        win.receivePrompt(text, 3)
        var msg = child("msgDialog")
        tryCompare(msg, "visible", true)
        compare(msg.text, text)
        msg.close()
    }

    function test_longMessageScrollsAndOkStays() {
        var text = ""
        for (var i = 0; i < 200; ++i)
            text += "word" + i + " "
        win.receivePrompt(text, 3)
        var msg = child("msgDialog")
        tryCompare(msg, "opened", true)
        verify(msg.height <= win.height)
        var ok = child("msgOk")
        var p = ok.mapToItem(win.contentItem, 0, 0)
        verify(p.y + ok.height <= win.height, "Ok is on screen")
        mouseClick(ok)
        tryCompare(msg, "visible", false)
    }

    // --- Recent files, drops, document start ---------------------------------

    function test_recentFiles() {
        var menu = child("menuTopLeft")
        compare(menu.recentFileMenuData.length, 0, "\"Null\" lists nothing")
        win.add2RecentFiles("/m/a.stl")
        win.add2RecentFiles("/m/b.stl")
        win.add2RecentFiles("/m/a.stl")
        var list = win.appConfig.recentFilePath.split("*")
        compare(list[0], "/m/a.stl")
        compare(list.filter(function (p) { return p === "/m/a.stl" }).length, 1)
        for (var i = 0; i < 10; ++i)
            win.add2RecentFiles("/m/f" + i + ".stl")
        list = win.appConfig.recentFilePath.split("*")
        compare(list.length, 10)
        compare(list[0], "/m/f9.stl")
        verify(list.indexOf("/m/b.stl") < 0, "the oldest went")
        var shown = menu.recentFileMenuData
        verify(shown.length >= 9)
        compare(shown[0].name, "1: f9.stl")
        menu.openRecent(shown[0].path)
        compare(cmds, ["open entity /m/f9.stl"])
        compare(transmitted, ["layout"])
    }

    function test_dropOpensEachFileThenPlaces() {
        win.dropUrls(["file:///m/a.stl", "file:///m/b.stl", "file:///m/c.stl"])
        compare(cmds, ["open entity file:///m/a.stl", "open entity file:///m/b.stl",
                       "open entity file:///m/c.stl"])
        compare(queued, ["layout mesh"])
    }

    function test_documentStart() {
        win.appConfig.bOnlineMode = 0
        win.appConfig.bAuotLoad = 1
        win.appConfig.recentFilePath = "/m/last.stl*/m/x.stl"
        win.docStarted("")
        compare(cmds, ["open entity /m/last.stl"])
        compare(queued, ["layout", "view a"])
        var sent = paramControl.calls.filter(function (c) { return c.indexOf("setLayerPrevMode") === 0 })
        compare(sent.length, 1)
        var config = JSON.parse(sent[0].substring("setLayerPrevMode ".length))
        compare(Object.keys(config)[0], "geomode")
        compare(config.pathcolor_0, "#FF4522")
        win.appConfig.bOnlineMode = 1
        cmds = []
        win.docStarted("")
        compare(cmds[0], "print")
    }

    // --- Waits ---------------------------------------------------------------

    function test_waitWithStopOutlivesItsTimeAndClosesOnMinusOne() {
        var wait = child("waitDlg")
        win.waitOperate(200, false, true, "Slicing model", "cancel")
        tryCompare(wait, "opened", true)
        verify(child("waitStop").visible)
        test.wait(600)
        verify(wait.visible, "a wait with a stop command lasts as long as its work")
        compare(child("waitBar").value, 42)
        win.waitOperate(-1, false, false, "", "")
        tryCompare(wait, "visible", false)
        compare(cmds, [])
    }

    function test_stopSendsOnceAndCloses() {
        var wait = child("waitDlg")
        win.waitOperate(300000, false, true, "Slicing model", "cancel")
        tryCompare(wait, "opened", true)
        var stop = child("waitStop")
        mouseClick(stop)
        mouseClick(stop)
        compare(cmds, ["cancel"])
        tryCompare(wait, "visible", false)
    }

    function test_waitWithoutStopClosesAtItsTime() {
        var wait = child("waitDlg")
        win.waitOperate(200, true, false, "", "")
        tryCompare(wait, "opened", true)
        verify(!child("waitStop").visible)
        verify(!child("waitBar").visible)
        tryCompare(wait, "visible", false, 2000)
    }

    // --- UI commands -----------------------------------------------------------

    function test_uiCommands() {
        win.appConfig.teskPath = "/x/Tesk"
        win.uiCmd("tesk reset")
        compare(win.appConfig.teskPath, "")
        win.uiCmd("setmachine")
        compare(queued, ["machine"])
        win.uiCmd("config_ok")
        verify(paramControl.has("configOperate 10"))
        win.uiCmd("config_default")
        verify(paramControl.has("configOperate 12"))
        win.uiCmd("config_cancel")
        verify(paramControl.has("configOperate 11"))
        win.uiCmd("config_apply")
        verify(paramControl.has("configOperate 13"))
        verify(paramControl.has("getParamList -1  0 false"))
        win.uiCmd("sup initialized")
        verify(child("supEditor").visible)
        compare(supModifier.calls[supModifier.calls.length - 1], "filter initset")
        win.uiCmd("close sup edit")
        verify(!child("supEditor").visible)
        win.uiCmd("unknown words")
        win.uiCmd("serv_print")
    }

    function test_modelTreeUpdateFollowsTheList() {
        modelTree.rows = [{ "entityID": 1001, "name": "a" }, { "entityID": 1002, "name": "b" }]
        win.uiCmd("modeltree update")
        var list = child("modelList")
        compare(list.count, 2)
        compare(list.get(1).name, "b")
        modelTree.rows = [{ "entityID": 1002, "name": "b" }]
        win.uiCmd("modeltree update")
        compare(list.count, 1)
        compare(list.get(0).entityID, 1002)
    }

    function test_printerListUpdate() {
        paramControl.printers = [{ "sn": "1234", "name": "P1" }]
        win.uiCmd("serv_getprinter")
        compare(child("printerList").count, 1)
    }

    function test_subcfgOpensTheRangeDialog() {
        win.uiCmd("subcfg 1001 2 -1 21 5 10")
        var dlg = child("modelTreeView").rangeDlg
        compare(dlg.nEntityID, 1001)
        compare(dlg.nSubID, 2)
        compare(dlg.fromZ, -1)
        compare(dlg.toZ, 21)
        compare(dlg.lowerZ, 5)
        compare(dlg.upperZ, 10)
        compare(dlg.title, "Set config range - ID :2")
        tryCompare(dlg, "opened", true)
        dlg.close()
    }

    function test_cmdListFillsTheCommandLine() {
        win.cmdList("open;save;slice")
        var line = child("cmdLine")
        compare(line.count, 3)
        compare(line.editText, "")
    }

    function test_setLayerPosGivesTheGap() {
        var slider = win.layerSlider
        win.setLayerPos(0, 100, 0, 300)
        var space = Math.floor(300 / 50 * 1000 / slider.width + 1)
        compare(slider.blockSpace, space)
        compare(slider.from, 0)
        compare(slider.to, 300 + space)
        compare(slider.first.value, 0)
        compare(slider.second.value, 100 + space)
    }

    function test_rightClickMenus() {
        var menus = child("contentMenu")
        win.rightClick(100, 100, 100, 100, 0)
        tryCompare(menus.menu2, "opened", true)
        menus.menu2.close()
        tryCompare(menus.menu2, "visible", false)
        paramControl.editMode = 1
        win.rightClick(100, 100, 100, 100, 0)
        tryCompare(menus.menuSup, "opened", true)
        menus.menuSup.close()
        tryCompare(menus.menuSup, "visible", false)
        win.rightClick(100, 100, 100, 100, Qt.ShiftModifier)
        wait(50)
        verify(!menus.menu2.visible && !menus.menuSup.visible)
        win.rightClick(100, 100, 103, 100, 0)
        wait(50)
        verify(!menus.menu2.visible && !menus.menuSup.visible, "a drag opens nothing")
    }

    function test_modelMenuCopy() {
        var menus = child("contentMenu")
        var copy = child("copyMenu")
        compare(menus.menu2.itemAt(4).subMenu, copy, "Copy follows the first four entries")
        compare(copy.count, 12)
        copy.itemAt(2).triggered()
        compare(cmds, ["copy 3"])
        menus.menu2.itemAt(5).triggered()
        compare(cmds[1], "undo")
    }

    // --- Input, sub-views, support lists ----------------------------------------

    function test_keysAndMouseGoToTheCore() {
        var keys = []
        var mice = []
        win.keyPressed.connect(function (key, modifiers) { keys.push(key + " " + modifiers) })
        win.mousePressed.connect(function (x, y, b) { mice.push("press " + x + " " + y + " " + b) })
        win.mouseRelease.connect(function (x, y, b) { mice.push("release " + x + " " + y + " " + b) })
        win.mouseMove.connect(function (x, y) { mice.push("move " + x + " " + y) })
        win.mouseWheel.connect(function (x, y) { mice.push("wheel " + x + " " + y) })
        // Keys go to the active window.
        win.requestActivate()
        tryCompare(win, "active", true)
        var view = child("GL Painter")
        view.forceActiveFocus()
        keyClick(Qt.Key_Z, Qt.ControlModifier)
        compare(cmds, ["undo"])
        keyClick(Qt.Key_A)
        compare(keys[keys.length - 1], Qt.Key_A + " 0")
        verify(keys.filter(function (k) { return k.indexOf(Qt.Key_Z + " ") === 0 }).length === 0,
               "Ctrl+Z is the undo, not a key for the core")
        var area = child("viewMouse")
        mousePress(area, 900, 400, Qt.LeftButton)
        mouseMove(area, 901, 400)
        mouseMove(area, 903, 400)
        mouseRelease(area, 903, 400, Qt.LeftButton)
        mouseWheel(area, 900, 400, 0, 120)
        compare(mice[0], "press 900 400 " + Qt.LeftButton)
        verify(mice.indexOf("move 903 400") > 0, mice)
        verify(mice.indexOf("move 901 400") < 0, "a pixel is no move")
        verify(mice.indexOf("release 903 400 " + Qt.LeftButton) > 0, mice)
        compare(mice[mice.length - 1], "wheel 0 120")
    }

    function test_openSubViewTogglesOneView() {
        var views = win.mainSubViews
        compare(views.length, 4)
        win.openSubView(views[1])
        verify(views[1].visible)
        compare(views[1].z, 99)
        win.openSubView(views[2])
        verify(!views[1].visible && views[2].visible)
        compare(views[1].z, -1)
        win.openSubView(views[2])
        verify(!views[2].visible)
        compare(views[2].z, -1)
    }

    function test_delayRunsOnce() {
        var n = 0
        win.delay(50, function () { ++n })
        tryCompare(child("timer"), "running", false)
        wait(100)
        compare(n, 1)
        win.delay(10, function () { n += 10 })
        wait(100)
        compare(n, 11, "the first callback was disconnected")
    }

    function test_supportListsFollowTheEditor() {
        supModifier.curList = [{ "s_id": 1 }, { "s_id": 2 }, { "s_id": 3 }]
        supModifier.filterList = [{ "s_id": 2 }]
        supModifier.total = 7
        win.updateCurSupList()
        var editor = win.supEditor
        compare(editor.nCurSup, 3)
        compare(editor.nTotalSup, 7)
        compare(editor.supListModel.count, 3)
        win.updateFilterSupList()
        compare(editor.supFilterList.length, 1)
        var filter = child("supFilterDlg")
        compare(filter.nCurSel, 3)
        compare(filter.nCurFilter, 1)
        win.curSupIdxChanged(2)
        compare(editor.supListView.currentIndex, 2)
        win.uiCmd("sup filter")
        tryCompare(filter, "opened", true)
        filter.close()
        supModifier.curList = []
        win.updateCurSupList()
        win.uiCmd("sup filter")
        wait(50)
        tryCompare(filter, "visible", false)
    }

    function test_generalConfigurations() {
        paramControl.genConfigList = [{ "name": "default" }, { "name": "mine" }]
        paramControl.genConfigKey = "mine"
        win.uiCmd("config_update")
        compare(child("configListModel").count, 2)
        compare(win.appConfig.curGeneralConfig, "mine")
        paramControl.genConfigKey = "default"
    }

    // --- The file menu ------------------------------------------------------------

    // An entry's own action, else the entry.
    function trigger(menu, i) {
        var item = menu.itemAt(i)
        if (item.action)
            item.action.trigger()
        else
            item.triggered()
    }

    function test_fileMenuEntries() {
        var menu = child("fileMenu")
        var titles = []
        for (var i = 0; i < menu.count; ++i) {
            var item = menu.itemAt(i)
            titles.push(item.text === undefined ? "-" : item.text)
        }
        compare(titles.slice(0, 9), ["Open", "Save", "Open Project", "Save Project", "Online Mode",
                                     "Auto Place", "Auto Load", "Uint: inch", "Options"])
        compare(titles.slice(menu.count - 6), ["Clear", "-", "Calibrate Model", "Check Update",
                                               "Reset", "Exit"])
        verify(!menu.itemAt(menu.count - 2).enabled, "Reset stays disabled")
        for (i = 0; i < 4; ++i)
            trigger(menu, i)
        compare(cmds, ["open entity", "save", "open project", "save project"])
        win.appConfig.bOnlineMode = 1
        trigger(menu, 4)
        compare(win.appConfig.bOnlineMode, 0)
        trigger(menu, 5)
        compare(win.appConfig.bAutoPlace, 0)
        var autoLoad = win.appConfig.bAuotLoad
        trigger(menu, 6)
        compare(win.appConfig.bAuotLoad, autoLoad ? 0 : 1)
        trigger(menu, 7)
        compare(win.appConfig.unit, "inch")
        verify(paramControl.has("setUnit inch"))
        trigger(menu, 7)
        compare(win.appConfig.unit, "mm")
        trigger(menu, menu.count - 4)
        compare(queued, ["delall", "loadcali"])
        compare(transmitted, ["layout"])
        win.webController.calls = []
        trigger(menu, menu.count - 3)
        compare(win.webController.calls, ["checkUpdate "])
        // The recent files stand between the two separators; "Clear" empties
        // them.
        win.add2RecentFiles("/m/a.stl")
        win.add2RecentFiles("/m/b.stl")
        compare(menu.itemAt(10).text, "1: b.stl")
        compare(menu.itemAt(11).text, "2: a.stl")
        trigger(menu, 12)
        compare(win.appConfig.recentFilePath, "")
        compare(child("menuTopLeft").recentFileMenuData.length, 0)
    }

    function test_startCallsTheFacade() {
        // At completion: the unit, the update check with the skipped version.
        verify(win.webController.calls.indexOf("checkUpdate 3.1.2") >= 0, win.webController.calls)
        compare(child("modelList").count, 0, "the placeholder row is gone")
    }

    // --- Options ---------------------------------------------------------------

    function test_optionsLanguage() {
        var dlg = child("optionsDlg")
        win.appConfig.nLangId = 2
        dlg.open()
        tryCompare(dlg, "opened", true)
        compare(dlg.langCombo.currentIndex, 0)
        compare(win.appConfig.nLangId, 0)
        dlg.langCombo.currentIndex = 3
        dlg.acceptChoice()
        compare(win.appConfig.nLangId, 5)
        var msg = child("msgDialog")
        tryCompare(msg, "visible", true)
        compare(msg.text, "Please restart the app to apply this setting")
        msg.close()
        tryCompare(dlg, "visible", false)
    }

    function test_closingStoresTheLanguage() {
        win.appConfig.nLangId = 6
        win.close()
        verify(paramControl.has("setLangIdx 6"))
        verify(paramControl.has("saveGeneralConfig"))
    }

    // --- File dialogs -----------------------------------------------------------

    function test_fileDialogAccepts() {
        var dialogs = child("dialogs")
        dialogs.acceptOpen(["file:///m/a.stl", "file:///m/b.stl"], "entity")
        compare(cmds, ["open entity file:///m/a.stl", "open entity file:///m/b.stl"])
        compare(queued, ["layout mesh"])
        compare(win.appConfig.curFileFolder, "file:///m")
        dialogs.acceptOpen(["file:///m/aux.tsk"], "auxi")
        compare(cmds[2], "open auxi file:///m/aux.tsk")
        compare(win.appConfig.auxiPath, "file:///m/aux.tsk")
        verify(paramControl.has("setAuxiPath file:///m/aux.tsk"))
        win.appConfig.curFileFolder = "file:///keep"
        dialogs.acceptOpen(["file:///opt/Tesk"], "teskapp")
        compare(win.appConfig.teskPath, "file:///opt/Tesk")
        compare(cmds[3], "tesk")
        compare(win.appConfig.curFileFolder, "file:///keep", "choosing the companion keeps the folder")
        dialogs.acceptSave("file:///m/out.tsk", "task")
        compare(cmds[4], "save task file:///m/out.tsk")
    }

    function test_openWithFilterTakesTheFilters() {
        var dialogs = child("dialogs")
        win.appConfig.curFileFolder = "/"
        win.openWithFilter("a(*.a);;b(*.b)", "submodel")
        compare(dialogs.openDlg.nameFilters, ["a(*.a)", "b(*.b)"])
        compare(dialogs.openDlg.fileType, "submodel")
        verify(String(dialogs.openDlg.folder).length > 3, "the desktop or Home")
        dialogs.openDlg.close()
    }
}
