import QtQuick 2.6
import QtQuick.Controls 2.5
import QtQuick.Layouts 1.3
import QtQuick.Dialogs 1.2 as Dialogs

// The profile page: the user's print profiles on the web service, each one
// replaced, downloaded or removed; a removal asks first because the service
// cannot undo it.
Item {
    id: root
    width: 520
    height: 480

    // The web client of the account view.
    property var web: mainWnd.webController
    property var profiles: []
    property int nCurRow: 0
    property string uploadName: ""
    property string removeName: ""
    readonly property var columns: [
        { "title": "ID", "width": 30 }, { "title": "Name", "width": 200 },
        { "title": "Update", "width": 60 }, { "title": "Download", "width": 60 },
        { "title": "Remove", "width": 60 }
    ]
    property alias rows: rowRepeater
    property alias fileDlg: fileDlg
    property alias removeDlg: removeDlg
    property alias logoutButton: logoutButton
    property alias uploadButton: uploadButton
    property alias closeButton: closeButton

    signal closeRequested()

    function openUpload(name) {
        uploadName = name
        fileDlg.folder = appConfig.curFileFolder
        fileDlg.open()
    }

    function acceptUpload(urls) {
        if (urls.length === 0)
            return
        var first = String(urls[0])
        appConfig.curFileFolder = first.substring(0, first.lastIndexOf("/"))
        web.updatePrintProfile(first, uploadName)
    }

    function askRemove(name) {
        removeName = name
        removeDlg.open()
    }

    function confirmRemove() {
        web.delPrintProfile(removeName)
        removeDlg.close()
    }

    GroupBox {
        anchors.fill: parent
        title: mainWnd.trans("Print Profile List")
        ColumnLayout {
            anchors.fill: parent
            Row {
                Repeater {
                    model: root.columns
                    Label { width: modelData.width; text: mainWnd.trans(modelData.title); font.bold: true }
                }
            }
            Flickable {
                Layout.fillWidth: true
                Layout.fillHeight: true
                contentHeight: profileColumn.height
                clip: true
                ScrollBar.vertical: ScrollBar {}
                Column {
                    id: profileColumn
                    Repeater {
                        id: rowRepeater
                        model: root.profiles
                        Rectangle {
                            objectName: "profileRow_" + index
                            property alias uploadBtn: uploadBtn
                            property alias downloadBtn: downloadBtn
                            property alias removeBtn: removeBtn
                            property alias nameLabel: nameLabel
                            width: 420
                            height: 32
                            color: root.nCurRow === index ? "#ccc" : "transparent"
                            MouseArea {
                                anchors.fill: parent
                                hoverEnabled: true
                                onContainsMouseChanged: if (containsMouse) root.nCurRow = index
                            }
                            Row {
                                anchors.verticalCenter: parent.verticalCenter
                                Label { width: 30; text: String(index + 1) }
                                Label {
                                    id: nameLabel
                                    width: 200
                                    text: modelData
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                }
                                ToolButton {
                                    id: uploadBtn
                                    objectName: "uploadBtn"
                                    width: 60
                                    icon.source: "qrc:///res/image/upload.png"
                                    onClicked: root.openUpload(modelData)
                                }
                                ToolButton {
                                    id: downloadBtn
                                    objectName: "downloadBtn"
                                    width: 60
                                    icon.source: "qrc:///res/image/download.png"
                                    onClicked: web.getPrintProfile(modelData)
                                }
                                ToolButton {
                                    id: removeBtn
                                    objectName: "removeBtn"
                                    width: 60
                                    icon.source: "qrc:///res/image/remove.png"
                                    onClicked: root.askRemove(modelData)
                                }
                            }
                        }
                    }
                }
            }
            RowLayout {
                Layout.fillWidth: true
                Item { Layout.fillWidth: true }
                Button {
                    id: logoutButton
                    objectName: "logoutButton"
                    text: mainWnd.trans("Logout")
                    flat: true
                    onClicked: web.userLogout()
                }
                Button {
                    id: uploadButton
                    objectName: "uploadButton"
                    text: mainWnd.trans("Upload")
                    flat: true
                    onClicked: root.openUpload("")
                }
                Button {
                    id: closeButton
                    objectName: "closeButton"
                    text: mainWnd.trans("Close")
                    flat: true
                    onClicked: root.closeRequested()
                }
            }
        }
    }

    Dialogs.FileDialog {
        id: fileDlg
        objectName: "profileFileDlg"
        title: mainWnd.trans("Open files")
        nameFilters: ["conf(*.conf )"]
        selectExisting: true
        selectMultiple: false
        onAccepted: root.acceptUpload(fileUrls)
    }

    Dialog {
        id: removeDlg
        objectName: "removeDlg"
        modal: true
        // Above the account view, which openSubView raises to z 99.
        z: 1000
        width: 380
        parent: Overlay.overlay
        x: parent ? (parent.width - width) / 2 : 0
        y: parent ? (parent.height - height) / 2 : 0
        title: mainWnd.trans("Remove")
        property alias text: removeText.text
        contentItem: Label {
            id: removeText
            objectName: "removeText"
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            text: mainWnd.trans("Remove the print profile from the cloud? This cannot be undone.")
                  + "\n" + root.removeName
        }
        footer: FooterButtonBox {
            objectName: "removeButtons"
            buttons: [mainWnd.trans("Cancel"), mainWnd.trans("Ok")]
            onClicked: {
                if (index === 1)
                    root.confirmRemove()
                else
                    removeDlg.close()
            }
        }
    }
}
