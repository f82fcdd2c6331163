import QtQuick 2.6

// A recording support editor.
QtObject {
    property var calls: []
    property var curList: []
    property var filterList: []
    property int total: 0
    function processCmd(cmd) {
        var list = calls.slice()
        list.push(cmd)
        calls = list
    }
    function getCurSupList() { return curList }
    function getTotalSupNumber() { return total }
    function getFilterSupList() { return filterList }
    function getCurSupNumber() { return curList.length }
    function getFilterSupNumber() { return filterList.length }
    // What the support editor panel reads when it shows.
    function selectSup(index) { processCmd("selectSup " + index) }
    function getShowStatus() { return [] }
    function getSupMainParams() { return [] }
    function getSupFilterRange() { return [] }
}
