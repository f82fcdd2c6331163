import QtQuick 2.6
import QtQuick.Controls 2.5
import QtQuick.Layouts 1.3

// A busy or progress wait; it ends by code, by its Stop button, when the
// printer reports idle (if asked to wait for that) or at its longest time.
Dialog {
    id: dlg
    property bool bWaitIdle: false
    property bool bProgress: false
    property string stopCmd: ""
    property string msg: ""
    property int maxWait: 5000
    property int progress: 0
    modal: true
    closePolicy: Popup.NoAutoClose
    parent: Overlay.overlay
    x: (parent.width - width) / 2
    y: (parent.height - height) / 2

    // A changed longest time counts again from now, also while open.
    function setMaxWait(ms) {
        if (ms !== maxWait) {
            maxWait = ms
            if (visible)
                maxTimer.restart()
        }
    }

    Timer {
        id: maxTimer
        interval: dlg.maxWait
        repeat: false
        onTriggered: {
            console.log("wait dialog: the longest wait has passed")
            dlg.close()
        }
    }
    Timer {
        id: checkTimer
        interval: 500
        repeat: true
        onTriggered: {
            if (dlg.bWaitIdle && printerStatus.bIdle === true) {
                dlg.bWaitIdle = false
                dlg.close()
            }
            if (dlg.bProgress)
                dlg.progress = printerStatus.progress
        }
    }

    ColumnLayout {
        spacing: 10
        BusyIndicator {
            Layout.alignment: Qt.AlignHCenter
            running: dlg.visible
        }
        Label {
            objectName: "waitMessage"
            Layout.alignment: Qt.AlignHCenter
            visible: dlg.msg !== ""
            text: dlg.msg
        }
        ProgressBar {
            objectName: "waitProgress"
            Layout.preferredWidth: 300
            from: 0
            to: 100
            value: dlg.progress
            visible: dlg.bProgress
        }
    }

    footer: DialogButtonBox {
        Button {
            objectName: "waitStop"
            text: teskAgent.trans_QStr("Stop")
            visible: dlg.stopCmd !== ""
            DialogButtonBox.buttonRole: DialogButtonBox.ActionRole
            onClicked: {
                console.log("machine mode", printerStatus.systemStatus)
                mainWnd.processCmd(dlg.stopCmd)
                mainWnd.curProgIndex = -1
                dlg.close()
            }
        }
    }

    onOpened: {
        maxTimer.restart()
        checkTimer.restart()
    }
    onClosed: {
        maxTimer.stop()
        checkTimer.stop()
        mainWnd.curProgIndex = -1
    }
}
