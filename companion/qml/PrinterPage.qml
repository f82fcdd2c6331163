import QtQuick 2.6
import QtQuick.Controls 2.5
import QtQuick.Layouts 1.3

// The current printer's page: its status, the jog grid, the platform, the
// extruders, the maintenance buttons and the printer's record.
Item {
    StatusBar {
        id: statusBar
        objectName: "statusBar"
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
    }

    MoveControl {
        id: moveControl
        objectName: "moveControl"
        anchors.top: statusBar.bottom
        anchors.left: parent.left
        anchors.margins: 10
    }

    PlatControl {
        id: platControl
        objectName: "platControl"
        anchors.top: moveControl.top
        anchors.left: moveControl.right
        anchors.leftMargin: 10
        height: moveControl.height
    }

    Column {
        anchors.top: moveControl.top
        anchors.left: platControl.right
        anchors.leftMargin: 10
        spacing: 6

        ExtrudeControl {
            objectName: "extruder0"
            title: teskAgent.trans_QStr("Extruder 1")
            nozzleIndex: 0
            matSet: mainWnd.matSet0
        }
        ExtrudeControl {
            objectName: "extruder1"
            title: teskAgent.trans_QStr("Extruder 2")
            nozzleIndex: 1
            matSet: mainWnd.matSet1
            visible: printerInfo.nozzleNumber > 1
        }
    }

    OperateControl {
        id: operateControl
        objectName: "operateControl"
        anchors.top: moveControl.bottom
        anchors.left: moveControl.left
        anchors.right: parent.right
        anchors.topMargin: 10
        anchors.rightMargin: 10
    }

    PrinterInfo {
        objectName: "printerInfoBox"
        anchors.top: operateControl.bottom
        anchors.left: moveControl.left
        anchors.right: parent.right
        anchors.topMargin: 6
        anchors.rightMargin: 10
    }
}
