import QtQuick 2.6
import QtQuick.Controls 2.5
import QtQuick.Layouts 1.3

// Maintenance and print buttons of the printer page.
GroupBox {
    id: operate
    title: teskAgent.trans_QStr("Maintain")
    property bool master: printerStatus.bMaybeMaster === true
    property bool idle: printerStatus.bIdle === true
    property bool printing: printerStatus.bPrinting === true
    property bool ready: master && idle && !printing && printerStatus.nStatus === 1

    RowLayout {
        spacing: 6

        Button {
            objectName: "initButton"
            text: teskAgent.trans_QStr("Initialize")
            enabled: operate.master && operate.idle && !operate.printing
            onClicked: {
                mainWnd.processCmd("devcmd init")
                mainWnd.waitOperate(120000, true, false, "Initializing, please wait",
                                    "devcmd stopall")
            }
        }
        Button {
            objectName: "platHeatButton"
            text: teskAgent.trans_QStr(printerStatus.heatPlat ? "Plat heat off" : "Plat heat on")
            enabled: operate.ready
            onClicked: mainWnd.processCmd("setheater 11 " + (printerStatus.heatPlat ? "0" : "450"))
        }
        Button {
            objectName: "nozzleHeightButton"
            text: teskAgent.trans_QStr("Nozzle height")
            enabled: operate.ready
            onClicked: mainWnd.processCmd("nhdlg")
        }
        Button {
            objectName: "levelButton"
            text: teskAgent.trans_QStr("Level calibrate")
            enabled: operate.ready
            onClicked: mainWnd.processCmd("leveldlg")
        }
        Button {
            objectName: "calibrateButton"
            text: teskAgent.trans_QStr("Model calibrate")
            enabled: operate.ready
            onClicked: mainWnd.processCmd("calibratedlg")
        }
        Button {
            objectName: "printButton"
            text: teskAgent.trans_QStr("Print")
            enabled: printerStatus.nStatus === 1 || printerInfo.bCorvid === true
            onClicked: {
                if (printerInfo.bCorvid === true) {
                    printJobDlg.open()
                } else {
                    fileDlgs.openFD.nOperate = 0
                    fileDlgs.openFD.selectMultiple = true
                    fileDlgs.openFD.nameFilters = ["task files(*.tsk)", "GCode files(*.gcode)"]
                    fileDlgs.openFD.open()
                }
            }
        }
        Button {
            objectName: "pauseButton"
            text: teskAgent.trans_QStr(printerStatus.nStatus === 2 ? "Pause" : "Resume")
            visible: operate.master && operate.printing
            onClicked: {
                mainWnd.waitOperate(120000, true, false,
                                    printerStatus.nStatus === 2
                                        ? "Wait for the printer to pause printing"
                                        : "Wait for the printer to resume printing", "")
                mainWnd.processCmd("pauseprint")
            }
        }
        Button {
            objectName: "stopButton"
            text: teskAgent.trans_QStr("Stop")
            enabled: operate.master
            onClicked: {
                if (operate.printing) {
                    inquireDlg.text = teskAgent.trans_QStr("Stop current print job?")
                    inquireDlg.yesCmd = "stopprint"
                    inquireDlg.yesUICmd = ""
                    inquireDlg.noCmd = ""
                    inquireDlg.noUICmd = ""
                    inquireDlg.open()
                } else {
                    mainWnd.processCmd("devcmd stopall")
                }
            }
        }
    }
}
