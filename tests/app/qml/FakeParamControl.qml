import QtQuick 2.6

// A recording settings facade: every call is kept as "name arg1 arg2 ...";
// answers are the properties a test sets.
QtObject {
    property var calls: []
    property int editMode: 0
    property string unit: "mm"
    property int show3D: 1
    property int show2D: 0
    property int matchParam: 1
    property int progress: 42
    property int langIdx: 0
    property string genConfigKey: "default"
    property var box: ({ "xMin": 0, "xMax": 20, "yMin": -10, "yMax": 30, "zMin": 0, "zMax": 50 })
    property var printers: []
    property var headerList: []
    property var paramList: []
    property var genConfigList: []

    function record(name, args) {
        var list = calls.slice()
        var text = name
        for (var i = 0; i < args.length; ++i)
            text += " " + args[i]
        list.push(text)
        calls = list
    }
    function clearCalls() { calls = [] }
    function has(text) { return calls.indexOf(text) >= 0 }

    function trans_QStr(text) { return text }
    function qml_Debug(text) { record("qml_Debug", [text]) }
    function getParamList(section, tab, prior, modified) {
        record("getParamList", [section, tab, prior, modified])
        return paramList
    }
    function getHeaderParamList() { return headerList }
    function getHeaderParamListWithOnlinePrinters() { return headerList }
    function getGenConfigList() { return genConfigList }
    function setItemIntValue(key, value) { record("setItemIntValue", [key, value]); return true }
    function setGeneralItemIntValue(key, value) {
        record("setGeneralItemIntValue", [key, value])
        return true
    }
    function configOperate(type) { record("configOperate", [type]); return 0 }
    function setTeskPath(path) { record("setTeskPath", [path]) }
    function setAuxiPath(path) { record("setAuxiPath", [path]) }
    function setGeneralConfig(name) { record("setGeneralConfig", [name]) }
    function getCurGenConfigKey() { return genConfigKey }
    function getPrinterList() { return printers }
    function getCurPrinterInfo() { return ({}) }
    function setCurPrinter(sn) { record("setCurPrinter", [sn]) }
    function getCurlangIdx() { return langIdx }
    function setLangIdx(idx) { record("setLangIdx", [idx]) }
    function setCurConfig(id, idx) { record("setCurConfig", [id, idx]) }
    function saveGeneralConfig() { record("saveGeneralConfig", []) }
    function getEntityBoundBox() { return box }
    function isDoubleNozzle() { return false }
    function isHighFlow() { return false }
    function setEntityColor(id, color) { record("setEntityColor", [id, color]) }
    function getProgress() { return progress }
    function setLayerRange(from, to) {
        record("setLayerRange", [from, to])
        return from + " - " + to
    }
    function getGradualColor(n) { return "" }
    function setLayerPrevMode(text) { record("setLayerPrevMode", [text]) }
    function setUnit(value) { record("setUnit", [value]) }
}
