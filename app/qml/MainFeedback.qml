import QtQuick 2.6
import QtQuick.Controls 2.5
import QtQuick.Layouts 1.3
import QtQuick.Dialogs 1.2 as Dialogs

// The feedback form: a problem type, a description, a contact e-mail, the
// printer's serial number (4 to 10 digits) and at most three screenshots,
// sent as a ticket through the web client; its outcome is shown as text.
Rectangle {
    id: root
    anchors.fill: parent
    visible: false
    z: -1
    color: "white"

    readonly property var problemTypes: ["Software", "Printer", "Print quality", "Other"]
    readonly property string emailPattern: "^([a-zA-Z0-9_\\.\\-])+\\@(([a-zA-Z0-9_\\-])+\\.)+([a-zA-Z0-9_\\.\\-])+$"
    property var pictures: []
    property string outcome: ""
    property alias typeBox: typeBox
    property alias descField: descField
    property alias emailField: emailField
    property alias snField: snField
    property alias sendButton: sendButton
    property alias pictureDlg: pictureDlg
    property alias outcomeLabel: outcomeLabel

    function snValid(text) {
        return /^[0-9]{4,10}$/.test(String(text))
    }

    function emailValid(text) {
        return String(text) === "" || new RegExp(emailPattern).test(String(text))
    }

    function addPictures(urls) {
        var list = pictures.slice()
        for (var i = 0; i < urls.length && list.length < 3; ++i)
            list.push(String(urls[i]))
        pictures = list
    }

    function removePicture(i) {
        var list = pictures.slice()
        list.splice(i, 1)
        pictures = list
    }

    // The reply of the web client: its JSON answer or the failure text.
    function showResult(data) {
        var text = String(data)
        if (tools.isJsonString(text)) {
            var reply = JSON.parse(text)
            if (Number(reply.result) === 0 || reply.code === 0 || reply.success === true)
                outcome = mainWnd.trans("Feedback sent")
            else
                outcome = reply.message !== undefined ? mainWnd.trans(String(reply.message))
                                                      : mainWnd.trans("Feedback failed")
        } else {
            outcome = mainWnd.trans("Feedback failed") + ": " + text
        }
    }

    function send() {
        if (descField.text.trim() === "") {
            outcome = mainWnd.trans("Please describe the problem")
            return
        }
        if (!emailValid(emailField.text)) {
            outcome = mainWnd.trans("Invalid Email Address")
            return
        }
        if (snField.text !== "" && !snValid(snField.text)) {
            outcome = mainWnd.trans("The serial number has 4 to 10 digits")
            return
        }
        outcome = ""
        mainWnd.webController.feedback_SendNormal({
            "problem_type": problemTypes[typeBox.currentIndex],
            "content": descField.text,
            "email": emailField.text,
            "sn": snField.text,
            "imgfiles": pictures
        })
    }

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 80, 600)
        spacing: 8
        Label {
            text: mainWnd.trans("Feedback")
            font.bold: true
            font.pixelSize: appConfig.titleFontSize * 2
        }
        ComboBox {
            id: typeBox
            objectName: "typeBox"
            Layout.fillWidth: true
            model: root.problemTypes.map(function (t) { return mainWnd.trans(t) })
        }
        ScrollView {
            Layout.fillWidth: true
            Layout.preferredHeight: 160
            TextArea {
                id: descField
                objectName: "descField"
                wrapMode: TextEdit.Wrap
                textFormat: TextEdit.PlainText
                placeholderText: mainWnd.trans("Describe the problem")
            }
        }
        TextField {
            id: emailField
            objectName: "emailField"
            Layout.fillWidth: true
            selectByMouse: true
            placeholderText: mainWnd.trans("Email (Enter an Email Address)")
        }
        TextField {
            id: snField
            objectName: "snField"
            Layout.fillWidth: true
            selectByMouse: true
            placeholderText: mainWnd.trans("Printer serial number (4-10 digits)")
            validator: RegExpValidator { regExp: /[0-9]{0,10}/ }
        }
        RowLayout {
            Repeater {
                model: root.pictures
                Button {
                    objectName: "picture_" + index
                    text: String(modelData).split("/").pop() + "  ×"
                    flat: true
                    onClicked: root.removePicture(index)
                }
            }
            Button {
                objectName: "addPicture"
                text: mainWnd.trans("Add screenshot")
                enabled: root.pictures.length < 3
                onClicked: pictureDlg.open()
            }
        }
        Label {
            id: outcomeLabel
            objectName: "outcomeLabel"
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: root.outcome
        }
        RowLayout {
            Item { Layout.fillWidth: true }
            Button {
                objectName: "feedbackClose"
                text: mainWnd.trans("Close")
                flat: true
                onClicked: mainWnd.openSubView(root)
            }
            Button {
                id: sendButton
                objectName: "sendButton"
                text: mainWnd.trans("Send")
                onClicked: root.send()
            }
        }
    }

    Dialogs.FileDialog {
        id: pictureDlg
        title: mainWnd.trans("Open files")
        nameFilters: ["Images (*.png *.jpg *.jpeg *.bmp)"]
        selectExisting: true
        selectMultiple: true
        onAccepted: root.addPictures(fileUrls)
    }
}
