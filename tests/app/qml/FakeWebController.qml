import QtQuick 2.6

// The web client as the window sees it: every call recorded, no traffic.
QtObject {
    property var calls: []
    signal signal_callback_result(int type, string data)
    function record(text) {
        var list = calls.slice()
        list.push(text)
        calls = list
    }
    function checkUpdate(version) { record("checkUpdate " + (version === undefined ? "" : version)) }
    function saveProfile(path) { record("saveProfile " + path) }
    function getVideoInfo() { record("getVideoInfo") }
    function getBannerInfo() { record("getBannerInfo") }
}
