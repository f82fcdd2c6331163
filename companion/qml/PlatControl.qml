import QtQuick 2.6
import QtQuick.Controls 2.5
import QtQuick.Layouts 1.3

// The platform height and the Z buttons that drive it.
RowLayout {
    id: plat
    property int btnWidth: 64
    property real zPos: printerStatus.posZ
    property bool fixedPlat: printerInfo.bFixedPlat === true
    enabled: printerStatus.nStatus !== 2 && printerStatus.bMaybeMaster === true
    spacing: 6

    ListModel {
        id: zButtons
        ListElement { label: "\u00bb"; cmd: "devcmd zup1"; holdCmd: "devcmd zup2"; name: "zup1" }
        ListElement { label: "\u203a"; cmd: "devcmd zup0"; holdCmd: ""; name: "zup0" }
        ListElement { label: "\u2039"; cmd: "devcmd zdown0"; holdCmd: ""; name: "zdown0" }
        ListElement { label: "\u00ab"; cmd: "devcmd zdown1"; holdCmd: "devcmd zdown2"; name: "zdown1" }
    }

    Slider {
        id: zSlider
        objectName: "zSlider"
        Layout.fillHeight: true
        orientation: Qt.Vertical
        enabled: false
        from: 0
        to: printerStatus.sizeZ > 0 ? printerStatus.sizeZ : 100
        value: printerStatus.posZ
        rotation: plat.fixedPlat ? 180 : 0
        background: Rectangle {
            x: zSlider.leftPadding + zSlider.availableWidth / 2 - width / 2
            y: zSlider.topPadding
            width: 8
            height: zSlider.availableHeight
            color: "#bdbebf"
            Rectangle {
                width: parent.width
                anchors.bottom: parent.bottom
                height: zSlider.visualPosition >= 0 ? (1 - zSlider.visualPosition) * parent.height : 0
                color: "#21be2b"
            }
        }
        handle: Rectangle {
            x: zSlider.leftPadding + zSlider.availableWidth / 2 - width / 2
            y: zSlider.topPadding + zSlider.visualPosition * (zSlider.availableHeight - height)
            width: plat.fixedPlat ? 12 : 64
            height: plat.fixedPlat ? 8 : 4
            color: printerStatus.sizeZ - printerStatus.posZ > 10 ? "black" : "red"
        }
    }

    ColumnLayout {
        rotation: plat.fixedPlat ? 180 : 0
        spacing: 4

        Button {
            objectName: "zPosButton"
            Layout.preferredWidth: 72
            enabled: false
            flat: true
            highlighted: true
            font.bold: true
            text: Number(plat.zPos).toFixed(1)
        }

        Repeater {
            model: zButtons
            Button {
                objectName: "zButton_" + model.name
                Layout.preferredWidth: 48
                Layout.preferredHeight: 32
                Layout.topMargin: index === 2 ? 24 : 0
                Layout.alignment: Qt.AlignHCenter
                font.pixelSize: 24
                contentItem: Text {
                    text: model.label
                    font: parent.font
                    rotation: -90
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    color: parent.pressed ? "#17a81a" : "#21be2b"
                }
                onClicked: {
                    console.log("platform", model.name)
                    mainWnd.processCmd(model.cmd)
                }
                onPressAndHold: {
                    console.log("platform hold", model.name)
                    mainWnd.processCmd(model.holdCmd)
                }
            }
        }
    }
}
