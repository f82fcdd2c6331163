import QtQuick 2.6
import QtQuick.Controls 2.5

// The transform panel: move, rotate and scale steps on an axis, a typed
// amount, mirrors, views and view modes. Everything goes out as a command.
Rectangle {
    id: panel
    property string strCmd: "move"
    property string curAxis: "x"
    property var toolBtnList: []
    property int btnSize: 36
    property bool enableInput: false
    property int columns: 3
    property string inputText: "2"
    property alias inputFiled: inputField
    property alias entries: entryRepeater

    width: grid.width + 16
    height: grid.height + 16
    radius: 4
    color: mainWnd.bodyColor
    border.color: "darkgrey"

    // The step the core takes from the panel's own word, axis and amount
    // leaves the axis handles when the word changes or the panel closes.
    property bool bReady: false
    Component.onCompleted: bReady = true
    onStrCmdChanged: if (bReady) mainWnd.processCmd("move n setaxis")
    onVisibleChanged: if (bReady && !visible) mainWnd.processCmd("move n setaxis")

    function selectInput() {
        inputField.text = inputText
        inputField.forceActiveFocus()
        inputField.selectAll()
    }

    function entryClicked(entry) {
        if (entry.cmd !== undefined && entry.cmd !== "") {
            mainWnd.processCmd(entry.cmd)
            return
        }
        if (entry.axis !== undefined)
            curAxis = entry.axis
        mainWnd.processCmd(strCmd + " " + curAxis + " " + entry.cmdParam)
    }

    // A typed amount: up to three digits, "." or "," as the decimal point;
    // the core reads ".".
    function sendInput() {
        if (!inputField.acceptableInput)
            return
        mainWnd.processCmd(strCmd + " " + curAxis + " " + inputField.text.replace(",", "."))
    }

    Grid {
        id: grid
        x: 8
        y: 8
        columns: panel.columns
        spacing: 4
        Repeater {
            id: entryRepeater
            model: panel.toolBtnList
            RVTipButton {
                id: entryButton
                objectName: "trans_" + modelData.txt
                width: panel.btnSize
                height: panel.btnSize
                btnText: modelData.img === undefined ? modelData.txt : ""
                btnIcon: modelData.img === undefined ? "" : "qrc:///res/image/" + modelData.img
                btnDisply: modelData.img === undefined ? AbstractButton.TextOnly
                                                       : AbstractButton.IconOnly
                btn.padding: modelData.img === undefined ? 2 : panel.btnSize * 0.2
                tipText: modelData.tip === undefined ? "" : mainWnd.trans(modelData.tip)
                tipDelay: 1000
                normaColor: "transparent"
                choosed: modelData.axis !== undefined
                         && (panel.curAxis === modelData.axis || panel.curAxis === "a")
                onClicked: panel.entryClicked(modelData)
                btn.onPressAndHold: {
                    if (panel.strCmd === "scale" && modelData.axis !== undefined
                            && modelData.axis !== "a")
                        scaleToDlg.open()
                }
            }
        }
    }

    TextField {
        id: inputField
        objectName: "inputFiled"
        visible: panel.enableInput
        anchors.top: grid.bottom
        anchors.topMargin: 4
        x: 8
        width: panel.btnSize * 2
        height: visible ? panel.btnSize : 0
        selectByMouse: true
        validator: RegExpValidator { regExp: /^-?\d{1,3}([.,]\d{1,3})?$/ }
        onAccepted: panel.sendInput()
    }

    states: State {
        when: panel.enableInput
        PropertyChanges { target: panel; height: grid.height + panel.btnSize + 20 }
    }
}
