import QtQuick 2.6
import QtQuick.Controls 2.5
import "qrc:///src"

// The stand-in root for the window's files created alone: the main window's
// id, signals and functions, with each command recorded, and the objects of
// the window that the files reach by id. The test program publishes every
// entry of "exports" under its name.
Item {
    id: root
    width: 1024
    height: 720

    property color bodyColor: "#7fffffff"
    property bool bShowPrompt: true
    property var cmds: []
    property var queued: []
    property var transmitted: []
    property var uiCmds: []
    property var prompts: []
    property var waits: []
    property var subViews: []
    property alias appConfig: appConfigObj
    property alias webController: webObj
    property alias tools: toolsObj

    signal processCmd(string cmd)
    signal processQueuedCmd(string cmd)
    signal transmitCmd(string cmd)
    signal uiCmd(string cmd)
    signal receivePrompt(string text, int nType)
    signal waitOperate(int maxTime, bool bWaitIdle, bool bProgress, string prompt, string stopCmd)

    function push(name, value) {
        var list = root[name].slice()
        list.push(value)
        root[name] = list
    }
    function reset() {
        cmds = []
        queued = []
        transmitted = []
        uiCmds = []
        prompts = []
        waits = []
        subViews = []
        msgObj.texts = []
        busyObj.opens = 0
        busyObj.closes = 0
        dialogsObj.saves = []
        dialogsObj.saveDlg.bWeb = false
        updateObj.values = []
        updateObj.opens = 0
        colorDlgObj.opens = 0
        rangeDlgObj.values = []
        rangeDlgObj.opens = 0
        bannerObj.lists = []
        helpObj.lists = []
        feedbackObj.results = []
        webObj.reset()
    }
    function trans(text) { return text === "" ? "" : paramControl.trans_QStr(text) }
    function openSubView(view) { push("subViews", view.objectName) }

    onProcessCmd: push("cmds", cmd)
    onProcessQueuedCmd: push("queued", cmd)
    onTransmitCmd: push("transmitted", cmd)
    onUiCmd: push("uiCmds", cmd)
    onReceivePrompt: push("prompts", nType + " " + text)
    onWaitOperate: push("waits", [maxTime, bWaitIdle, bProgress, prompt, stopCmd].join("|"))

    readonly property var exports: ({
        "mainWnd": root, "appConfig": appConfigObj, "tools": toolsObj,
        "leftRect": leftObj, "supEditor": supObj, "printEditor": printObj,
        "modelList": modelObj, "msgDialog": msgObj, "scaleToDlg": scaleObj,
        "optionsDlg": optionsObj, "mainToolBar": toolBarObj, "modelTreeView": treeObj,
        "mainAccount": accountObj, "layerColors": colorsObj, "webControllerFake": webObj,
        "configListModel": configListObj, "genParamList": genParamObj,
        "topBar": topObj, "busyOverlay": busyObj, "dialogs": dialogsObj,
        "appUpdateView": updateObj, "colorDlg": colorDlgObj, "rangeDlg": rangeDlgObj,
        "mainBanner": bannerObj, "mainHelp": helpObj, "mainFeedback": feedbackObj
    })

    AppConfig { id: appConfigObj }
    RVTools { id: toolsObj }
    FakeWebController { id: webObj }
    Item { id: leftObj; objectName: "leftRect"; property bool bPackUp: false; width: bPackUp ? 5 : 300 }
    Item { id: supObj; objectName: "supEditor"; visible: false; property int nCurSup: 0 }
    Item { id: printObj; objectName: "printEditor"; visible: false }
    ListModel { id: modelObj }
    ListModel { id: configListObj }
    ListModel { id: genParamObj }
    QtObject {
        id: msgObj
        property var texts: []
        function openMsg(text) {
            var list = texts.slice()
            list.push(text)
            texts = list
        }
    }
    QtObject { id: scaleObj; property int opens: 0; function open() { ++opens } }
    QtObject { id: optionsObj; property int opens: 0; function open() { ++opens } }
    QtObject {
        id: toolBarObj
        property var btnPrint: Item { enabled: false }
        property int closes: 0
        function closeAllItem() { ++closes }
    }
    Item { id: treeObj; objectName: "modelTreeView"; visible: true }
    Item { id: accountObj; objectName: "mainAccount" }
    QtObject {
        id: colorsObj
        property var changes: []
        function getSettingConfig() { return ({ "geomode": appConfigObj.geomode }) }
        function formatParameters(key, value) {
            var list = changes.slice()
            list.push(key + " " + value)
            changes = list
        }
    }
    // The objects the print, account and preview colour panels reach.
    QtObject {
        id: topObj
        property var headerParam: QtObject { property var curPrinterInfo: ({ "sn": "1234", "bVirtual": 0 }) }
    }
    QtObject {
        id: busyObj
        property int opens: 0
        property int closes: 0
        function open() { ++opens }
        function close() { ++closes }
    }
    QtObject {
        id: dialogsObj
        property var saves: []
        property var saveDlg: QtObject { property bool bWeb: false }
        function saveWith(filters, type) {
            var list = saves.slice()
            list.push(filters.join(";;") + "|" + type + "|" + saveDlg.bWeb)
            saves = list
        }
    }
    QtObject {
        id: updateObj
        property var values: []
        property int opens: 0
        function setValue(notes, url, version) { values = [notes, url, version] }
        function open() { ++opens }
    }
    QtObject {
        id: colorDlgObj
        property int entityID: -1
        property int nType: 0
        property color color: "#AAAAAA"
        property int opens: 0
        function open() { ++opens }
    }
    QtObject {
        id: rangeDlgObj
        property var values: []
        property int opens: 0
        function setValue(from, to, first, second, title, unit, index) {
            values = [from, to, first, second, title, unit, index]
        }
        function open() { ++opens }
    }
    QtObject { id: bannerObj; property var lists: []; function setList(l) { lists = lists.concat([l]) } }
    QtObject { id: helpObj; property var lists: []; function setList(l) { lists = lists.concat([l]) } }
    QtObject {
        id: feedbackObj
        property var results: []
        function showResult(data) { results = results.concat([data]) }
    }
}
