import QtQuick 2.6
import QtQuick.Controls 2.5
import QtQuick.Layouts 1.3

// The printer's state, its heaters and the head position.
Item {
    id: statusBar
    height: 56

    Rectangle {
        anchors.fill: parent
        color: "#dfcfcf"
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 15
        spacing: 20

        Item {
            Layout.preferredWidth: 240
            Layout.fillHeight: true

            Rectangle {
                id: statusPill
                objectName: "statusPill"
                anchors.verticalCenter: parent.verticalCenter
                width: 240
                height: statusLabel.height
                radius: height / 2
                color: printerStatus.statusColor

                Rectangle {
                    objectName: "statusProgress"
                    height: parent.height
                    radius: parent.radius
                    width: parent.height + (parent.width - parent.height) * printerStatus.percent / 100
                    color: "#00B2EE"
                    visible: printerStatus.percent > -1
                }
                BusyIndicator {
                    anchors.left: parent.left
                    anchors.verticalCenter: parent.verticalCenter
                    width: statusLabel.height
                    height: statusLabel.height
                    padding: 2
                    running: visible
                    visible: printerStatus.systemStatus === 1 || printerStatus.systemStatus === 2
                }
                Label {
                    id: statusLabel
                    objectName: "statusLabel"
                    font.bold: true
                    padding: 5
                    leftPadding: height
                    rightPadding: 15
                    text: teskAgent.trans_QStr(printerStatus.status)
                }
            }
        }

        Item { Layout.fillWidth: true }

        Repeater {
            model: heaterList
            Column {
                objectName: "heater_" + model.heaterID
                Layout.preferredWidth: 80
                spacing: 4
                Label {
                    objectName: "heaterText_" + model.heaterID
                    font.bold: true
                    font.pixelSize: Qt.application.font.pixelSize * 1.2
                    text: model.txt
                }
                Item {
                    width: 40
                    height: 8
                    Rectangle {
                        id: heatBar
                        objectName: "heaterBar_" + model.heaterID
                        height: 8
                        width: 40
                        radius: 3
                        color: model.tempColor
                        NumberAnimation on width {
                            from: 20
                            to: 40
                            duration: 3000
                            loops: Animation.Infinite
                            running: model.bHeat
                        }
                    }
                }
                MouseArea {
                    width: 80
                    height: 8
                    onDoubleClicked: console.log("heater", model.heaterID)
                }
            }
        }

        Label {
            objectName: "positionText"
            Layout.preferredWidth: 180
            padding: 5
            text: printerStatus.strPos
        }
    }
}
