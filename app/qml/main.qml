import QtQuick 2.6
import QtQuick.Window 2.2
import QtQuick.Controls 2.5
import QtQuick.Controls.Material 2.0
import QtQuick.Layouts 1.3
import QtQuick.Dialogs 1.1
import QtQml 2.2
import Qt.labs.settings 1.0
import GLRenderQML 1.0
import ParamControl 1.0
import TreeModel 1.0

// The studio's main window: every panel, the signals through which the core
// and the interface talk, the operate log, the dialogs and the user's
// settings. Every user action ends as a command line to the core or as a
// call of the settings facade.
Window {
    id: mainWnd
    objectName: "Main QML Window"
    title: Qt.application.name + " " + Qt.application.version
    width: 1024
    height: 720
    visible: true

    property color bodyColor: "#7fffffff"
    property color clearColor: "transparent"
    property color tempColor: "lightsteelblue"
    property var promptList: [" App start! "]
    property var mainSubViews: []
    property bool bShowPrompt: true

    property alias appConfig: appConfig
    property alias webController: mainAccount.webController
    property alias layerSlider: winBottom.layerSlider
    property alias supEditor: supEditor
    property alias printEditor: printEditor

    signal openWithFilter(string filter, string fileType)
    signal saveWithFilter(string filter, string fileType)
    signal cmdList(string text)
    signal docStarted(string param)
    signal keyPressed(int key, int modifiers)
    signal processCmd(string cmd)
    signal processQueuedCmd(string cmd)
    signal transmitCmd(string cmd)
    signal mousePressed(real x, real y, int button, int buttons, int modifiers)
    signal mouseMove(real x, real y, int button, int buttons, int modifiers)
    signal mouseRelease(real x, real y, int button, int buttons, int modifiers)
    signal mouseWheel(int x, int y, int modifiers)
    signal setLayerPos(int layer1, int layer2, int layerBottom, int layerTop)
    signal layerPos(int left, int right, int space)
    signal receivePrompt(string text, int nType)
    signal uiCmd(string cmd)
    signal add2RecentFiles(string path)
    signal updateCurSupList()
    signal updateFilterSupList()
    signal curSupIdxChanged(int idx)
    signal waitOperate(int maxTime, bool bWaitIdle, bool bProgress, string prompt, string stopCmd)

    // Every shown text passes through the translation table.
    function trans(text) {
        return text === "" ? "" : paramControl.trans_QStr(text)
    }

    // Makes the list model equal to the list with the fewest model changes.
    function updateList(model, list) {
        var n = list.length
        var i
        if (model.count <= n) {
            for (i = 0; i < model.count; ++i)
                model.set(i, list[i])
            for (i = model.count; i < n; ++i)
                model.append(list[i])
        } else {
            for (i = 0; i < n; ++i)
                model.set(i, list[i])
            model.remove(n, model.count - n)
        }
    }

    function updateModelTree() {
        updateList(modelList, modelTree.getModelList())
    }

    function updateParamTree() {
        var section = -1
        var tab = ""
        if (paramTreeView.nPrior > 0 && !paramTreeView.bShowAll) {
            var entry = paramTreeView.sectList[paramTreeView.nSection]
            section = entry.section
            tab = entry.tab
        }
        updateList(genParamList, paramControl.getParamList(section, tab, paramTreeView.nPrior,
                                                           paramTreeView.bOnlyModified))
        paramTreeView.model = genParamList
        topBar.headerParam.updateParam()
    }

    function updateGenConfigList() {
        updateList(configListModel, paramControl.getGenConfigList())
        appConfig.curGeneralConfig = paramControl.getCurGenConfigKey()
        topBar.headerParam.updateParam()
    }

    function recentFiles() {
        return appConfig.recentFilePath.split("*")
    }

    function addRecentFile(path) {
        var list = recentFiles()
        var known = list.indexOf(path)
        if (known >= 0)
            list.splice(known, 1)
        list.unshift(path)
        if (list.length > 10)
            list = list.slice(0, 10)
        appConfig.recentFilePath = list.join("*")
        menuTopLeft.updateRecentFile()
    }

    function openSubView(view) {
        for (var i = 0; i < mainSubViews.length; ++i) {
            var v = mainSubViews[i]
            if (v === view) {
                v.focus = !v.focus
                v.visible = !v.visible
                v.z = v.z === 99 ? -1 : 99
            } else {
                v.focus = false
                v.visible = false
                v.z = -1
            }
        }
    }

    function delay(ms, callback) {
        var run = function () {
            timer.triggered.disconnect(run)
            callback()
        }
        timer.interval = ms
        timer.triggered.connect(run)
        timer.start()
    }

    // A log line shown as styled text: the core's text is escaped first, so
    // only our own bold markup is laid out.
    function escapeMarkup(text) {
        return String(text).replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")
    }

    // The preview colour settings as the renderer reads them.
    function sendLayerPrevMode() {
        paramControl.setLayerPrevMode(JSON.stringify(layerColors.getSettingConfig()))
    }

    ListModel { id: printerList; objectName: "printerList" }
    ModelList { id: modelList; objectName: "modelList" }
    ListModel { id: genParamList; objectName: "genParamList" }
    ListModel { id: configListModel; objectName: "configListModel" }
    Timer { id: timer; objectName: "timer"; repeat: false }

    AppConfig { id: appConfig }
    Settings {
        property alias width: mainWnd.width
        property alias height: mainWnd.height
    }

    GLPainter {
        id: glPainter
        objectName: "GL Painter"
        anchors.fill: parent
        focus: true
        Keys.onPressed: {
            if (event.key === Qt.Key_Z && (event.modifiers & Qt.ControlModifier))
                mainWnd.processCmd("undo")
            else
                mainWnd.keyPressed(event.key, event.modifiers)
        }
    }

    DropArea {
        id: dropArea
        objectName: "dropArea"
        anchors.fill: parent
        onDropped: {
            if (!drop.hasUrls)
                return
            mainWnd.dropUrls(drop.urls)
            drop.accept()
        }
    }

    function dropUrls(urls) {
        for (var i = 0; i < urls.length; ++i)
            processCmd("open entity " + urls[i])
        if (appConfig.bAutoPlace)
            processQueuedCmd("layout mesh")
    }

    MouseArea {
        id: viewMouse
        objectName: "viewMouse"
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        hoverEnabled: true
        property real lastX: 0
        property real lastY: 0
        property real pressX: 0
        property real pressY: 0
        onPressed: {
            lastX = mouse.x
            lastY = mouse.y
            pressX = mouse.x
            pressY = mouse.y
            mainWnd.mousePressed(mouse.x, mouse.y, mouse.button, mouse.buttons, mouse.modifiers)
        }
        onReleased: {
            mainWnd.mouseRelease(mouse.x, mouse.y, mouse.button, mouse.buttons, mouse.modifiers)
            if (mouse.button === Qt.RightButton)
                mainWnd.rightClick(mouse.x, mouse.y, pressX, pressY, mouse.modifiers)
        }
        onClicked: glPainter.forceActiveFocus()
        onPositionChanged: {
            if (Math.abs(mouse.x - lastX) > 1 || Math.abs(mouse.y - lastY) > 1) {
                lastX = mouse.x
                lastY = mouse.y
                mainWnd.mouseMove(mouse.x, mouse.y, Qt.NoButton, mouse.buttons, mouse.modifiers)
            }
        }
        onWheel: mainWnd.mouseWheel(wheel.angleDelta.x, wheel.angleDelta.y, wheel.modifiers)
    }

    // A right click that did not drag opens the menu of the current mode.
    function rightClick(x, y, fromX, fromY, modifiers) {
        glPainter.forceActiveFocus()
        if (Math.abs(x - fromX) + Math.abs(y - fromY) >= 0.1)
            return
        if (modifiers & Qt.ShiftModifier)
            return
        if (paramControl.editMode === 1)
            contentMenu.menuSup.popup()
        else
            contentMenu.menu2.popup()
    }

    FileMenu {
        id: menuTopLeft
        objectName: "menuTopLeft"
        x: 0
        y: 0
        height: topBar.height
        z: 2
    }

    WinTop {
        id: topBar
        objectName: "topBar"
        anchors.left: menuTopLeft.right
        anchors.right: parent.right
        y: 0
        height: 40
        z: 2
    }

    Rectangle {
        id: leftRect
        objectName: "leftRect"
        property bool bPackUp: false
        x: 0
        anchors.top: topBar.bottom
        anchors.bottom: winBottom.top
        width: (bPackUp || supEditor.visible) ? 5 : 300
        color: mainWnd.bodyColor
        clip: true
        ModelTree {
            id: modelTreeView
            objectName: "modelTreeView"
            anchors.fill: parent
        }
        ParamTree {
            id: paramTreeView
            objectName: "paramTreeView"
            anchors.fill: parent
            visible: !modelTreeView.visible
        }
    }

    Item {
        id: modelCtrRect
        objectName: "modelCtrRect"
        anchors.left: leftRect.right
        anchors.top: topBar.bottom
        anchors.bottom: winBottom.top
        width: mainToolBar.barWidth
        z: 1
        MainToolBar {
            id: mainToolBar
            objectName: "mainToolBar"
            anchors.fill: parent
        }
    }

    LayerColors {
        id: layerColors
        objectName: "layerColors"
        visible: paramControl.show2D !== 0
        anchors.top: topBar.bottom
        anchors.topMargin: 10
        anchors.right: parent.right
        anchors.rightMargin: 10
    }

    WinBottom {
        id: winBottom
        objectName: "winBottom"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        z: 2
    }

    // The operate log.
    Rectangle {
        id: promptArea
        objectName: "promptArea"
        anchors.left: modelCtrRect.right
        anchors.top: topBar.bottom
        anchors.margins: 20
        visible: mainWnd.bShowPrompt && appConfig.maxPromptLine > 0
        width: promptColumn.width + 20
        height: promptColumn.height + 20
        radius: 5
        border.width: 1
        border.color: "darkgrey"
        color: mainWnd.bodyColor
        Column {
            id: promptColumn
            objectName: "promptColumn"
            x: 10
            y: 10
            Repeater {
                model: mainWnd.promptList
                Text {
                    text: modelData
                    font.pixelSize: 12
                    textFormat: Text.StyledText
                    wrapMode: Text.NoWrap
                    elide: Text.ElideMiddle
                    width: Math.min(implicitWidth, mainWnd.width * 0.4)
                }
            }
        }
    }

    MainAccount { id: mainAccount; objectName: "mainAccount" }
    MainBanner { id: mainBanner; objectName: "mainBanner"; z: 999 }
    MainHelp { id: mainHelp; objectName: "mainHelp" }
    MainFeedback { id: mainFeedback; objectName: "mainFeedback" }

    HVFileDialogs { id: dialogs; objectName: "dialogs" }

    PrinterModelEditor {
        id: printEditor
        objectName: "printEditor"
        visible: false
        anchors.left: modelCtrRect.right
        anchors.top: topBar.bottom
    }
    SupportEditor {
        id: supEditor
        objectName: "supEditor"
        visible: false
        anchors.left: parent.left
        anchors.top: topBar.bottom
        anchors.bottom: winBottom.top
    }
    SupportFilter { id: supFilterDlg; objectName: "supFilterDlg" }

    ContentMenu { id: contentMenu; objectName: "contentMenu" }

    OptionsDlg { id: optionsDlg; objectName: "optionsDlg" }
    ParamInputDlg { id: paramInputDlg; objectName: "paramInputDlg" }
    RangeDlg { id: rangeDlg; objectName: "rangeDlg" }
    ParamCopyItemDlg { id: paramCopyDlg; objectName: "paramCopyDlg" }
    ParamTxtDlg { id: paramTxtDlg; objectName: "paramTxtDlg" }
    MsgDialog { id: msgDialog; objectName: "msgDialog" }
    ColorDialog {
        id: colorDlg
        objectName: "colorDlg"
        property int entityID: -1
        property int nType: 0
        property string alphaColor: "8c"
        title: ""
        color: "#AAAAAA"
        onAccepted: mainWnd.acceptColor(String(color))
    }
    AddBaseModelDlg { id: baseModelDlg; objectName: "baseModelDlg" }
    ScaleToDlg { id: scaleToDlg; objectName: "scaleToDlg" }
    ConfigManageDlg { id: configDlg; objectName: "configDlg" }
    WaitDialog { id: waitDlg; objectName: "waitDlg" }
    AppUpdateView { id: appUpdateView; objectName: "appUpdateView" }

    RVTools { id: tools }

    Rectangle {
        id: busyOverlay
        objectName: "busyOverlay"
        anchors.left: modelCtrRect.right
        anchors.right: parent.right
        anchors.top: topBar.bottom
        anchors.bottom: winBottom.top
        color: Qt.rgba(176 / 255, 196 / 255, 222 / 255, 1)
        opacity: 0.9
        visible: false
        z: 0
        function open() {
            visible = true
            z = 99
        }
        function close() {
            visible = false
            z = 0
        }
        BusyIndicator {
            anchors.centerIn: parent
            running: busyOverlay.visible
        }
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
        }
    }

    // The colour dialog's choice: "#" + the alpha + the six hex digits.
    function acceptColor(chosen) {
        var text = "#" + colorDlg.alphaColor + String(chosen).replace("#", "").slice(-6)
        if (colorDlg.nType === 0)
            paramControl.setEntityColor(colorDlg.entityID, text)
        else if (colorDlg.nType === 2)
            layerColors.formatParameters("extrudercolor_" + colorDlg.entityID, text)
        else
            layerColors.formatParameters("pathcolor_" + colorDlg.entityID, text)
    }

    onUiCmd: {
        switch (cmd) {
        case "tesk reset":
            appConfig.teskPath = ""
            return
        case "close sup edit":
            supEditor.visible = false
            mainToolBar.curIdx = -1
            return
        case "sup filter":
            if (supEditor.nCurSup > 0)
                supFilterDlg.open()
            return
        case "sup initialized":
            supEditor.visible = true
            supModifier.processCmd("filter initset")
            return
        case "modeltree update":
            updateModelTree()
            return
        case "paramtree update":
            updateParamTree()
            return
        case "setmachine":
            processQueuedCmd("machine")
            return
        case "config_ok":
            paramControl.configOperate(10)
            modelTreeView.visible = true
            updateModelTree()
            return
        case "config_default":
            paramControl.configOperate(12)
            updateParamTree()
            return
        case "config_manage":
            configDlg.open()
            return
        case "config_cancel":
            paramControl.configOperate(11)
            updateParamTree()
            modelTreeView.visible = true
            topBar.headerParam.recordWarnTextVisible(false)
            return
        case "config_apply":
            paramControl.configOperate(13)
            updateParamTree()
            return
        case "config_update":
            updateGenConfigList()
            return
        case "lessprompt":
            appConfig.maxPromptLine = 6
            return
        case "moreprompt":
            appConfig.maxPromptLine = 12
            return
        case "hideprompt":
            appConfig.maxPromptLine = 0
            promptList = []
            return
        case "serv_getprinter":
            updateList(printerList, paramControl.getPrinterList())
            topBar.headerParam.updateParam()
            return
        }
        var words = cmd.split(" ")
        if (words[0] === "subcfg" && words.length === 7) {
            var id = parseInt(words[1], 10)
            var idx = parseInt(words[2], 10)
            modelTreeView.rangeDlg.setValue(id, idx, trans("Set config range - ID") + " :" + idx,
                                            Number(words[3]), Number(words[4]),
                                            Number(words[5]), Number(words[6]))
            modelTreeView.rangeDlg.open()
        }
    }

    onReceivePrompt: {
        if (nType === 1)
            return
        var line = escapeMarkup(text)
        if (nType === 2 || nType === 3)
            line = " <b>\u24d8  " + line + "</b>"
        if (nType === 3)
            msgDialog.openMsg(text)
        var list = promptList.slice()
        if (text === "clear")
            list = ["    Operate log:                                "]
        else
            list.push(line)
        if (appConfig.maxPromptLine === 0)
            list = []
        while (list.length > appConfig.maxPromptLine)
            list.shift()
        promptList = list
    }

    onDocStarted: {
        if (appConfig.bOnlineMode)
            processCmd("print")
        var first = recentFiles()[0]
        if (appConfig.bAuotLoad && first.length > 5) {
            processCmd("open entity " + first)
            if (appConfig.bAutoPlace)
                processQueuedCmd("layout")
        }
        processQueuedCmd("view a")
        uiCmd("paramtree update")
        sendLayerPrevMode()
    }

    onWaitOperate: {
        if (maxTime < 0) {
            waitDlg.close()
            return
        }
        waitDlg.maxTime = maxTime
        waitDlg.message = prompt === "" ? "" : trans(prompt)
        waitDlg.stopCmd = stopCmd
        waitDlg.bWaitIdle = bWaitIdle
        waitDlg.bProgress = bProgress
        if (waitDlg.opened || waitDlg.visible)
            waitDlg.close()
        waitDlg.open()
    }

    onCmdList: winBottom.setCmdList(text.split(";"))

    onSetLayerPos: winBottom.setLayerRange(layer1, layer2, layerBottom, layerTop)

    onOpenWithFilter: dialogs.openWith(filter.split(";;"), fileType)
    onSaveWithFilter: dialogs.saveWith(filter.split(";;"), fileType)
    onAdd2RecentFiles: addRecentFile(path)

    onUpdateCurSupList: {
        var list = supModifier.getCurSupList()
        supEditor.nCurSup = list.length
        supEditor.nTotalSup = supModifier.getTotalSupNumber()
        updateList(supEditor.supListModel, list)
    }
    onUpdateFilterSupList: {
        supEditor.supFilterList = supModifier.getFilterSupList()
        supFilterDlg.nCurSel = supModifier.getCurSupNumber()
        supFilterDlg.nCurFilter = supModifier.getFilterSupNumber()
    }
    onCurSupIdxChanged: supEditor.supListView.currentIndex = idx

    onClosing: {
        paramControl.saveGeneralConfig()
        paramControl.setLangIdx(appConfig.nLangId)
    }

    Component.onCompleted: {
        appConfig.nLangId = paramControl.getCurlangIdx()
        mainAccount.initPage()
        mainSubViews = [mainAccount, mainBanner, mainHelp, mainFeedback]
        menuTopLeft.updateRecentFile()
        paramControl.setUnit(appConfig.unit)
        webController.checkUpdate(appConfig.skipVersion)
        if (appConfig.teskPath.length > 5)
            paramControl.setTeskPath(appConfig.teskPath)
        if (appConfig.curGeneralConfig !== "") {
            paramControl.setGeneralConfig(appConfig.curGeneralConfig)
            appConfig.curGeneralConfig = paramControl.getCurGenConfigKey()
        }
        if (appConfig.auxiPath.length > 5)
            paramControl.setAuxiPath(appConfig.auxiPath)
        modelList.clear()
    }
}
