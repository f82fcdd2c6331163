import QtQuick 2.6
import QtQuick.Controls 2.5
import QtQuick.Layouts 1.3
import Qt.labs.settings 1.0

// The login pages: sign in (0), forgotten password (1) and registration (2).
// The password is never logged: the stored one lives in the web client's
// credential store and only fills the masked field.
Item {
    id: root
    width: 520
    height: 480

    // The web client of the account view.
    property var web: mainWnd.webController
    property alias userName: nameField.text
    property alias password: pwdField.text
    property alias autoFlag: autoBox.checked
    property int nPage: 0
    property alias nameField: nameField
    property alias pwdField: pwdField
    property alias autoBox: autoBox
    property alias loginButton: loginButton
    property alias signUpButton: signUpButton
    property alias resetField: resetField
    property alias confirmButton: confirmButton
    property alias regFields: regRepeater
    property alias agreementLink: agreementLink
    property alias agreementUrl: loginSettings.agreementUrl

    readonly property var fields: [
        { "key": "username", "holder": "Username (3-20 Characters Starting with a Letter)",
          "pattern": "^[a-zA-Z][a-zA-Z0-9_]{2,19}$", "error": "Invalid UserName" },
        { "key": "email", "holder": "Email (Enter an Email Address)",
          "pattern": "^([a-zA-Z0-9_\\.\\-])+\\@(([a-zA-Z0-9_\\-])+\\.)+([a-zA-Z0-9_\\.\\-])+$",
          "error": "Invalid Email Address" },
        { "key": "password", "holder": "Password (6-32 numbers or letters)",
          "pattern": "^[a-zA-Z0-9]{6,32}$", "error": "Invalid Password" },
        { "key": "confirmpassword", "holder": "Confirm Password (Input Password Agin)",
          "pattern": "^[a-zA-Z0-9]{6,32}$",
          "error": "Confirm that the password is inconsistent with the password" }
    ]

    Settings {
        id: loginSettings
        category: "Account"
        property string agreementUrl: "https://www.halvard3d.com/agreement"
    }

    function regField(i) {
        return regRepeater.itemAt(i)
    }

    function showPage(n) {
        nPage = n
    }

    // Moves an old clear-text password of the settings into the credential
    // store and out of the settings in the same step.
    function migrateOldPassword() {
        var info = appConfig.usr_Info
        if (info === undefined || info === null || info.Pwd === undefined)
            return
        var name = info.Name === undefined ? "" : String(info.Name)
        if (name !== "" && String(info.Pwd) !== "")
            web.saveSignIn(name, String(info.Pwd))
        var kept = { "autoLogin": Number(info.autoLogin) === 1 ? 1 : 0, "Name": name }
        appConfig.usr_Info = kept
        // Written through at once: the settings' own write comes later, and
        // a program that ends before it would leave the clear text behind.
        appConfig.setValue("usr_Info", kept)
        appConfig.sync()
    }

    function initPage() {
        migrateOldPassword()
        var info = appConfig.usr_Info
        if (Number(info.autoLogin) === 1) {
            autoBox.checked = true
            nameField.text = String(info.Name)
            pwdField.text = web.storedPassword(String(info.Name))
        } else {
            autoBox.checked = false
            pwdField.text = ""
        }
        for (var i = 0; i < regRepeater.count; ++i) {
            regField(i).field.text = ""
            regField(i).bError = false
        }
        signUpButton.enabled = true
        resetField.text = ""
    }

    function doLogin() {
        if (nameField.text === "" || pwdField.text === "") {
            msgDialog.openMsg(mainWnd.trans("Username and password cannot be null"))
            return
        }
        busyOverlay.open()
        web.userLogin(nameField.text, pwdField.text)
    }

    function fieldFocus(i, bFocus) {
        var item = regField(i)
        if (bFocus) {
            item.bError = false
        } else if (i === 3) {
            item.bError = item.field.text !== regField(2).field.text
        } else {
            item.bError = !new RegExp(fields[i].pattern).test(item.field.text)
        }
        // Any error still shown keeps the button off: passing through a good
        // field must not let a refused one be sent.
        var bAnyError = false
        for (var j = 0; j < regRepeater.count; ++j)
            bAnyError = bAnyError || regField(j).bError
        signUpButton.enabled = !bAnyError
    }

    function doRegister() {
        busyOverlay.open()
        web.userRegister(regField(0).field.text, regField(1).field.text,
                                           regField(2).field.text, regField(3).field.text)
    }

    function doReset() {
        if (resetField.text === "") {
            msgDialog.openMsg(mainWnd.trans("Please input UserName or Email"))
            return
        }
        web.userResetPwd(resetField.text)
    }

    // Page 0: sign in.
    ColumnLayout {
        id: loginPage
        objectName: "loginPage"
        anchors.centerIn: parent
        width: 360
        visible: root.nPage === 0
        spacing: 10
        Label {
            text: mainWnd.trans("Login")
            font.bold: true
            font.pixelSize: appConfig.titleFontSize * 2
            Layout.alignment: Qt.AlignHCenter
        }
        TextField {
            id: nameField
            objectName: "nameField"
            Layout.fillWidth: true
            selectByMouse: true
            placeholderText: mainWnd.trans("UserName or Email")
        }
        TextField {
            id: pwdField
            objectName: "pwdField"
            Layout.fillWidth: true
            echoMode: TextInput.Password
            placeholderText: mainWnd.trans("Please Enter Password")
            onAccepted: root.doLogin()
        }
        CheckBox {
            id: autoBox
            objectName: "autoBox"
            text: mainWnd.trans("Auto Login")
        }
        RowLayout {
            Layout.fillWidth: true
            Button {
                id: loginButton
                objectName: "loginButton"
                text: mainWnd.trans("Login")
                Layout.fillWidth: true
                onClicked: root.doLogin()
            }
            Button {
                objectName: "toSignUp"
                text: mainWnd.trans("Sign Up")
                flat: true
                onClicked: root.showPage(2)
            }
            Button {
                objectName: "toForget"
                text: mainWnd.trans("Forget Password")
                flat: true
                onClicked: root.showPage(1)
            }
        }
    }

    // Page 1: forgotten password.
    ColumnLayout {
        id: forgetPage
        objectName: "forgetPage"
        anchors.centerIn: parent
        width: 360
        visible: root.nPage === 1
        spacing: 10
        RowLayout {
            Button { objectName: "forgetBack"; text: "<"; flat: true; onClicked: root.showPage(0) }
            Label { text: mainWnd.trans("Forget Password"); font.bold: true; font.pixelSize: appConfig.titleFontSize }
        }
        TextField {
            id: resetField
            objectName: "resetField"
            Layout.fillWidth: true
            selectByMouse: true
            placeholderText: mainWnd.trans("UserName or Email")
        }
        Button {
            id: confirmButton
            objectName: "confirmButton"
            text: mainWnd.trans("Confirm")
            Layout.fillWidth: true
            onClicked: root.doReset()
        }
    }

    // Page 2: registration.
    ColumnLayout {
        id: signUpPage
        objectName: "signUpPage"
        anchors.centerIn: parent
        width: 420
        visible: root.nPage === 2
        spacing: 6
        RowLayout {
            Button { objectName: "signUpBack"; text: "<"; flat: true; onClicked: root.showPage(0) }
            Label { text: mainWnd.trans("Sign Up"); font.bold: true; font.pixelSize: appConfig.titleFontSize }
        }
        Repeater {
            id: regRepeater
            model: root.fields
            ColumnLayout {
                property alias field: input
                property bool bError: false
                property alias errorLabel: errorLabel
                Layout.fillWidth: true
                spacing: 0
                TextField {
                    id: input
                    objectName: "reg_" + modelData.key
                    Layout.fillWidth: true
                    selectByMouse: true
                    echoMode: index >= 2 ? TextInput.Password : TextInput.Normal
                    placeholderText: mainWnd.trans(modelData.holder)
                    // Only input that can still match the pattern is taken.
                    validator: RegExpValidator { regExp: new RegExp(modelData.pattern) }
                    onActiveFocusChanged: root.fieldFocus(index, activeFocus)
                }
                Label {
                    id: errorLabel
                    objectName: "regError_" + modelData.key
                    visible: parent.bError
                    color: "red"
                    textFormat: Text.PlainText
                    text: mainWnd.trans(modelData.error) + ":" + mainWnd.trans(modelData.holder)
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                }
            }
        }
        Row {
            spacing: 4
            Label { text: mainWnd.trans("Registration means you agree with") }
            Label {
                id: agreementLink
                objectName: "agreementLink"
                text: mainWnd.trans("Halvard End User Agreement")
                color: "#2196F3"
                font.underline: true
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: tools.openLink(root.agreementUrl)
                }
            }
        }
        Button {
            id: signUpButton
            objectName: "signUpButton"
            text: mainWnd.trans("Sign Up")
            Layout.fillWidth: true
            onClicked: root.doRegister()
        }
    }
}
