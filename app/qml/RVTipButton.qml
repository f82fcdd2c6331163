import QtQuick 2.6
import QtQuick.Controls 2.5

// An icon button with a tool tip shown while hovered.
Item {
    id: root
    property string btnText: ""
    property string tipText: ""
    property int tipDelay: 1200
    property string btnIcon: ""
    property int btnDisply: AbstractButton.TextOnly
    property bool btnFlat: true
    property color btnColor: "transparent"
    property bool choosed: false
    property color normaColor: mainWnd.bodyColor
    property color hoverColor: appConfig.btnEnteredColor
    property color chooseColor: appConfig.btnEnteredColor
    property alias icon: button.icon
    property alias btn: button
    signal clicked()

    implicitWidth: 36
    implicitHeight: 36

    Button {
        id: button
        anchors.fill: parent
        flat: root.btnFlat
        padding: 4
        topInset: 0
        bottomInset: 0
        leftInset: 0
        rightInset: 0
        text: root.btnText
        display: root.btnDisply
        icon.source: root.btnIcon
        // Our pictures carry their own colours.
        icon.color: "transparent"
        icon.width: display === AbstractButton.IconOnly ? width - leftPadding - rightPadding
                    : (display === AbstractButton.TextUnderIcon ? width / 2 : height * 0.8)
        icon.height: display === AbstractButton.IconOnly ? height - topPadding - bottomPadding
                    : (display === AbstractButton.TextUnderIcon ? width / 2 : height * 0.8)
        background: Rectangle {
            radius: 3
            color: root.choosed ? root.chooseColor
                                : (button.hovered ? root.hoverColor : root.normaColor)
        }
        ToolTip {
            visible: root.tipText !== "" && button.hovered
            delay: root.tipDelay
            timeout: 5000
            contentItem: Text {
                text: root.tipText
                textFormat: Text.PlainText
                color: "white"
            }
        }
        onClicked: root.clicked()
    }
}
