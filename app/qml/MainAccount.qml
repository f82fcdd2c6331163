import QtQuick 2.6
import QtQuick.Controls 2.5
import WebController 1.0

// The account view: it holds the one web client of the interface and reacts
// to every reply of it. The login pages sign in, register and reset a
// password; after a sign-in the profile page lists the user's cloud print
// profiles. The update offer opens from the reply to an update check.
Popup {
    id: root
    objectName: "mainAccount"
    modal: true
    focus: true
    x: (mainWnd.width - width) / 2
    y: (mainWnd.height - height) / 2
    width: 560
    height: 520
    closePolicy: Popup.CloseOnEscape

    property alias webController: webController
    property alias login: login
    property alias userAccount: userAccount

    // The web client's reply kinds (its RequestType values).
    readonly property int kHelpVideo: 0
    readonly property int kHelpBanner: 1
    readonly property int kHelpFeedBack: 2
    readonly property int kUserLogin: 5
    readonly property int kUserRegister: 6
    readonly property int kUserLogout: 7
    readonly property int kUserResetPassword: 8
    readonly property int kProfileGetFilesList: 15
    readonly property int kProfileGetFile: 16
    readonly property int kCheckUpdate: 20

    function initPage() {
        login.initPage()
    }

    function prompt(text) {
        mainWnd.receivePrompt(mainWnd.trans(text), 3)
    }

    function storeLogin(bAuto, name, pwd) {
        if (bAuto) {
            webController.saveSignIn(name, pwd)
            appConfig.usr_Info = { "autoLogin": 1, "Name": name }
        } else {
            webController.clearSignIn(name)
            appConfig.usr_Info = { "autoLogin": 0, "Name": "" }
        }
    }

    function checkUpdateReply(reply) {
        if (String(reply.Status) !== "success")
            return
        var running = Qt.application.version
        if (tools.compareVersions(appConfig.skipVersion, running) < 0)
            appConfig.skipVersion = running
        var cmp = tools.compareVersions(String(reply.Version), running)
        if (cmp > 0) {
            appUpdateView.setValue(String(reply.NOTE === undefined ? "" : reply.NOTE),
                                   String(reply.URL === undefined ? "" : reply.URL),
                                   String(reply.Version))
            appUpdateView.open()
        } else if (cmp === 0) {
            prompt("The current version is already the latest version")
        }
    }

    function handleReply(type, data) {
        busyOverlay.close()
        // The feedback form shows its own outcome, a failure text included.
        if (type === kHelpFeedBack) {
            mainFeedback.showResult(data)
            return
        }
        if (!tools.isJsonString(data)) {
            msgDialog.openMsg(mainWnd.trans("-102") + " : " + data)
            return
        }
        var reply = JSON.parse(data)
        if (type === kHelpBanner || type === kHelpVideo) {
            if (Array.isArray(reply))
                (type === kHelpBanner ? mainBanner : mainHelp).setList(reply)
            return
        }
        var bOk = Number(reply.result) === 0
        switch (type) {
        case kUserLogin:
            if (bOk)
                storeLogin(login.autoFlag, login.userName, login.password)
            break
        case kProfileGetFilesList:
            if (bOk) {
                var list = []
                var text = reply.profiles === undefined ? "" : String(reply.profiles)
                if (text !== "" && tools.isJsonString(text)) {
                    var parsed = JSON.parse(text)
                    if (Array.isArray(parsed))
                        list = parsed.map(function (name) { return String(name) })
                }
                userAccount.profiles = list
                login.visible = false
                userAccount.visible = true
            }
            break
        case kProfileGetFile:
            if (bOk) {
                dialogs.saveDlg.bWeb = true
                dialogs.saveWith(["conf(*.conf )"], "conf")
            }
            break
        case kUserLogout:
            if (bOk) {
                login.visible = true
                userAccount.visible = false
                login.showPage(0)
            }
            break
        case kUserRegister:
        case kUserResetPassword:
            if (reply.message !== undefined)
                prompt(String(reply.message))
            if (bOk)
                login.showPage(0)
            return
        case kCheckUpdate:
            checkUpdateReply(reply)
            break
        }
        var message = reply.message === undefined ? "" : String(reply.message)
        if (!bOk && reply.result !== undefined && message.length > 1)
            prompt(message)
    }

    WebController {
        id: webController
        objectName: "webController"
        onSignal_callback_result: root.handleReply(type, data)
    }

    background: Rectangle {
        color: "white"
        radius: 5
        border.width: 1
        border.color: "darkgrey"
    }

    contentItem: Item {
        RVLogin {
            id: login
            objectName: "login"
            anchors.fill: parent
            web: webController
        }
        UserAccount {
            id: userAccount
            objectName: "userAccount"
            anchors.fill: parent
            visible: false
            web: webController
            onCloseRequested: root.close()
        }
    }
}
