import QtQuick 2.6

// The support editor's back end: rows, counts and filter ranges set by the
// test, and a record of the commands and selections.
QtObject {
    property var cmds: []
    property var selected: []
    property int rangeReads: 0
    property var curList: []
    property var filterList: []
    property int totalNumber: 0
    property int filterNumber: 0
    property var ranges: [{"fType": "area", "min": 0, "max": 120},
        {"fType": "x", "min": -10, "max": 10}, {"fType": "y", "min": -5, "max": 5},
        {"fType": "z", "min": 0, "max": 20}]
    property var mainParams: [{"val": 45}, {"val": 3}, {"val": 1.5}, {"val": 0},
        {"val": 5}, {"val": 5}]
    property var showStatus: [
        {"Param": "Model", "val": 1, "tip": "Show or hide the model"},
        {"Param": "Surface", "val": 1, "tip": "Show or hide the surface of support"},
        {"Param": "Top", "val": 0, "tip": "Show or hide the top of support"},
        {"Param": "Body", "val": 1, "tip": "Show or hide the body of support"},
        {"Param": "All", "val": 0, "tip": "Show or hide other unselected supports"}
    ]

    function clear() {
        cmds = []
        selected = []
    }
    function last() {
        return cmds.length ? cmds[cmds.length - 1] : ""
    }
    function processCmd(cmd) {
        cmds.push(cmd)
    }
    function selectSup(index) {
        selected.push(index)
    }
    function getShowStatus() {
        return showStatus
    }
    function getSupMainParams() {
        return mainParams
    }
    function getSupFilterRange() {
        rangeReads += 1
        return ranges
    }
    function getCurSupList() {
        return curList
    }
    function getFilterSupList() {
        return filterList
    }
    function getTotalSupNumber() {
        return totalNumber
    }
    function getCurSupNumber() {
        return curList.length
    }
    function getFilterSupNumber() {
        return filterNumber
    }
}
