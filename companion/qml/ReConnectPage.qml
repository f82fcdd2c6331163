import QtQuick 2.6
import QtQuick.Controls 2.5

// The page of a printer whose connection is lost.
Item {
    width: reconnectButton.width
    height: reconnectButton.height

    Button {
        id: reconnectButton
        objectName: "reconnectButton"
        anchors.centerIn: parent
        font.pixelSize: 16
        text: teskAgent.trans_QStr("Reconnect")
        icon.source: "qrc:///res/relink.png"
        icon.width: 20
        icon.height: 20
        icon.color: "transparent"
        onClicked: mainWnd.processCmd("reconnect")
    }
}
