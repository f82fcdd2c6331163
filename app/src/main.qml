import QtQuick 2.6
import QtQuick.Window 2.2
import QtQuick.Controls 2.5
import QtQuick.Controls.Material 2.0
import QtQuick.Dialogs 1.1
import QtQml 2.2
import Qt.labs.settings 1.0
import GLRenderQML 1.0
import ParamControl 1.0
import TreeModel 1.0

// The studio's main window until its panels are built: the 3D view, the
// operate log, a command field, the wait dialog, the message box and the
// open dialog, with every signal the core connects to.
Window {
    id: mainWnd
    objectName: "Main QML Window"
    title: Qt.application.name + " " + Qt.application.version
    width: 1024
    height: 720
    visible: true

    property var promptList: [" App start! "]
    property bool bShowPrompt: true

    signal openWithFilter(string filter, string fileType)
    signal saveWithFilter(string filter, string fileType)
    signal cmdList(string text)
    signal docStarted(string param)
    signal keyPressed(int key, int modifiers)
    signal processCmd(string cmd)
    signal processQueuedCmd(string cmd)
    signal transmitCmd(string cmd)
    signal mousePressed(real x, real y, int button, int buttons, int modifiers)
    signal mouseMove(real x, real y, int button, int buttons, int modifiers)
    signal mouseRelease(real x, real y, int button, int buttons, int modifiers)
    signal mouseWheel(int x, int y, int modifiers)
    signal setLayerPos(int layer1, int layer2, int layerBottom, int layerTop)
    signal layerPos(int left, int right, int space)
    signal receivePrompt(string text, int nType)
    signal uiCmd(string cmd)
    signal add2RecentFiles(string path)
    signal updateCurSupList()
    signal updateFilterSupList()
    signal curSupIdxChanged(int idx)
    signal waitOperate(int maxTime, bool bWaitIdle, bool bProgress, string prompt, string stopCmd)

    Settings {
        id: appConfig
        category: "ZMF.config"
        property int maxPromptLine: 6
        property string curFileFolder: "/"
    }
    Settings {
        property alias width: mainWnd.width
        property alias height: mainWnd.height
    }

    function trans(text) {
        return text === "" ? "" : paramControl.trans_QStr(text)
    }

    GLPainter {
        id: glPainter
        objectName: "GL Painter"
        anchors.fill: parent
        focus: true
        Keys.onPressed: {
            if (event.key === Qt.Key_Z && (event.modifiers & Qt.ControlModifier))
                mainWnd.processCmd("undo")
            else
                mainWnd.keyPressed(event.key, event.modifiers)
        }
    }

    MouseArea {
        id: viewMouse
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        hoverEnabled: true
        property real lastX: 0
        property real lastY: 0
        onPressed: {
            lastX = mouse.x
            lastY = mouse.y
            glPainter.forceActiveFocus()
            mainWnd.mousePressed(mouse.x, mouse.y, mouse.button, mouse.buttons, mouse.modifiers)
        }
        onReleased: mainWnd.mouseRelease(mouse.x, mouse.y, mouse.button, mouse.buttons,
                                         mouse.modifiers)
        onPositionChanged: {
            if (Math.abs(mouse.x - lastX) > 1 || Math.abs(mouse.y - lastY) > 1) {
                lastX = mouse.x
                lastY = mouse.y
                mainWnd.mouseMove(mouse.x, mouse.y, Qt.NoButton, mouse.buttons, mouse.modifiers)
            }
        }
        onWheel: mainWnd.mouseWheel(wheel.angleDelta.x, wheel.angleDelta.y, wheel.modifiers)
    }

    // The operate log.
    Rectangle {
        id: promptArea
        objectName: "promptArea"
        x: 20
        y: 20
        visible: mainWnd.bShowPrompt && appConfig.maxPromptLine > 0
        width: promptColumn.width + 20
        height: promptColumn.height + 20
        radius: 5
        border.width: 1
        border.color: "darkgrey"
        color: "#7fffffff"
        Column {
            id: promptColumn
            x: 10
            y: 10
            Repeater {
                model: mainWnd.promptList
                Text {
                    text: modelData
                    font.pixelSize: 12
                    textFormat: Text.StyledText
                    elide: Text.ElideMiddle
                    width: Math.min(implicitWidth, mainWnd.width * 0.4)
                }
            }
        }
    }

    // The command field: a line sent to the core on Enter.
    TextField {
        id: cmdLine
        objectName: "cmdLine"
        anchors.left: parent.left
        anchors.bottom: parent.bottom
        anchors.margins: 10
        width: 400
        placeholderText: "command"
        selectByMouse: true
        onAccepted: {
            var line = text
            text = ""
            mainWnd.processCmd(line)
        }
    }

    Popup {
        id: msgDialog
        objectName: "msgDialog"
        property alias text: msgText.text
        modal: true
        anchors.centerIn: parent
        width: Math.min(Math.max(100, msgText.implicitWidth + 24), 324)
        Column {
            spacing: 12
            width: parent.width
            Text {
                id: msgText
                width: Math.min(implicitWidth, 300)
                wrapMode: Text.Wrap
            }
            Button {
                text: mainWnd.trans("Ok")
                onClicked: msgDialog.close()
            }
        }
    }

    Popup {
        id: waitDlg
        objectName: "waitDlg"
        property int maxTime: 5000
        property bool bProgress: false
        property string message: ""
        property string stopCmd: ""
        modal: true
        closePolicy: Popup.NoAutoClose
        anchors.centerIn: parent
        width: 320
        onOpened: {
            maxTimer.restart()
            checkTimer.restart()
        }
        onClosed: {
            maxTimer.stop()
            checkTimer.stop()
        }
        Timer {
            id: maxTimer
            interval: waitDlg.maxTime
            onTriggered: waitDlg.close()
        }
        Timer {
            id: checkTimer
            interval: 500
            repeat: true
            onTriggered: if (waitDlg.bProgress) waitBar.value = paramControl.getProgress()
        }
        Column {
            spacing: 10
            width: parent.width
            BusyIndicator { anchors.horizontalCenter: parent.horizontalCenter; running: waitDlg.visible }
            Text {
                visible: waitDlg.message !== ""
                text: waitDlg.message
                anchors.horizontalCenter: parent.horizontalCenter
            }
            ProgressBar {
                id: waitBar
                objectName: "waitBar"
                visible: waitDlg.bProgress
                from: 0
                to: 100
                width: parent.width
            }
            Button {
                id: stopButton
                objectName: "waitStop"
                visible: waitDlg.stopCmd !== ""
                text: mainWnd.trans("Stop")
                anchors.horizontalCenter: parent.horizontalCenter
                onClicked: {
                    mainWnd.processCmd(waitDlg.stopCmd)
                    waitDlg.close()
                }
            }
        }
    }

    FileDialog {
        id: openDialog
        property string fileType: "entity"
        title: "Open files "
        selectMultiple: true
        selectExisting: true
        nameFilters: ["3d models(*.stl *.zmf *.msh)", "task files(*.tsk)"]
        folder: appConfig.curFileFolder.length < 3 ? shortcuts.desktop : appConfig.curFileFolder
        onAccepted: {
            appConfig.curFileFolder = folder
            for (var i = 0; i < fileUrls.length; ++i)
                mainWnd.processCmd("open " + fileType + " " + fileUrls[i])
        }
    }

    onReceivePrompt: {
        if (nType === 1)
            return
        var line = (nType === 2 || nType === 3) ? " <b>\u24d8  " + text + "</b>" : text
        if (nType === 3) {
            msgDialog.text = text
            msgDialog.open()
        }
        var list = promptList
        if (text === "clear")
            list = ["    Operate log:                                "]
        else
            list.push(line)
        if (appConfig.maxPromptLine === 0)
            list = []
        while (list.length > appConfig.maxPromptLine)
            list.shift()
        promptList = list
    }
    onWaitOperate: {
        if (maxTime < 0) {
            waitDlg.close()
            return
        }
        waitDlg.maxTime = maxTime
        waitDlg.message = trans(prompt)
        waitDlg.stopCmd = stopCmd
        waitDlg.bProgress = bProgress
        waitBar.value = 0
        waitDlg.open()
    }
    onOpenWithFilter: {
        openDialog.nameFilters = filter.split(";;")
        openDialog.fileType = fileType
        openDialog.open()
    }
    onUiCmd: {
        if (cmd === "lessprompt") appConfig.maxPromptLine = 6
        else if (cmd === "moreprompt") appConfig.maxPromptLine = 12
        else if (cmd === "hideprompt") appConfig.maxPromptLine = 0
    }
    onDocStarted: processQueuedCmd("view a")
}
