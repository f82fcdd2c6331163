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
    // The credential store: name to password, in memory.
    property var store: ({})
    function reset() {
        calls = []
        store = ({})
    }
    function userLogin(name, pwd) { record("userLogin " + name + " " + pwd) }
    function userRegister(name, email, pwd, cfm) {
        record("userRegister " + [name, email, pwd, cfm].join(" "))
    }
    function userResetPwd(name) { record("userResetPwd " + name) }
    function userLogout() { record("userLogout") }
    function getPrintProfileList() { record("getPrintProfileList") }
    function getPrintProfile(name) { record("getPrintProfile " + name) }
    function delPrintProfile(name) { record("delPrintProfile " + name) }
    function updatePrintProfile(path, name) { record("updatePrintProfile " + path + " " + name) }
    function feedback_SendNormal(param) { record("feedback_SendNormal " + JSON.stringify(param)) }
    function saveSignIn(name, pwd) {
        record("saveSignIn " + name)
        var s = JSON.parse(JSON.stringify(store))
        s[name] = pwd
        store = s
    }
    function clearSignIn(name) {
        record("clearSignIn " + name)
        var s = JSON.parse(JSON.stringify(store))
        delete s[name]
        store = s
    }
    function storedPassword(name) { return store[name] === undefined ? "" : store[name] }
}
