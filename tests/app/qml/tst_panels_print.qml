import QtQuick 2.6
import QtQuick.Controls 2.5
import QtTest 1.2
import "qrc:///src"

// The print panel, the account view with its login and profile pages, the
// update offer, the preview colour panel with its range dialog and the
// full-page views, each made alone on the stand-in root ("harness") and the
// recording fakes.
Item {
    id: root
    width: 1024
    height: 720

TestCase {
    id: test
    name: "PanelsPrint"
    when: windowShown

    Component { id: printComponent; PrinterModelEditor { visible: false } }
    Component { id: accountComponent; MainAccount {} }
    Component { id: updateComponent; AppUpdateView {} }
    Component { id: colorsComponent; LayerColors {} }
    Component { id: rangeComponent; RangeDlg {} }
    Component { id: feedbackComponent; MainFeedback { visible: true; z: 1 } }
    Component { id: bannerComponent; MainBanner { visible: true; z: 1 } }
    Component { id: helpComponent; MainHelp { visible: true; z: 1 } }

    // The web client's reply kinds.
    readonly property int kLogin: 5
    readonly property int kRegister: 6
    readonly property int kLogout: 7
    readonly property int kReset: 8
    readonly property int kList: 15
    readonly property int kGetFile: 16
    readonly property int kUpdate: 20

    function resetConfig() {
        appConfig.usr_Info = { "autoLogin": 0, "Name": "" }
        appConfig.skipVersion = "3.1.2"
        appConfig.geomode = 0
        appConfig.colormode = 0
        appConfig.speedFrom = 0
        appConfig.speedTo = 100
        appConfig.tempFrom = 190
        appConfig.tempTo = 280
        appConfig.pathcolor_0 = "#FF4522"
        appConfig.pathcheck_4 = true
        appConfig.pathcolor_3 = "#FFC107"
    }

    function init() {
        harness.reset()
        paramControl.clearCalls()
        paramControl.show3D = 1
        paramControl.show2D = 0
        modelList.clear()
        mainToolBar.closes = 0
        harness.bShowPrompt = true
        urlSink.clear()
        layerColors.changes = []
        resetConfig()
    }

    function cleanupTestCase() {
        modelList.clear()
        resetConfig()
    }

    function row(id, type, hidden, selected) {
        return { "entityID": id, "nModelType": type, "name": "model " + id, "fullPath": "/tmp/m" + id + ".stl",
                 "nSelected": selected, "nHiden": hidden }
    }

    function makePanel() {
        var panel = createTemporaryObject(printComponent, root)
        verify(panel !== null)
        panel.visible = true
        waitForRendering(panel)
        return panel
    }

    function rowItem(panel, i) {
        return panel.rows.itemAt(i)
    }

    // --- The print panel -----------------------------------------------------------

    function test_printOneSelectedModelTicksAll() {
        modelList.append(row(1, 1, 0, 1))
        var panel = makePanel()
        verify(rowItem(panel, 0).box.checked)
        tryCompare(panel, "nChecked", 1)
        verify(panel.allBox.checked)
        compare(harness.bShowPrompt, false)
        panel.visible = false
        compare(harness.bShowPrompt, true)
    }

    function test_printRowTexts() {
        modelList.append(row(7, 1, 0, 1))
        modelList.append(row(8, 2, 0, 0))
        var panel = makePanel()
        var found = findChild(rowItem(panel, 1), "printBox")
        verify(found !== null)
        // Layer view off: the task row is not ticked.
        verify(!found.checked)
        tryCompare(panel, "nChecked", 1)
        verify(!panel.allBox.checked)
    }

    function test_printAuxiliaryRowHiddenAndAllTicks() {
        modelList.append(row(1, 1, 0, 1))
        modelList.append(row(2, 3, 0, 0))
        var panel = makePanel()
        compare(rowItem(panel, 1).visible, false)
        tryCompare(panel, "nShown", 1)
        tryCompare(panel, "nChecked", 1)
        verify(panel.allBox.checked)
    }

    function test_printTickHiddenUnselected() {
        modelList.append(row(1, 1, 0, 1))
        modelList.append(row(2, 1, 1, 0))
        var panel = makePanel()
        var box = rowItem(panel, 1).box
        verify(!box.checked)
        mouseClick(box)
        compare(harness.cmds, ["setflag 2 2 t", "sel add 2"])
    }

    function test_printBoxCommands_data() {
        return [
            { tag: "hidden and selected", type: 1, hidden: 1, selected: 1, show3D: 1, show2D: 0,
              cmds: ["setflag 2 5 t"] },
            { tag: "model view off, selected", type: 1, hidden: 0, selected: 1, show3D: 0, show2D: 0,
              cmds: ["view 3d t"] },
            { tag: "layer view off, unselected", type: 2, hidden: 0, selected: 0, show3D: 1, show2D: 0,
              cmds: ["view 2d t", "sel add 5"] },
            { tag: "shown, unselected", type: 1, hidden: 0, selected: 0, show3D: 1, show2D: 0,
              cmds: ["sel add 5"] },
            { tag: "ticked cleared", type: 1, hidden: 0, selected: 1, show3D: 1, show2D: 0,
              cmds: ["sel add 5"] }
        ]
    }

    function test_printBoxCommands(data) {
        paramControl.show3D = data.show3D
        paramControl.show2D = data.show2D
        modelList.append(row(5, data.type, data.hidden, data.selected))
        var panel = makePanel()
        mouseClick(rowItem(panel, 0).box)
        compare(harness.cmds, data.cmds)
    }

    function test_printAllBox() {
        paramControl.show2D = 0
        modelList.append(row(1, 1, 1, 0))
        modelList.append(row(2, 2, 0, 0))
        modelList.append(row(3, 3, 1, 0))
        var panel = makePanel()
        verify(!panel.allBox.checked)
        mouseClick(panel.allBox)
        compare(harness.cmds, ["setflag 0 entity 1", "setflag 2 1 t", "view 2d t"])
        harness.reset()
        // Every shown row ticked: "All" follows; clearing it unselects all.
        modelList.setProperty(0, "nHiden", 0)
        modelList.setProperty(0, "nSelected", 1)
        modelList.setProperty(1, "nSelected", 1)
        paramControl.show2D = 1
        tryCompare(panel, "nChecked", 2)
        tryVerify(function () { return panel.allBox.checked })
        mouseClick(panel.allBox)
        compare(harness.cmds, ["setflag 0 entity 0"])
    }

    function test_printDeletedTickedRowRecounts() {
        modelList.append(row(1, 1, 0, 1))
        modelList.append(row(2, 1, 0, 0))
        var panel = makePanel()
        tryCompare(panel, "nChecked", 1)
        verify(!panel.allBox.checked)
        modelList.remove(0)
        tryCompare(panel, "nChecked", 0)
        tryCompare(panel, "nShown", 1)
        verify(!panel.allBox.checked)
        modelList.setProperty(0, "nSelected", 1)
        tryCompare(panel, "nChecked", 1)
        verify(panel.allBox.checked)
    }

    function test_printSendsPrinterThenPrint() {
        modelList.append(row(1, 1, 0, 1))
        var panel = makePanel()
        var start = Date.now()
        mouseClick(panel.printButton)
        compare(harness.cmds, ["serv_setcurdev 1234 updata"])
        compare(mainToolBar.closes, 1)
        tryCompare(harness, "cmds", ["serv_setcurdev 1234 updata", "serv_print  "])
        verify(Date.now() - start >= 100)
    }

    function test_printCancelCloses() {
        var panel = makePanel()
        mouseClick(panel.cancelButton)
        compare(mainToolBar.closes, 1)
        compare(harness.cmds, [])
    }

    // --- The account view ------------------------------------------------------------

    function makeAccount() {
        var account = createTemporaryObject(accountComponent, root)
        verify(account !== null)
        account.open()
        tryCompare(account, "opened", true)
        return account
    }

    function reply(account, type, object) {
        account.webController.signal_callback_result(type, typeof object === "string" ? object
                                                                                   : JSON.stringify(object))
    }

    function test_loginEmptyFieldsRefused_data() {
        return [ { tag: "no name", name: "", pwd: "secret1" }, { tag: "no password", name: "ann", pwd: "" } ]
    }

    function test_loginEmptyFieldsRefused(data) {
        var account = makeAccount()
        account.login.nameField.text = data.name
        account.login.pwdField.text = data.pwd
        mouseClick(account.login.loginButton)
        compare(msgDialog.texts, ["Username and password cannot be null"])
        compare(account.webController.calls, [])
        compare(busyOverlay.opens, 0)
    }

    function test_loginWithAutoLoginStoresInCredentialStore() {
        var account = makeAccount()
        account.login.nameField.text = "ann"
        account.login.pwdField.text = "secret12"
        account.login.autoBox.checked = true
        mouseClick(account.login.loginButton)
        compare(busyOverlay.opens, 1)
        compare(account.webController.calls, ["userLogin ann secret12"])
        account.webController.reset()
        reply(account, kLogin, { "result": 0, "message": "ok" })
        compare(busyOverlay.closes, 1)
        compare(account.webController.calls, ["saveSignIn ann"])
        compare(account.webController.storedPassword("ann"), "secret12")
        compare(appConfig.usr_Info.autoLogin, 1)
        compare(appConfig.usr_Info.Name, "ann")
        compare(appConfig.usr_Info.Pwd, undefined)
        verify(JSON.stringify(appConfig.usr_Info).indexOf("secret12") < 0)
    }

    function test_loginWithoutAutoLoginClears() {
        appConfig.usr_Info = { "autoLogin": 1, "Name": "ann" }
        var account = makeAccount()
        account.webController.saveSignIn("ann", "secret12")
        account.login.nameField.text = "ann"
        account.login.pwdField.text = "secret12"
        account.login.autoBox.checked = false
        reply(account, kLogin, { "result": 0 })
        compare(account.webController.storedPassword("ann"), "")
        compare(appConfig.usr_Info.autoLogin, 0)
        compare(appConfig.usr_Info.Name, "")
    }

    function test_loginNonJsonKeepsStoredLogin() {
        appConfig.usr_Info = { "autoLogin": 1, "Name": "ann" }
        var account = makeAccount()
        account.webController.saveSignIn("ann", "secret12")
        account.login.autoBox.checked = false
        reply(account, kLogin, "<html>gateway</html>")
        compare(msgDialog.texts, ["-102 : <html>gateway</html>"])
        compare(appConfig.usr_Info.autoLogin, 1)
        compare(appConfig.usr_Info.Name, "ann")
        compare(account.webController.storedPassword("ann"), "secret12")
        compare(harness.prompts, [])
    }

    function test_initPageFillsFromStore() {
        appConfig.usr_Info = { "autoLogin": 1, "Name": "ann" }
        var account = makeAccount()
        account.webController.saveSignIn("ann", "secret12")
        account.login.regField(0).field.text = "abc"
        account.login.regField(0).bError = true
        account.initPage()
        verify(account.login.autoFlag)
        compare(account.login.userName, "ann")
        compare(account.login.password, "secret12")
        compare(account.login.pwdField.echoMode, TextInput.Password)
        compare(account.login.regField(0).field.text, "")
        verify(!account.login.regField(0).bError)
        // Without a stored password the user types it.
        account.webController.reset()
        account.initPage()
        compare(account.login.password, "")
        appConfig.usr_Info = { "autoLogin": 0, "Name": "" }
        account.login.pwdField.text = "typed"
        account.initPage()
        verify(!account.login.autoFlag)
        compare(account.login.password, "")
    }

    function test_initPageMovesOldPasswordToStore() {
        appConfig.usr_Info = { "autoLogin": 1, "Name": "ann", "Pwd": "oldsecret" }
        var account = makeAccount()
        account.initPage()
        compare(account.webController.storedPassword("ann"), "oldsecret")
        compare(appConfig.usr_Info.Pwd, undefined)
        compare(appConfig.usr_Info.Name, "ann")
        compare(appConfig.usr_Info.autoLogin, 1)
        compare(account.login.password, "oldsecret")
    }

    function test_profileListShowsProfilePage() {
        var account = makeAccount()
        reply(account, kList, { "result": 0, "profiles": JSON.stringify(["PLA fine", "<b>ABS</b>"]) })
        verify(!account.login.visible)
        verify(account.userAccount.visible)
        compare(account.userAccount.rows.count, 2)
        var second = account.userAccount.rows.itemAt(1)
        compare(second.nameLabel.text, "<b>ABS</b>")
        compare(second.nameLabel.textFormat, Text.PlainText)
        reply(account, kList, { "result": 0, "profiles": "" })
        compare(account.userAccount.rows.count, 0)
    }

    function test_profileButtons() {
        var account = makeAccount()
        reply(account, kList, { "result": 0, "profiles": JSON.stringify(["PLA fine"]) })
        var first = account.userAccount.rows.itemAt(0)
        waitForRendering(account.userAccount)
        mouseClick(first.downloadBtn)
        compare(account.webController.calls, ["getPrintProfile PLA fine"])
        account.webController.reset()
        reply(account, kGetFile, { "result": 0 })
        compare(dialogs.saves, ["conf(*.conf )|conf|true"])
        // Removing asks first; Cancel sends nothing.
        mouseClick(first.removeBtn)
        var dlg = account.userAccount.removeDlg
        tryCompare(dlg, "opened", true)
        verify(dlg.contentItem.text.indexOf("PLA fine") >= 0)
        mouseClick(findChild(dlg.footer, "footer_0"))
        tryCompare(dlg, "visible", false)
        compare(account.webController.calls, [])
        mouseClick(first.removeBtn)
        tryCompare(dlg, "opened", true)
        mouseClick(findChild(dlg.footer, "footer_1"))
        compare(account.webController.calls, ["delPrintProfile PLA fine"])
        tryCompare(dlg, "visible", false)
        account.webController.reset()
        // The file dialog's accept uploads the first file and keeps its folder.
        account.userAccount.uploadName = "PLA fine"
        account.userAccount.acceptUpload(["file:///tmp/profiles/a.conf"])
        compare(account.webController.calls, ["updatePrintProfile file:///tmp/profiles/a.conf PLA fine"])
        compare(appConfig.curFileFolder, "file:///tmp/profiles")
        account.webController.reset()
        mouseClick(account.userAccount.logoutButton)
        compare(account.webController.calls, ["userLogout"])
        reply(account, kLogout, { "result": 0 })
        verify(account.login.visible)
        verify(!account.userAccount.visible)
        compare(account.login.nPage, 0)
        appConfig.curFileFolder = "/"
    }

    function test_registerAndResetReplies_data() {
        return [
            { tag: "register ok", type: 6, result: 0, page: 0 },
            { tag: "register refused", type: 6, result: 3, page: 2 },
            { tag: "reset ok", type: 8, result: 0, page: 0 }
        ]
    }

    function test_registerAndResetReplies(data) {
        var account = makeAccount()
        account.login.showPage(2)
        reply(account, data.type, { "result": data.result, "message": "<i>done</i>" })
        compare(harness.prompts, ["3 <i>done</i>"])
        compare(account.login.nPage, data.page)
    }

    function test_failedReplyMessagePrompted() {
        var account = makeAccount()
        reply(account, kGetFile, { "result": 2, "message": "Not found" })
        compare(harness.prompts, ["3 Not found"])
        compare(dialogs.saves, [])
        harness.reset()
        reply(account, kGetFile, { "result": 2, "message": "x" })
        compare(harness.prompts, [])
    }

    function test_registrationFields() {
        var account = makeAccount()
        var login = account.login
        login.showPage(2)
        waitForRendering(login)
        var name = login.regField(0)
        name.field.forceActiveFocus()
        name.field.text = "1ab"
        verify(!name.field.acceptableInput)
        name.field.text = "ab"
        login.regField(1).field.forceActiveFocus()
        verify(name.bError)
        verify(name.errorLabel.visible)
        compare(name.errorLabel.text, "Invalid UserName:Username (3-20 Characters Starting with a Letter)")
        verify(!login.signUpButton.enabled)
        name.field.forceActiveFocus()
        verify(!name.bError)
        name.field.text = "anna_1"
        var email = login.regField(1)
        email.field.forceActiveFocus()
        verify(login.signUpButton.enabled)
        email.field.text = "anna@"
        login.regField(2).field.forceActiveFocus()
        verify(email.bError)
        verify(!login.signUpButton.enabled)
        email.field.forceActiveFocus()
        email.field.text = "anna@example.org"
        login.regField(2).field.forceActiveFocus()
        verify(!email.bError)
        login.regField(2).field.text = "secret12"
        login.regField(3).field.forceActiveFocus()
        login.regField(3).field.text = "secret13"
        login.regField(0).field.forceActiveFocus()
        verify(login.regField(3).bError)
        verify(!login.signUpButton.enabled)
        login.regField(3).field.forceActiveFocus()
        login.regField(3).field.text = "secret12"
        login.regField(0).field.forceActiveFocus()
        verify(!login.regField(3).bError)
        verify(login.signUpButton.enabled)
        mouseClick(login.signUpButton)
        compare(busyOverlay.opens, 1)
        compare(account.webController.calls, ["userRegister anna_1 anna@example.org secret12 secret12"])
    }

    function test_agreementLinkOpensOnlyWebLinks() {
        var account = makeAccount()
        var login = account.login
        login.showPage(2)
        waitForRendering(login)
        var saved = login.agreementUrl
        login.agreementUrl = "https://example.org/eula"
        mouseClick(login.agreementLink)
        compare(urlSink.urls, ["https://example.org/eula"])
        urlSink.clear()
        login.agreementUrl = "file:///etc/passwd"
        mouseClick(login.agreementLink)
        compare(urlSink.urls, [])
        login.agreementUrl = saved
    }

    function test_resetPassword() {
        var account = makeAccount()
        account.login.showPage(1)
        waitForRendering(account.login)
        mouseClick(account.login.confirmButton)
        compare(msgDialog.texts, ["Please input UserName or Email"])
        compare(account.webController.calls, [])
        account.login.resetField.text = "ann"
        mouseClick(account.login.confirmButton)
        compare(account.webController.calls, ["userResetPwd ann"])
    }

    function test_showPageShowsOnePage() {
        var account = makeAccount()
        var names = ["loginPage", "forgetPage", "signUpPage"]
        for (var n = 0; n < 3; ++n) {
            account.login.showPage(n)
            for (var k = 0; k < 3; ++k)
                compare(findChild(account.login, names[k]).visible, k === n, names[k])
        }
    }

    // --- The update check ------------------------------------------------------------

    function test_updateReply_data() {
        return [
            { tag: "3.1.3 offered", version: "3.1.3", opens: 1, prompts: [] },
            { tag: "3.1.10 offered", version: "3.1.10", opens: 1, prompts: [] },
            { tag: "3.2 offered", version: "3.2", opens: 1, prompts: [] },
            { tag: "3.1.2 latest", version: "3.1.2", opens: 0,
              prompts: ["3 The current version is already the latest version"] },
            { tag: "3.1.1 older", version: "3.1.1", opens: 0, prompts: [] }
        ]
    }

    function test_updateReply(data) {
        var account = makeAccount()
        reply(account, kUpdate, { "Status": "success", "Version": data.version, "NOTE": "a\nb",
                                  "URL": "https://example.org/get" })
        compare(appUpdateView.opens, data.opens)
        if (data.opens)
            compare(appUpdateView.values, ["a\nb", "https://example.org/get", data.version])
        compare(harness.prompts, data.prompts)
    }

    function test_updateRaisesOldSkipVersion() {
        appConfig.skipVersion = "3.1.1"
        var account = makeAccount()
        reply(account, kUpdate, { "Status": "success", "Version": "3.1.2" })
        compare(appConfig.skipVersion, "3.1.2")
        appConfig.skipVersion = "3.1.10"
        reply(account, kUpdate, { "Status": "success", "Version": "3.1.3" })
        compare(appConfig.skipVersion, "3.1.10")
        reply(account, kUpdate, { "Status": "failed", "Version": "3.9" })
        compare(appUpdateView.opens, 1)
    }

    function test_updateOffer() {
        var view = createTemporaryObject(updateComponent, root)
        view.setValue("<b>fixes</b>", "", "3.1.3")
        view.open()
        tryCompare(view, "opened", true)
        compare(view.versionField.text, "Version :3.1.3")
        compare(view.notesText.text, "<b>fixes</b>")
        compare(view.notesText.textFormat, TextEdit.PlainText)
        verify(!view.updateButton.enabled)
        view.urlUpdate = "https://example.org/get"
        verify(view.updateButton.enabled)
        mouseClick(view.updateButton)
        compare(urlSink.urls, ["https://example.org/get"])
        mouseClick(view.skipButton)
        compare(appConfig.skipVersion, "3.1.3")
        tryCompare(view, "visible", false)
        view.open()
        tryCompare(view, "opened", true)
        mouseClick(view.laterButton)
        tryCompare(view, "visible", false)
        compare(appConfig.skipVersion, "3.1.3")
    }

    // --- The preview colour panel ----------------------------------------------------

    function makeColors() {
        var panel = createTemporaryObject(colorsComponent, root)
        verify(panel !== null)
        waitForRendering(panel)
        return panel
    }

    function test_colorsConfigKeysInOrder() {
        var panel = makeColors()
        var keys = Object.keys(panel.getSettingConfig())
        var expected = ["geomode", "colormode", "speedFrom", "speedTo", "tempFrom", "tempTo"]
        var i
        for (i = 0; i < 10; ++i)
            expected.push("pathcolor_" + i)
        for (i = 0; i < 10; ++i)
            expected.push("pathcheck_" + i)
        expected.push("extrudercolor_0", "extrudercolor_1")
        compare(keys, expected)
        paramControl.clearCalls()
        panel.formatParameters("pathcolor_0", "#8c0000ff")
        compare(appConfig.pathcolor_0, "#8c0000ff")
        compare(paramControl.calls.length, 1)
        var sent = JSON.parse(paramControl.calls[0].substring("setLayerPrevMode ".length))
        compare(Object.keys(sent), expected)
        compare(sent.pathcolor_0, "#8c0000ff")
        compare(String(panel.rows.itemAt(0).swatch.color), "#8c0000ff")
        paramControl.clearCalls()
        panel.formatParameters("unknownKey", 3)
        compare(paramControl.calls, [])
    }

    function test_colorsPathTypeRows() {
        var panel = makeColors()
        compare(panel.rows.count, 10)
        compare(panel.rows.itemAt(4).text, "Infill")
        compare(panel.rows.itemAt(3).tip, "Infill lines of leveling surface")
        verify(panel.rows.itemAt(4).check.visible)
        mouseClick(panel.rows.itemAt(4).check)
        compare(appConfig.pathcheck_4, false)
        var sent = JSON.parse(paramControl.calls[paramControl.calls.length - 1].substring(17))
        compare(sent.pathcheck_4, false)
        panel.rowClicked(2)
        compare(colorDlg.opens, 1)
        compare(colorDlg.entityID, 2)
        compare(colorDlg.nType, 1)
    }

    function test_colorsChoosingModes() {
        var panel = makeColors()
        mouseClick(findChild(panel, "geomode_2"))
        compare(appConfig.geomode, 2)
        mouseClick(findChild(panel, "colormode_1"))
        compare(appConfig.colormode, 1)
        compare(panel.nCurID, 1)
        // Two extruder rows, no class boxes.
        compare(panel.rows.count, 2)
        compare(panel.rows.itemAt(1).text, "Extruder 2")
        compare(panel.rows.itemAt(1).tip, "2 Extruder Color")
        verify(!panel.rows.itemAt(0).check.visible)
        panel.rowClicked(1)
        compare(colorDlg.nType, 2)
        compare(colorDlg.entityID, 1)
    }

    function test_colorsChoicesFollowTheStoredValuesAfterAClick() {
        var panel = makeColors()
        mouseClick(findChild(panel, "geomode_2"))
        compare(appConfig.geomode, 2)
        verify(findChild(panel, "geomode_2").checked)
        // Changed elsewhere (a core command, another panel).
        appConfig.geomode = 1
        verify(findChild(panel, "geomode_1").checked)
        verify(!findChild(panel, "geomode_2").checked)
        appConfig.geomode = 2
        verify(findChild(panel, "geomode_2").checked)
        verify(!findChild(panel, "geomode_1").checked)

        mouseClick(findChild(panel, "colormode_2"))
        compare(appConfig.colormode, 2)
        appConfig.colormode = 0
        verify(findChild(panel, "colormode_0").checked)
        verify(!findChild(panel, "colormode_2").checked)
        compare(panel.rows.count, 10)
        compare(panel.rows.itemAt(4).text, "Infill")

        var box = panel.rows.itemAt(4).check
        mouseClick(box)
        compare(appConfig.pathcheck_4, false)
        verify(!box.checked)
        appConfig.pathcheck_4 = true
        verify(box.checked)
    }

    function test_colorsRowItemsOutliveValueChanges() {
        var panel = makeColors()
        var third = panel.rows.itemAt(3)
        var first = panel.rows.itemAt(0)
        panel.formatParameters("pathcolor_0", "#8c0000ff")
        compare(panel.rows.itemAt(3), third)
        compare(panel.rows.itemAt(0), first)
        compare(String(first.swatch.color), "#8c0000ff")
        mouseClick(panel.rows.itemAt(4).check)
        compare(panel.rows.itemAt(3), third)
        // A colour stored from elsewhere shows in the same row.
        appConfig.pathcolor_3 = "#00ff00"
        compare(panel.rows.itemAt(3), third)
        compare(String(third.swatch.color), "#00ff00")
        // Only a new row count makes new rows.
        panel.formatParameters("colormode", 1)
        compare(panel.rows.count, 2)
        compare(panel.rows.itemAt(1).text, "Extruder 2")
        panel.formatParameters("colormode", 0)
        compare(panel.rows.count, 10)
        compare(panel.rows.itemAt(3).text, "Top/Bottom")
        compare(String(panel.rows.itemAt(3).swatch.color), "#00ff00")
    }

    function test_colorsSpeedRows() {
        appConfig.speedFrom = 10
        appConfig.speedTo = 100
        var panel = makeColors()
        panel.rangeColor = ["#000001", "#000002", "#000003", "#000004", "#000005",
                            "#000006", "#000007", "#000008", "#000009", "#00000a"]
        panel.formatParameters("colormode", 2)
        compare(panel.rows.count, 10)
        for (var i = 0; i < 10; ++i)
            compare(panel.rows.itemAt(i).text, (10 * (i + 1)).toFixed(1) + " mm/s")
        compare(panel.rows.itemAt(0).tip, "0 ~ 15.0 mm/s")
        compare(panel.rows.itemAt(9).tip, "95.0 ~ ∞ mm/s")
        compare(String(panel.rows.itemAt(3).swatch.color), "#000004")
        panel.rowClicked(0)
        compare(rangeDlg.opens, 1)
        compare(rangeDlg.values, [0, 300, 10, 100, "Rang Setting ( 0 ~ 300 mm/s )", " mm/s", 2])
    }

    function test_colorsTemperatureRows() {
        var panel = makeColors()
        panel.formatParameters("colormode", 3)
        compare(panel.rows.count, 10)
        compare(panel.rows.itemAt(0).text, "190.0℃")
        compare(panel.rows.itemAt(1).text, "200.0℃")
        compare(panel.rows.itemAt(9).text, "280.0℃")
        compare(panel.rows.itemAt(1).tip, "195.0 ~ 205.0℃")
        compare(panel.getCurSetRang(3), [190, 280])
        compare(panel.getCurSetRang(0), [0, 100])
        panel.rowClicked(5)
        compare(rangeDlg.values, [0, 500, 190, 280, "Rang Setting ( 0 ~ 500 ℃)", " ℃", 3])
    }

    function test_rangeDialogHandlesNeverMeet() {
        var dlg = createTemporaryObject(rangeComponent, root)
        dlg.setValue(0, 300, 10, 100, "Speed", " mm/s", 2)
        dlg.open()
        tryCompare(dlg, "opened", true)
        compare(dlg.label.text, "10.0 mm/s ~ 100.0 mm/s")
        dlg.slider.first.value = 100
        dlg.keepApart(true)
        compare(dlg.slider.first.value, 95)
        dlg.slider.second.value = 95
        dlg.keepApart(false)
        compare(dlg.slider.second.value, 100)
        dlg.slider.forceActiveFocus()
        keyClick(Qt.Key_Right)
        compare(dlg.slider.first.value, 95)
        keyClick(Qt.Key_Left)
        compare(dlg.slider.first.value, 90)
        keyClick(Qt.Key_Up)
        compare(dlg.slider.second.value, 105)
        keyClick(Qt.Key_Down)
        keyClick(Qt.Key_Down)
        keyClick(Qt.Key_Down)
        compare(dlg.slider.second.value, 95)
        mouseClick(findChild(dlg.footer, "footer_1"))
        compare(layerColors.changes, ["speedFrom 90", "speedTo 95"])
        tryCompare(dlg, "visible", false)
    }

    function test_rangeDialogTemperatureCancel() {
        var dlg = createTemporaryObject(rangeComponent, root)
        dlg.setValue(0, 500, 190, 280, "Temp", " ℃", 3)
        dlg.open()
        tryCompare(dlg, "opened", true)
        mouseClick(findChild(dlg.footer, "footer_0"))
        compare(layerColors.changes, [])
        dlg.open()
        tryCompare(dlg, "opened", true)
        mouseClick(findChild(dlg.footer, "footer_1"))
        compare(layerColors.changes, ["tempFrom 190", "tempTo 280"])
    }

    // --- Full-page views -------------------------------------------------------------

    function test_feedbackSends() {
        var view = createTemporaryObject(feedbackComponent, root)
        waitForRendering(view)
        view.descField.text = "It stops"
        view.emailField.text = "ann@example.org"
        view.snField.text = "123"
        mouseClick(view.sendButton)
        compare(webControllerFake.calls, [])
        compare(view.outcomeLabel.text, "The serial number has 4 to 10 digits")
        view.snField.text = "12345"
        view.addPictures(["file:///a.png", "file:///b.png", "file:///c.png", "file:///d.png"])
        compare(view.pictures.length, 3)
        mouseClick(view.sendButton)
        compare(webControllerFake.calls.length, 1)
        var sent = JSON.parse(webControllerFake.calls[0].substring("feedback_SendNormal ".length))
        compare(sent.content, "It stops")
        compare(sent.email, "ann@example.org")
        compare(sent.sn, "12345")
        compare(sent.imgfiles, ["file:///a.png", "file:///b.png", "file:///c.png"])
        view.showResult("{\"result\":0}")
        compare(view.outcomeLabel.text, "Feedback sent")
        view.showResult("Network error")
        compare(view.outcomeLabel.text, "Feedback failed: Network error")
    }

    function test_feedbackReplyReachesForm() {
        var account = makeAccount()
        account.webController.signal_callback_result(2, "timeout")
        compare(mainFeedback.results, ["timeout"])
        compare(msgDialog.texts, [])
    }

    function test_bannerAndHelpLists() {
        var account = makeAccount()
        reply(account, 1, [{ "url": "https://example.org", "path": "qrc:///res/image/app.png" }])
        compare(mainBanner.lists.length, 1)
        reply(account, 0, [{ "title": "T", "url": "https://example.org/t" }])
        compare(mainHelp.lists.length, 1)
        account.close()
        tryCompare(account, "visible", false)
        var banner = createTemporaryObject(bannerComponent, root)
        banner.setList([{ "url": "https://example.org/a", "path": "qrc:///res/image/app.png" },
                        { "url": "", "path": "qrc:///res/image/app.png" }])
        compare(banner.switchTimer.interval, 3500)
        verify(banner.switchTimer.running)
        mouseClick(banner.image)
        compare(urlSink.urls, ["https://example.org/a"])
        banner.next()
        urlSink.clear()
        mouseClick(banner.image)
        compare(urlSink.urls, [])
        var help = createTemporaryObject(helpComponent, root)
        help.setList([{ "title": "<b>T</b>", "url": "https://example.org/t" }])
        waitForRendering(help)
        compare(help.grid.cellWidth, 220)
        compare(help.grid.count, 1)
    }
}
}
