import QtQuick 2.6

// Enumerations and script helpers shared by the panels. One instance (id
// "tools") lives in the main window; the enumerations are read through the
// type name.
QtObject {
    enum OperationType {
        Undef = 99999,
        Move = 0,
        Rotate = 1,
        Scale = 2,
        Flip = 3,
        AutoPlace = 4,
        View = 5,
        DisplayMode = 6,
        ClipView = 7,
        FixErrors = 8,
        Merge = 9,
        SupportsEditor = 10,
        SaveModel = 11,
        Undo = 12,
        Reset = 13
    }
    enum ColorType {
        Undef = 99999,
        Layer_Auto = 0,
        Layer_Grids = 1,
        Layer_ContourLine = 2,
        Layer_ScanLine = 3,
        Path_Type = 5,
        Path_Nozzle = 6,
        Path_Speed = 7,
        Path_Temp = 8,
        Color_External = 10,
        Color_Internal = 11,
        Color_Filling = 12,
        Color_IntensiveFill = 13,
        Color_SparseFill = 14,
        Color_RaftFill = 15,
        Color_Supporting = 16,
        Color_IntensiveSup = 17,
        Color_SparseSup = 18,
        Color_RaftSup = 19
    }
    enum ToolBar {
        Undef = 99999,
        Open = 0,
        Save = 1,
        Move = 2,
        Rotate = 3,
        Scale = 4,
        Mirror = 5,
        AutoPlace = 6,
        View = 7,
        ViewMode = 8,
        ClipView = 9,
        Fix = 10,
        Merge = 11,
        Support = 12,
        Undo = 13,
        Reset = 14,
        Slice = 15,
        Preview = 16,
        Print = 17,
        Fold = 18
    }
    enum SubModelCtrType {
        None = 0,
        LeftTableEdit = 1,
        ListOperation = 2,
        TopTableEdit = 3
    }

    // The printer families that have their own picture.
    readonly property var printerFamilies: [10102, 10105, 10110, 10111, 10112, 10113, 10114,
        10115, 10116, 10117, 10118]

    // The version with its first "." removed, read as a number ("3.1.2"
    // gives 31.2). Kept for callers that want that figure; offers compare
    // with compareVersions.
    function version2Number(version) {
        return Number(String(version).replace(".", ""))
    }

    // -1, 0 or 1 as version a is older, equal or newer than b, comparing the
    // dotted parts as integers (a missing part counts 0).
    function compareVersions(a, b) {
        var pa = String(a).split(".")
        var pb = String(b).split(".")
        var n = Math.max(pa.length, pb.length)
        for (var i = 0; i < n; ++i) {
            var x = i < pa.length ? parseInt(pa[i], 10) : 0
            var y = i < pb.length ? parseInt(pb[i], 10) : 0
            if (isNaN(x))
                x = 0
            if (isNaN(y))
                y = 0
            if (x !== y)
                return x < y ? -1 : 1
        }
        return 0
    }

    // A deep copy of an object or array (own properties only).
    function copy(obj) {
        if (obj === null || typeof obj !== "object")
            return obj
        var out = Array.isArray(obj) ? [] : {}
        for (var key in obj) {
            if (Object.prototype.hasOwnProperty.call(obj, key))
                out[key] = copy(obj[key])
        }
        return out
    }

    function isJsonString(text) {
        try {
            var value = JSON.parse(text)
            return value !== null && typeof value === "object"
        } catch (e) {
            return false
        }
    }

    function getPrinterImage(code) {
        var n = Number(code)
        if (printerFamilies.indexOf(n) < 0)
            return "ERROR"
        return "qrc:///res/image/printer/" + n + ".png"
    }

    function getVideoInfo() {
    }

    // A number typed by the user: "." and "," are both the decimal point,
    // whatever the locale; NaN when the text is no plain decimal number.
    function parseNumber(text) {
        var s = String(text).trim().replace(",", ".")
        if (!/^[-+]?(\d+\.?\d*|\.\d+)$/.test(s))
            return NaN
        return Number(s)
    }

    // True for a web link with a host: http or https only. Anything else
    // (a local file, a script, a custom scheme that starts a program) is not
    // opened.
    function isWebLink(url) {
        var s = String(url)
        var m = /^(https?):\/\/([^\/?#@\s]+@)?([^\/?#:\s]+)(:\d+)?([\/?#]\S*)?$/i.exec(s)
        return m !== null && m[3].length > 0
    }

    // Opens a web link in the system's browser; false when refused.
    function openLink(url) {
        if (!isWebLink(url))
            return false
        return Qt.openUrlExternally(String(url))
    }
}
