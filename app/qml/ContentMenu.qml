import QtQuick 2.6
import QtQuick.Controls 2.5

// The view's context menus: one for models, one while supports are edited.
Item {
    id: root
    property int fontSize: 14
    property alias menu2: menu2
    property alias menuSup: menuSup

    readonly property var menuCmdDef: [
        { "title": "Open", "cmd": "open" },
        { "title": "Save", "cmd": "save" },
        { "title": "Open project", "cmd": "open project" },
        { "title": "Save project", "cmd": "save project" },
        { "title": "Undo", "cmd": "undo" },
        { "title": "Delete", "cmd": "del" },
        { "title": "Delete all", "cmd": "delall" },
        { "title": "Auto place", "cmd": "layout" },
        { "title": "Select all", "cmd": "setflag 0 entity 1" },
        { "title": "View all", "cmd": "view a" },
        { "title": "Show all", "cmd": "setflag 2 entity 0" },
        { "title": "Model info", "cmd": "modelinfo" },
        { "title": "Slice", "cmd": "slice" },
        { "title": "Pause Layer", "cmd": "pause -1" },
        { "title": "Support design", "cmd": "support" },
        { "title": "Enable/Disable support", "cmd": "togglesup" },
        { "title": "Clear support", "cmd": "clearsup" },
        { "title": "Clear task files", "cmd": "clearfolder s Temp_Task" }
    ]
    readonly property var menuSupDef: [
        { "title": "Enable/Disable support", "cmd": "togglesup" },
        { "title": "Clear supports", "cmd": "clearsup" },
        { "title": "Exit suppport edit", "cmd": "exitsup" }
    ]
    readonly property var copyCounts: [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 20, 30]

    component MenuEntry: MenuItem {
        height: 2.2 * root.fontSize
        font.pixelSize: root.fontSize
    }

    Menu {
        id: menu2
        objectName: "menu2"
        Instantiator {
            model: root.menuCmdDef
            delegate: MenuEntry {
                text: mainWnd.trans(modelData.title)
                onTriggered: mainWnd.processCmd(modelData.cmd)
            }
            // The "Copy" sub-menu stands after the first four entries.
            onObjectAdded: menu2.insertItem(index < 4 ? index : index + 1, object)
            onObjectRemoved: menu2.removeItem(object)
        }
        Menu {
            id: copyMenu
            objectName: "copyMenu"
            title: mainWnd.trans("Copy")
            font.pixelSize: root.fontSize
            Instantiator {
                model: root.copyCounts
                delegate: MenuEntry {
                    text: String(modelData)
                    onTriggered: mainWnd.processCmd("copy " + modelData)
                }
                onObjectAdded: copyMenu.insertItem(index, object)
                onObjectRemoved: copyMenu.removeItem(object)
            }
        }
    }

    Menu {
        id: menuSup
        objectName: "menuSup"
        Instantiator {
            model: root.menuSupDef
            delegate: MenuEntry {
                text: modelData.title
                onTriggered: mainWnd.processCmd(modelData.cmd)
            }
            onObjectAdded: menuSup.insertItem(index, object)
            onObjectRemoved: menuSup.removeItem(object)
        }
    }
}
