import QtQuick 2.6
import QtQuick.Controls 2.5

// A flat text button whose background shows chosen, hovered and normal.
Item {
    id: root
    property string btnText: ""
    property bool choosed: false
    property bool bHoverColor: true
    property color normaColor: mainWnd.bodyColor
    property color hoverColor: Qt.rgba(appConfig.btnHoverColor.r, appConfig.btnHoverColor.g,
                                       appConfig.btnHoverColor.b, appConfig.btnHoverColor.a * 0.3)
    property color chooseColor: appConfig.btnEnteredColor
    property real radius: 5
    property alias bodyItem: body
    property alias contentItem: button
    signal clicked(string text)

    implicitWidth: button.implicitWidth
    implicitHeight: 30

    Button {
        id: button
        anchors.fill: parent
        flat: true
        padding: 2
        topInset: 0
        bottomInset: 0
        contentItem: Text {
            text: root.btnText
            textFormat: Text.PlainText
            font.pixelSize: appConfig.bodyFontSize
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
            opacity: button.enabled ? 1 : 0.4
        }
        background: Rectangle {
            id: body
            radius: root.radius
            color: root.choosed ? root.chooseColor
                                : (button.hovered && root.bHoverColor ? root.hoverColor
                                                                       : root.normaColor)
        }
        onClicked: root.clicked(root.btnText)
    }
}
