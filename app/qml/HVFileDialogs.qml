import QtQuick 2.6
import QtQuick.Dialogs 1.1

// The open and save dialogs. They hand file URLs to the core unchanged. The
// accepts are functions of the chosen URLs, so they can be driven without
// the dialogs' own windows.
Item {
    id: root
    property alias openDlg: openDlg
    property alias saveDlg: saveDlg

    readonly property var defaultFilters: ["3d models(*.stl *.zmf *.msh)", "task files(*.tsk)"]

    // The last folder used, else the desktop, else Home.
    function startFolder(dialog) {
        if (appConfig.curFileFolder.length >= 3)
            return appConfig.curFileFolder
        if (dialog.shortcuts.desktop !== undefined && String(dialog.shortcuts.desktop) !== "")
            return dialog.shortcuts.desktop
        return dialog.shortcuts.home
    }

    function openWith(filters, type) {
        openDlg.nameFilters = filters
        openDlg.fileType = type
        openDlg.folder = startFolder(openDlg)
        openDlg.open()
    }

    function saveWith(filters, type) {
        saveDlg.nameFilters = filters
        saveDlg.fileType = type
        saveDlg.folder = startFolder(saveDlg)
        saveDlg.open()
    }

    function folderOf(url) {
        var s = String(url)
        var i = s.lastIndexOf("/")
        return i > 0 ? s.substring(0, i) : s
    }

    function acceptOpen(urls, type) {
        if (type === "teskapp") {
            var app = String(urls[0])
            appConfig.teskPath = app
            paramControl.setTeskPath(app)
            mainWnd.receivePrompt("Set tesk app: " + app, 0)
            mainWnd.processCmd("tesk")
            return
        }
        if (urls.length > 0)
            appConfig.curFileFolder = folderOf(urls[0])
        for (var i = 0; i < urls.length; ++i) {
            var url = String(urls[i])
            mainWnd.processCmd("open " + type + " " + url)
            if (type === "auxi") {
                appConfig.auxiPath = url
                paramControl.setAuxiPath(url)
            }
        }
        if (type === "entity" && appConfig.bAutoPlace)
            mainWnd.processQueuedCmd("layout mesh")
    }

    function acceptSave(url, type) {
        appConfig.curFileFolder = folderOf(url)
        if (saveDlg.bWeb) {
            saveDlg.bWeb = false
            mainWnd.webController.saveProfile(String(url))
            return
        }
        mainWnd.processCmd("save " + type + " " + String(url))
    }

    FileDialog {
        id: openDlg
        property string fileType: "entity"
        title: "Open files "
        selectMultiple: true
        selectExisting: true
        nameFilters: root.defaultFilters
        onAccepted: root.acceptOpen(fileUrls, fileType)
    }

    FileDialog {
        id: saveDlg
        property string fileType: "entity"
        property bool bWeb: false
        title: "Save file"
        selectMultiple: false
        selectExisting: false
        nameFilters: root.defaultFilters
        onAccepted: root.acceptSave(fileUrl, fileType)
    }
}
