import QtQuick 2.6
import QtQuick.Controls 2.5

// The printer's model, material totals and nozzle height.
GroupBox {
    title: teskAgent.trans_QStr("Printer")

    Row {
        spacing: 10
        Label {
            objectName: "infoType"
            text: printerInfo.type + " (sn:" + printerInfo.sn + ") "
        }
        Label {
            objectName: "infoModel"
            text: teskAgent.trans_QStr("ModelID") + " : " + printerInfo.typeID
        }
        Label {
            objectName: "infoTotal"
            text: teskAgent.trans_QStr("Total weight") + " : "
                  + Number(printerInfo.nozzleNumber === 2
                           ? printerInfo.totalMat1 + printerInfo.totalMat2
                           : printerInfo.totalMat1).toFixed(2) + "kg"
        }
        Label {
            objectName: "infoNozzleHeight"
            text: teskAgent.trans_QStr("Nozzle height") + " : "
                  + Number(printerInfo.nozzleHeight).toFixed(2) + "mm"
        }
    }
}
