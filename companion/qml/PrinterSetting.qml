import QtQuick 2.6
import QtQuick.Controls 2.5
import QtQuick.Layouts 1.3

// The current printer's name, Wi-Fi, network addresses, storage and
// password; the address page edits a static address of the Wi-Fi (1) or
// the cable (2) link.
Dialog {
    id: dlg
    property int nNetType: 1
    property var customItems: []
    property bool bAddressPage: false
    property var settingStatus: mainWnd.printerSettingStatus
    readonly property string addressPattern: "^(\\d{1,2}|1\\d\\d|2[0-4]\\d|25[0-5])\\.(\\d{1,2}|1\\d\\d|2[0-4]\\d|25[0-5])\\.(\\d{1,2}|1\\d\\d|2[0-4]\\d|25[0-5])\\.(\\d{1,2}|1\\d\\d|2[0-4]\\d|25[0-5])$"
    title: teskAgent.trans_QStr("Printer Setting")
    width: 440
    height: 500
    modal: true
    closePolicy: Popup.NoAutoClose
    parent: Overlay.overlay
    x: (parent.width - width) / 2
    y: (parent.height - height) / 2

    function showAddressPage(nType) {
        nNetType = nType
        mainWnd.updatePrinterNetWorkInfoPage(nType)
        bAddressPage = true
    }

    onAboutToShow: {
        if (!bAddressPage) {
            nameField.text = settingStatus.name === undefined ? "" : settingStatus.name
            pwdField.text = settingStatus.pwd === undefined ? "" : settingStatus.pwd
            privateSwitch.checked = settingStatus.bPrivate === true
        }
    }
    // The printer's password stays in the field only while the dialog is open.
    onClosed: pwdField.text = ""

    // --- main page ---
    Column {
        id: mainPage
        objectName: "settingMainPage"
        visible: !dlg.bAddressPage
        spacing: 8

        LabelGroup {
            labelText: teskAgent.trans_QStr("Name")
            TextField { id: nameField; objectName: "settingName"; width: 200 }
        }
        LabelGroup {
            labelText: teskAgent.trans_QStr("SN")
            Button { width: 200; enabled: false; text: String(dlg.settingStatus.sn) }
        }
        LabelGroup {
            labelText: teskAgent.trans_QStr("Type")
            Button { width: 200; enabled: false; text: String(dlg.settingStatus.type) }
        }
        LabelGroup {
            labelText: teskAgent.trans_QStr("Version")
            Button { width: 200; enabled: false; text: String(dlg.settingStatus.version) }
        }
        LabelGroup {
            labelText: teskAgent.trans_QStr("WLAN")
            visible: dlg.settingStatus.connectType === 1
            ComboBox {
                id: ssidBox
                objectName: "ssidBox"
                width: 140
                height: 24
                font.bold: true
                font.pixelSize: 12
                model: dlg.settingStatus.ssids
                textRole: "txt"
                currentIndex: dlg.settingStatus.curssidindex === undefined
                              ? -1 : dlg.settingStatus.curssidindex
                onPressedChanged: if (pressed && count === 0) teskAgent.getCurPrinterConfigStatus()
                onActivated: {
                    var entry = dlg.settingStatus.ssids[index]
                    wifiDlg.bProtected = entry.state === "1"
                    wifiDlg.title = entry.name
                    wifiDlg.open()
                }
            }
            Button {
                objectName: "ssidRefresh"
                width: 24
                height: 24
                padding: 0
                text: "\u273f"
                onClicked: teskAgent.getCurPrinterConfigStatus()
            }
            Button {
                objectName: "wlanAddress"
                width: 24
                height: 24
                padding: 0
                text: "\u270d"
                enabled: ssidBox.currentIndex >= 0
                onClicked: dlg.showAddressPage(1)
            }
        }
        LabelGroup {
            labelText: teskAgent.trans_QStr("LAN")
            visible: dlg.settingStatus.connectType === 1 || dlg.settingStatus.lan === ""
            Button {
                objectName: "lanAddress"
                width: 200
                text: dlg.settingStatus.lan ? dlg.settingStatus.lan
                                            : teskAgent.trans_QStr("Not connected")
                enabled: dlg.settingStatus.lan ? true : false
                onClicked: dlg.showAddressPage(2)
            }
        }
        LabelGroup {
            labelText: teskAgent.trans_QStr("SD Card")
            Button {
                objectName: "sdReset"
                width: 200
                text: teskAgent.trans_QStr("Reset to Default")
                onClicked: teskAgent.resetPrinterSDCard()
            }
        }
        LabelGroup {
            labelText: teskAgent.trans_QStr("Private")
            TextField {
                id: pwdField
                objectName: "settingPassword"
                width: 140
                echoMode: TextInput.Password
                placeholderText: teskAgent.trans_QStr("Password (1-8 letters)")
                validator: RegExpValidator { regExp: /[a-zA-Z]{1,8}/ }
                enabled: privateSwitch.checked
            }
            Switch { id: privateSwitch; objectName: "privateSwitch" }
        }
    }

    // --- address page ---
    Column {
        id: addressPage
        objectName: "settingAddressPage"
        visible: dlg.bAddressPage
        spacing: 6

        Switch {
            id: staticSwitch
            objectName: "staticSwitch"
            text: customeIpList.count > 0 ? teskAgent.trans_QStr(customeIpList.get(0).txt) : ""
            checked: customeIpList.count > 0 && customeIpList.get(0).value === "1"
            onClicked: customeIpList.setProperty(0, "value", checked ? "1" : "0")
        }
        Repeater {
            id: addressRows
            model: customeIpList
            LabelGroup {
                visible: index > 0
                labelText: teskAgent.trans_QStr(model.txt)
                TextField {
                    id: field
                    objectName: "address_" + index
                    width: 200
                    text: model.value
                    enabled: staticSwitch.checked && index !== 1 && index !== 6
                    validator: RegExpValidator { regExp: /^[0-9.]*$/ }
                    color: enabled ? "black" : "#60000000"
                    onTextEdited: color = "black"
                    onEnabledChanged: color = enabled ? "black" : "#60000000"
                    onEditingFinished: customeIpList.setProperty(index, "value", text)
                    Component.onCompleted: {
                        if (index >= 2 && index <= 5) {
                            var items = dlg.customItems
                            items[index - 2] = field
                            dlg.customItems = items
                        }
                    }
                }
            }
        }
    }

    footer: DialogButtonBox {
        Button {
            objectName: "settingCancel"
            text: teskAgent.trans_QStr("Cancel")
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
        Button {
            objectName: "settingOk"
            text: teskAgent.trans_QStr("Ok")
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
        }
    }

    onAccepted: {
        if (!bAddressPage) {
            if (nameField.text !== settingStatus.name)
                teskAgent.setCurPrinterName(nameField.text)
            if (pwdField.text !== settingStatus.pwd || privateSwitch.checked !== settingStatus.bPrivate)
                teskAgent.setPrinterPassword(privateSwitch.checked ? 1 : 0, pwdField.text)
            return
        }
        var re = new RegExp(addressPattern)
        var bad = false
        for (var i = 0; i < customItems.length; ++i) {
            if (!re.test(customItems[i].text)) {
                customItems[i].color = "orangered"
                bad = true
            }
        }
        if (bad) {
            mainWnd.popMessage("Error", "Invalid value", "")
            dlg.open()
            return
        }
        var info = {
            "ip": customItems[0].text, "dns": customItems[1].text,
            "mask": customItems[2].text, "gate": customItems[3].text,
            "state": staticSwitch.checked ? "1" : "0"
        }
        teskAgent.setNetworkInfoForStatic(nNetType, JSON.stringify(info))
        bAddressPage = false
        dlg.open()
    }
    onRejected: {
        if (bAddressPage) {
            bAddressPage = false
            dlg.open()
        }
    }

    // The Wi-Fi password; an open network joins with an empty one.
    Dialog {
        id: wifiDlg
        objectName: "wifiPasswordDlg"
        property bool bProtected: true
        modal: true
        closePolicy: Popup.NoAutoClose
        parent: Overlay.overlay
        x: (parent.width - width) / 2
        y: (parent.height - height) / 2

        Row {
            spacing: 10
            visible: wifiDlg.bProtected
            Label {
                width: 160
                anchors.verticalCenter: parent.verticalCenter
                text: teskAgent.trans_QStr("Please Enter Password")
            }
            TextField {
                id: wifiPwd
                objectName: "wifiPassword"
                width: 100
                echoMode: TextInput.Password
            }
        }
        onAboutToShow: wifiPwd.text = ""
        onClosed: wifiPwd.text = ""
        onAccepted: teskAgent.setCurPrinterAP(title, wifiDlg.bProtected ? wifiPwd.text : "")

        footer: DialogButtonBox {
            Button {
                objectName: "wifiCancel"
                text: teskAgent.trans_QStr("Cancel")
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
            Button {
                objectName: "wifiOk"
                text: teskAgent.trans_QStr("Ok")
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            }
        }
    }
}
