import QtQuick 2.6
import QtQuick.Controls 2.5

// The file menu at the top left: files, projects, switches of the user
// settings, the options, the recent files and the program's own entries.
MenuBar {
    id: bar
    width: 120
    leftPadding: 10
    font.pixelSize: 14
    property var recentFileMenuData: []
    property alias fileMenu: fileMenu
    // Where the recent files go: under the separator after "Options".
    readonly property int recentIndex: 10

    delegate: MenuBarItem {
        height: bar.height * 0.8
        anchors.verticalCenter: parent ? parent.verticalCenter : undefined
        contentItem: Text {
            text: parent.text
            textFormat: Text.PlainText
            font: bar.font
            verticalAlignment: Text.AlignVCenter
        }
    }

    background: Rectangle {
        color: mainWnd.bodyColor
    }

    function updateRecentFile() {
        var entries = appConfig.recentFilePath.split("*")
        var list = []
        for (var i = 0; i < entries.length; ++i) {
            var path = entries[i]
            if (path.length < 5)
                continue
            list.push({ "name": (i + 1) + ": " + path.substring(path.lastIndexOf("/") + 1),
                        "path": path })
        }
        recentFileMenuData = list
    }

    function openRecent(path) {
        fileMenu.close()
        mainWnd.processCmd("open entity " + path)
        if (appConfig.bAutoPlace)
            mainWnd.transmitCmd("layout")
    }

    Menu {
        id: fileMenu
        objectName: "fileMenu"
        title: "Halvard       "

        Action {
            text: mainWnd.trans("Open")
            shortcut: StandardKey.Open
            onTriggered: mainWnd.processCmd("open entity")
        }
        Action {
            text: mainWnd.trans("Save")
            shortcut: StandardKey.Save
            onTriggered: mainWnd.processCmd("save")
        }
        Action {
            text: mainWnd.trans("Open Project")
            onTriggered: mainWnd.processCmd("open project")
        }
        Action {
            text: mainWnd.trans("Save Project")
            onTriggered: mainWnd.processCmd("save project")
        }
        Action {
            text: mainWnd.trans("Online Mode")
            checkable: true
            checked: appConfig.bOnlineMode !== 0
            onTriggered: appConfig.bOnlineMode = appConfig.bOnlineMode ? 0 : 1
        }
        Action {
            text: mainWnd.trans("Auto Place")
            checkable: true
            checked: appConfig.bAutoPlace !== 0
            onTriggered: appConfig.bAutoPlace = appConfig.bAutoPlace ? 0 : 1
        }
        Action {
            text: mainWnd.trans("Auto Load")
            checkable: true
            checked: appConfig.bAuotLoad !== 0
            onTriggered: appConfig.bAuotLoad = appConfig.bAuotLoad ? 0 : 1
        }
        Action {
            text: mainWnd.trans("Uint: inch")
            checkable: true
            checked: appConfig.unit === "inch"
            onTriggered: {
                appConfig.unit = appConfig.unit === "inch" ? "mm" : "inch"
                paramControl.setUnit(appConfig.unit)
            }
        }
        Action {
            text: mainWnd.trans("Options")
            onTriggered: optionsDlg.open()
        }
        MenuSeparator {}
        Action {
            text: mainWnd.trans("Clear")
            onTriggered: {
                appConfig.recentFilePath = ""
                bar.updateRecentFile()
            }
        }
        MenuSeparator {}
        Action {
            text: mainWnd.trans("Calibrate Model")
            onTriggered: {
                mainWnd.processQueuedCmd("delall")
                mainWnd.processQueuedCmd("loadcali")
                mainWnd.transmitCmd("layout")
            }
        }
        Action {
            text: mainWnd.trans("Check Update")
            onTriggered: mainWnd.webController.checkUpdate("")
        }
        Action {
            text: mainWnd.trans("Reset")
            enabled: false
        }
        Action {
            text: mainWnd.trans("Exit")
            shortcut: StandardKey.Quit
            onTriggered: Qt.quit()
        }
    }

    Instantiator {
        model: bar.recentFileMenuData
        delegate: MenuItem {
            id: recentItem
            text: modelData.name
            // File names are outside text.
            contentItem: Text {
                leftPadding: recentItem.leftPadding
                text: recentItem.text
                textFormat: Text.PlainText
                font: recentItem.font
                elide: Text.ElideMiddle
                verticalAlignment: Text.AlignVCenter
            }
            onTriggered: bar.openRecent(modelData.path)
        }
        onObjectAdded: fileMenu.insertItem(bar.recentIndex + index, object)
        onObjectRemoved: fileMenu.removeItem(object)
    }
}
