import QtQuick 2.6
import QtQuick.Controls 2.5

// The top bar: the header parameters on the left, the account and the
// (not yet offered) help, skin, feedback and settings buttons on the right.
Rectangle {
    id: top
    property int comBoxWidth: 210
    property alias headerParam: headerParam
    color: mainWnd.bodyColor

    HeaderParam {
        id: headerParam
        objectName: "headerParam"
        x: 4
        height: parent.height
    }

    Row {
        anchors.right: parent.right
        anchors.rightMargin: 4
        height: parent.height
        Repeater {
            model: [
                { "img": "Account_main.png", "tip": "Account", "on": true },
                { "img": "help.png", "tip": "", "on": false },
                { "img": "skin.png", "tip": "", "on": false },
                { "img": "feedback.png", "tip": "", "on": false },
                { "img": "setting.png", "tip": "", "on": false }
            ]
            RVTipButton {
                objectName: "top_" + modelData.img.replace(".png", "")
                width: top.height
                height: top.height
                enabled: modelData.on
                opacity: enabled ? 1 : 0.4
                btnDisply: AbstractButton.IconOnly
                btnIcon: "qrc:///res/image/" + modelData.img
                btn.padding: 8
                normaColor: "transparent"
                tipText: modelData.tip === "" ? "" : mainWnd.trans(modelData.tip)
                onClicked: mainWnd.openSubView(mainAccount)
            }
        }
    }
}
