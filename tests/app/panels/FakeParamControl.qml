import QtQuick 2.6

// The settings facade: one row of each parameter type, refusing the keys
// listed in refuse, and a record of every call that changes something.
QtObject {
    property var calls: []
    property var refuse: ({})
    property var listCalls: []
    property int copyResult: 0
    property int importResult: 0
    property int exportResult: 0
    property int deleteResult: 0
    property string curKey: "default"
    property var configs: [{"name": "default", "desc": "shipped", "ver": "1.0", "bCur": true}]

    property var rows: initialRows()

    // Rows with their section and priority, which only the fake reads.
    function initialRows() {
        return [
        {"label": "Layer Count", "tip": "a count", "key": "k_int", "hyperlink": "",
            "type": 2, "stringList": [], "bRange": true, "min": 1, "max": 300,
            "bHasChild": false, "bGeneralCfg": true, "bModified": false, "bReadOnly": false,
            "nValue": 10, "fValue": 0, "strValue": "", "prior": 0, "section": 1},
        {"label": "Raft Extrude", "tip": "<b>bold?</b>", "key": "k_float",
            "hyperlink": "https://example.org/raft", "type": 3, "stringList": [],
            "bRange": true, "min": 0.1, "max": 300, "bHasChild": false, "bGeneralCfg": true,
            "bModified": true, "bReadOnly": false, "nValue": 0, "fValue": 0.94367,
            "strValue": "", "prior": 0, "section": 16},
        {"label": "Cooling", "tip": "", "key": "k_check", "hyperlink": "file:///tmp/x.desktop",
            "type": 4, "stringList": [], "bRange": false, "min": 0, "max": 1,
            "bHasChild": false, "bGeneralCfg": true, "bModified": false, "bReadOnly": false,
            "nValue": 1, "fValue": 0, "strValue": "", "prior": 0, "section": 1},
        {"label": "Name", "tip": "", "key": "k_str", "hyperlink": "", "type": 5,
            "stringList": [], "bRange": false, "min": 0, "max": 0, "bHasChild": false,
            "bGeneralCfg": true, "bModified": false, "bReadOnly": false, "nValue": 0,
            "fValue": 0, "strValue": "<i>plain</i>", "prior": 3, "section": 1},
        {"label": "Material", "tip": "", "key": "k_list", "hyperlink": "", "type": 6,
            "stringList": [{"txt": "PLA"}, {"txt": "ABS"}, {"txt": "PETG"}], "bRange": false,
            "min": 0, "max": 0, "bHasChild": true, "bGeneralCfg": true, "bModified": false,
            "bReadOnly": false, "nValue": 1, "fValue": 0, "strValue": "", "prior": 0,
            "section": 4096},
        {"label": "Model File", "tip": "", "key": "k_file", "hyperlink": "", "type": 7,
            "stringList": [], "bRange": false, "min": 0, "max": 0, "bHasChild": false,
            "bGeneralCfg": true, "bModified": false, "bReadOnly": false, "nValue": 0,
            "fValue": 0, "strValue": "/tmp/a.stl", "prior": 6, "section": 256},
        {"label": "Start Script", "tip": "", "key": "k_text", "hyperlink": "", "type": 8,
            "stringList": [], "bRange": false, "min": 0, "max": 0, "bHasChild": false,
            "bGeneralCfg": true, "bModified": false, "bReadOnly": false, "nValue": 0,
            "fValue": 0, "strValue": "G28\nG1 Z5", "prior": 3, "section": 256},
        {"label": "Group", "tip": "", "key": "k_group", "hyperlink": "", "type": 9,
            "stringList": [], "bRange": false, "min": 0, "max": 0, "bHasChild": true,
            "bGeneralCfg": true, "bModified": false, "bReadOnly": false, "nValue": 0,
            "fValue": 0, "strValue": "", "prior": 3, "section": 1},
        {"label": "Heading", "tip": "", "key": "k_label", "hyperlink": "", "type": 10,
            "stringList": [], "bRange": false, "min": 0, "max": 0, "bHasChild": false,
            "bGeneralCfg": true, "bModified": false, "bReadOnly": true, "nValue": 0,
            "fValue": 0, "strValue": "", "prior": 6, "section": 256}
        ]
    }

    // An accepted value is stored, as the facade does.
    function store(key, field, value) {
        for (var i = 0; i < rows.length; ++i)
            if (rows[i].key === key)
                rows[i][field] = value
    }

    function record(text) {
        calls.push(text)
    }
    function clear() {
        calls = []
        listCalls = []
    }
    function last() {
        return calls.length ? calls[calls.length - 1] : ""
    }

    function getParamList(section, tab, prior, onlyModified) {
        listCalls.push([section, tab, prior, onlyModified])
        var out = []
        for (var i = 0; i < rows.length; ++i) {
            var r = rows[i]
            if (r.prior > prior)
                continue
            if (section >= 0 && r.section !== section)
                continue
            if (onlyModified && !r.bModified)
                continue
            out.push(r)
        }
        return out
    }
    function setItemIntValue(key, value) {
        record("setItemIntValue " + key + " " + value)
        if (refuse[key])
            return false
        store(key, "nValue", value)
        return true
    }
    function setItemDoubleValue(key, value) {
        record("setItemDoubleValue " + key + " " + value)
        return !refuse[key]
    }
    function setItemStrValue(key, value) {
        record("setItemStrValue " + key + " " + value)
        return !refuse[key]
    }
    function copyItemSet(source, name, desc) {
        record("copyItemSet " + source + " " + name + " " + desc)
        return true
    }
    function removeItemSet(name, desc) {
        record("removeItemSet " + name + " " + desc)
        return true
    }
    function setCurConfig(entityID, index) {
        record("setCurConfig " + entityID + " " + index)
    }
    function setEntityColor(entityID, color) {
        record("setEntityColor " + entityID + " " + color)
    }
    function getGenConfigList() {
        return configs
    }
    function getCurGenConfigKey() {
        return curKey
    }
    function setGeneralConfig(name) {
        record("setGeneralConfig " + name)
    }
    function copyConfig(source, name, desc) {
        record("copyConfig " + source + " " + name + " " + desc)
        return copyResult
    }
    function importConfig(url, name, desc) {
        record("importConfig " + url + " " + name + " " + desc)
        return importResult
    }
    function exportConfig(name, url) {
        record("exportConfig " + name + " " + url)
        return exportResult
    }
    function deleteConfig(name) {
        record("deleteConfig " + name)
        return deleteResult
    }
    function trans_QStr(text) {
        return text
    }
}
