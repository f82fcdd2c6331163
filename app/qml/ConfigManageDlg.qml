import QtQuick 2.6
import QtQuick.Controls 2.5
import QtQuick.Layouts 1.3
import QtQuick.Dialogs 1.1 as Dialogs

// The manager of the stored general configurations: choose, copy, import,
// export and delete. Deleting removes the user's file, so it asks first; a
// refused operation says so with the name and the code.
Dialog {
    id: dlg
    objectName: "configManageDlg"
    title: mainWnd.trans("Setting Manage")
    modal: true
    closePolicy: Popup.CloseOnEscape
    anchors.centerIn: Overlay.overlay

    property alias listView: cfgList
    property alias nameDlg: nameDialog
    property alias deleteDlg: deleteDialog
    property alias importDlg: importDialog
    property alias exportDlg: exportDialog

    // Names the store takes: no "/", "\" or control character, no leading
    // ".", at most 24 characters.
    readonly property var namePattern: /^[^.\/\\\x00-\x1f\x7f][^\/\\\x00-\x1f\x7f]{0,23}$/

    function report(what, name, code) {
        if (code < 0)
            msgDialog.openMsg(mainWnd.trans(what) + " " + name + " : " + code)
    }

    function folderOf(url) {
        var s = String(url)
        return s.substring(0, s.lastIndexOf("/"))
    }

    function startFolder() {
        return appConfig.curFileFolder.length < 3 ? "" : appConfig.curFileFolder
    }

    // The file dialogs' accepts, also called by tests with URLs.
    function importFile(url) {
        appConfig.curFileFolder = folderOf(url)
        nameDialog.openFor(false, "", String(url), mainWnd.trans("Imported settings name"))
    }

    function exportFile(name, url) {
        appConfig.curFileFolder = folderOf(url)
        report("Export failed:", name, paramControl.exportConfig(name, String(url)))
    }

    function deleteConfirmed(name) {
        report("Delete failed:", name, paramControl.deleteConfig(name))
        mainWnd.uiCmd("config_update")
    }

    onAboutToShow: mainWnd.updateGenConfigList()

    contentItem: ColumnLayout {
        Rectangle {
            Layout.preferredWidth: 560
            Layout.preferredHeight: 400
            color: "lightgrey"
            border.color: "grey"
            ListView {
                id: cfgList
                objectName: "cfgList"
                anchors.fill: parent
                anchors.margins: 2
                clip: true
                model: configListModel
                delegate: Rectangle {
                    id: line
                    objectName: "cfg_" + model.name
                    width: cfgList.width
                    height: 36
                    color: model.bCur ? "grey" : "transparent"
                    property string cfgName: model.name
                    RowLayout {
                        anchors.fill: parent
                        spacing: 4
                        Button {
                            id: nameBtn
                            objectName: "nameBtn"
                            Layout.preferredWidth: 140
                            highlighted: model.bCur
                            text: line.cfgName
                            contentItem: Text {
                                text: nameBtn.text
                                textFormat: Text.PlainText
                                elide: Text.ElideMiddle
                                horizontalAlignment: Text.AlignHCenter
                                verticalAlignment: Text.AlignVCenter
                            }
                            onClicked: {
                                paramControl.setGeneralConfig(line.cfgName)
                                mainWnd.uiCmd("config_update")
                            }
                        }
                        Text {
                            objectName: "descText"
                            Layout.fillWidth: true
                            text: model.ver + ": " + model.desc
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                        }
                        ToolButton {
                            objectName: "exportBtn"
                            Layout.preferredWidth: 28
                            icon.source: "qrc:///res/image/savemodel.png"
                            icon.color: "transparent"
                            onClicked: {
                                exportDialog.cfgName = line.cfgName
                                exportDialog.title = "Export settings: " + line.cfgName
                                exportDialog.folder = dlg.startFolder()
                                exportDialog.open()
                            }
                        }
                        ToolButton {
                            objectName: "copyBtn"
                            Layout.preferredWidth: 28
                            text: "+"
                            hoverEnabled: true
                            ToolTip.visible: hovered
                            ToolTip.text: mainWnd.trans("Copy the settings")
                            onClicked: nameDialog.openFor(true, line.cfgName, "",
                                                          mainWnd.trans("Copy") + " " + line.cfgName
                                                          + " : " + mainWnd.trans("new config name"))
                        }
                        ToolButton {
                            objectName: "deleteBtn"
                            Layout.preferredWidth: 28
                            text: "-"
                            onClicked: {
                                deleteDialog.cfgName = line.cfgName
                                deleteDialog.open()
                            }
                        }
                    }
                }
            }
        }
        RowLayout {
            Button {
                objectName: "importBtn"
                text: mainWnd.trans("Import")
                onClicked: {
                    importDialog.folder = dlg.startFolder()
                    importDialog.open()
                }
            }
            Item {
                Layout.fillWidth: true
            }
            Button {
                objectName: "okBtn"
                text: mainWnd.trans("Ok")
                onClicked: dlg.close()
            }
        }
    }

    Dialogs.FileDialog {
        id: importDialog
        title: "Import config file"
        nameFilters: ["Config file(*.conf)"]
        selectExisting: true
        onAccepted: dlg.importFile(fileUrl)
    }

    Dialogs.FileDialog {
        id: exportDialog
        property string cfgName: ""
        title: "Export config file"
        nameFilters: ["Config file(*.conf)"]
        selectExisting: false
        onAccepted: dlg.exportFile(cfgName, fileUrl)
    }

    // The name of a copy or of an imported file.
    Dialog {
        id: nameDialog
        objectName: "cfgNameDlg"
        modal: true
        anchors.centerIn: Overlay.overlay
        width: 360
        property bool bCopy: true
        property string source: ""
        property string fileUrl: ""
        property alias nameField: newName
        property alias commentField: comment

        function openFor(copying, sourceName, url, caption) {
            bCopy = copying
            source = sourceName
            fileUrl = url
            title = caption
            newName.text = ""
            comment.text = ""
            open()
        }

        onAccepted: {
            if (bCopy)
                dlg.report("Copy failed:", newName.text,
                           paramControl.copyConfig(source, newName.text, comment.text))
            else
                dlg.report("Import failed:", newName.text,
                           paramControl.importConfig(fileUrl, newName.text, comment.text))
            mainWnd.uiCmd("config_update")
        }

        contentItem: ColumnLayout {
            RowLayout {
                Label {
                    text: mainWnd.trans("Name")
                    Layout.preferredWidth: 80
                }
                TextField {
                    id: newName
                    objectName: "nameField"
                    Layout.fillWidth: true
                    maximumLength: 24
                    selectByMouse: true
                    placeholderText: mainWnd.trans("new config name")
                    validator: RegExpValidator {
                        regExp: dlg.namePattern
                    }
                }
            }
            RowLayout {
                Label {
                    text: mainWnd.trans("Comment")
                    Layout.preferredWidth: 80
                }
                TextField {
                    id: comment
                    objectName: "commentField"
                    Layout.fillWidth: true
                    selectByMouse: true
                    placeholderText: mainWnd.trans("description")
                }
            }
        }

        // A name the store would refuse is not sent.
        footer: FooterButtonBox {
            buttons: [mainWnd.trans("Cancel"), mainWnd.trans("Ok")]
            onClicked: {
                if (index === 0)
                    nameDialog.reject()
                else if (newName.acceptableInput)
                    nameDialog.accept()
            }
        }
    }

    // Deleting removes the user's file: it is named and confirmed first.
    Dialog {
        id: deleteDialog
        objectName: "cfgDeleteDlg"
        modal: true
        width: 360
        anchors.centerIn: Overlay.overlay
        property string cfgName: ""
        title: mainWnd.trans("Delete")
        onAccepted: dlg.deleteConfirmed(cfgName)
        contentItem: Text {
            objectName: "deleteText"
            wrapMode: Text.Wrap
            text: mainWnd.trans("Delete the settings") + " \"" + deleteDialog.cfgName + "\"?"
            textFormat: Text.PlainText
        }
        footer: FooterButtonBox {
            buttons: [mainWnd.trans("Cancel"), mainWnd.trans("Ok")]
            onClicked: index === 1 ? deleteDialog.accept() : deleteDialog.reject()
        }
    }
}
