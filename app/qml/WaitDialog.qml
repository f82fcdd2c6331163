import QtQuick 2.6
import QtQuick.Controls 2.5

// The wait dialog. A wait with a stop command lasts as long as its work: it
// closes when the core says so or on Stop. Any other wait closes at its
// maximum time.
Popup {
    id: root
    property int maxTime: 5000
    property bool bWaitIdle: false
    property bool bProgress: false
    property string message: ""
    property string stopCmd: ""
    property alias progressBar: bar
    property alias stopButton: stop

    modal: true
    focus: true
    closePolicy: Popup.NoAutoClose
    width: 320
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? (parent.height - height) / 2 : 0

    onOpened: {
        stop.enabled = true
        bar.value = 0
        if (stopCmd === "")
            maxTimer.restart()
        checkTimer.restart()
    }
    onClosed: {
        maxTimer.stop()
        checkTimer.stop()
    }

    Timer {
        id: maxTimer
        interval: root.maxTime
        onTriggered: root.close()
    }
    Timer {
        id: checkTimer
        interval: 500
        repeat: true
        onTriggered: if (root.bProgress) bar.value = paramControl.getProgress()
    }

    contentItem: Column {
        spacing: 10
        BusyIndicator {
            anchors.horizontalCenter: parent.horizontalCenter
            running: root.visible
        }
        Text {
            width: parent.width
            visible: root.message !== ""
            text: root.message
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
        }
        ProgressBar {
            id: bar
            objectName: "waitBar"
            visible: root.bProgress
            from: 0
            to: 100
            width: parent.width
        }
        Button {
            id: stop
            objectName: "waitStop"
            visible: root.stopCmd !== ""
            text: mainWnd.trans("Stop")
            anchors.horizontalCenter: parent.horizontalCenter
            onClicked: {
                // Sent once: the core answers by closing the wait.
                enabled = false
                mainWnd.processCmd(root.stopCmd)
                root.close()
            }
        }
    }
}
