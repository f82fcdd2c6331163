import QtQuick 2.6
import QtQuick.Window 2.2

// The companion's window until its pages are built: the root signals the
// agent is wired to, and the window rising when asked.
Window {
    id: root
    visible: true
    width: 960
    height: 640
    title: "Tesk"

    signal uiCmd(string cmd)
    signal popMessage(string title, string msg, string value)
    signal popConfirm(string title, string msg)
    signal waitOperate(int maxTime, bool bWaitIdle, bool bProgress, string prompt, string stopCmd)
    signal popInquire(string title, string msg, string yesCmd, string yesUICmd, string noCmd, string noUICmd)
    signal processCmd(string cmd)

    onUiCmd: {
        if (cmd === "popup") {
            root.show()
            root.raise()
            root.requestActivate()
        }
    }
}
