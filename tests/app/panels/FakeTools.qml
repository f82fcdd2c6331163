import QtQuick 2.6

// The window's helpers the panels call: numbers with either decimal point,
// and links opened only on the web.
QtObject {
    function parseNumber(text) {
        var t = String(text).trim().replace(",", ".")
        if (!/^[+-]?(\d+(\.\d*)?|\.\d+)$/.test(t))
            return NaN
        return Number(t)
    }

    function openLink(url) {
        var u = String(url)
        if (/^https?:\/\/[^\/?#\s]+/i.test(u))
            Qt.openUrlExternally(u)
    }
}
