import QtQuick 2.6
import QtQuick.Controls 2.5

// The page without a printer: one button that searches for printers.
Item {
    Button {
        objectName: "connectPrinterButton"
        anchors.centerIn: parent
        font.pixelSize: 16
        text: teskAgent.trans_QStr("Connect printer")
        onClicked: {
            mainWnd.processCmd("searchall")
            mainWnd.waitOperate(5000, false, false, "Search printer", "")
        }
    }
}
