import QtQuick 2.6
import QtQuick.Window 2.2
import QtQuick.Controls 2.5
import QtQuick.Layouts 1.3

// Tesk's window. It keeps no printer state of its own: every value comes
// from the agent's getters, every action goes out as a command line
// through processCmd, and the agent answers through the queued signals
// below.
Window {
    id: mainWnd
    objectName: "Tesk QML window"
    visible: true
    width: 900
    height: 600
    color: "#e0e0e0"
    title: "Tesk"

    property int curProgIndex: -1
    property int nUpdateCount: 0
    property variant printerSettingStatus: ({})
    property var printerStatus: unlinkStatus
    property var unlinkStatus: ({
        "bConnected": false, "bMaybeMaster": false, "sn": -1, "status": "No Printer",
        "statusColor": "lightgrey", "systemStatus": 0, "tempN0": 10, "tempN1": 10,
        "tempPlat": 10, "heatN0": false, "heatN1": false, "heatPlat": false, "posX": 0,
        "posY": 0, "posZ": 0, "posE": 0, "curLayer": 0, "curHeight": 0, "percent": -1,
        "remineTime": "0h:0m", "strPos": " \n ", "posIdx": -1, "sizeZ": 100,
        "bPrinting": false, "bIdle": false, "progress": 0
    })
    property var printerInfo: ({
        "type": "", "sn": 0, "typeID": 0, "totalMat1": 0, "totalMat2": 0,
        "nozzleNumber": 1, "nozzleHeight": 0, "bCorvid": false, "bFixedPlat": false,
        "minNH": 0, "maxNH": 0
    })
    property var matSet0: ({ "matName": "unkonw", "matIdx": 0, "matWeight": 100 })
    property var matSet1: ({ "matName": "unkonw", "matIdx": 0, "matWeight": 100 })
    property real nozzleDia: 0.4
    property var levelData: ["", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "",
                             "", "", "", "", "", "", "", "", ""]

    signal uiCmd(string cmd)
    signal processCmd(string cmd)
    signal popMessage(string title, string msg, string value)
    signal popConfirm(string title, string msg)
    signal popInquire(string title, string msg, string yesCmd, string yesUICmd, string noCmd,
                      string noUICmd)
    signal waitOperate(int maxTime, bool bWaitIdle, bool bProgress, string prompt,
                       string stopCmd)
    signal updatePrinterPage()
    signal updatePrinterNetWorkInfoPage(int nType)

    function tr(text) {
        return teskAgent.trans_QStr(text)
    }

    function delay(ms, callback) {
        timer.interval = ms
        timer.repeat = false
        var release = function() {
            timer.triggered.disconnect(callback)
            timer.triggered.disconnect(release)
        }
        timer.triggered.connect(callback)
        timer.triggered.connect(release)
        timer.start()
    }

    function updateList(model, list) {
        var n = list.length
        var i
        if (model.count <= n) {
            for (i = 0; i < model.count; ++i)
                model.set(i, list[i])
            for (i = model.count; i < n; ++i)
                model.append(list[i])
        } else {
            for (i = 0; i < n; ++i)
                model.set(i, list[i])
            model.remove(n, model.count - n)
        }
    }

    function updateMatList() {
        updateList(matList, teskAgent.getCurMatList(1))
        updateList(printerMatList, teskAgent.getCurMatList(2))
        updateList(availableMatList, teskAgent.getCurMatList(3))
    }

    function updateMaterial() {
        updateList(matList, teskAgent.getCurMatList(1))
        matSet0 = teskAgent.getCurMatSettings(0)
        matSet1 = teskAgent.getCurMatSettings(1)
    }

    function updatePrinterInfo() {
        updateMaterial()
        nozzleDia = teskAgent.getCurNozzleDia()
        updateList(diaList, teskAgent.getAvailableDia())
        levelData = teskAgent.getLevelData()
    }

    function updatePrinterTab() {
        var list = teskAgent.getCurDevList()
        updateList(printerList, list)
        var recent = ""
        for (var i = 0; i < list.length; ++i)
            recent += list[i].sn + " "
        settings.recentPrinters = recent
        printerInfo = teskAgent.getCurPrinterInfo()
        updatePrinterInfo()
    }

    ListModel {
        id: devList
        ListElement { sn: -1; pName: ""; conType: 0; accessCtrl: 0 }
    }
    ListModel { id: printerList }
    ListModel { id: heaterList }
    ListModel { id: matList }
    ListModel { id: printerMatList }
    ListModel { id: availableMatList }
    ListModel { id: diaList }
    ListModel { id: jobList }
    ListModel { id: customeIpList }

    TeskSetting { id: settings }

    Timer {
        id: updateTimer
        interval: 50
        repeat: true
        running: true
        // The tick never stops, also while the search list is empty: a
        // print that ends after a fruitless search must still be finished.
        onTriggered: {
            mainWnd.nUpdateCount += 1
            mainWnd.updatePrinterPage()
            teskAgent.checkOperator()
        }
    }

    Timer {
        id: watchDogTimer
        interval: 1000
        repeat: true
        running: true
        property int prevCount: -1
        onTriggered: {
            if (mainWnd.nUpdateCount === prevCount)
                console.log("The updateTimer is stoped !!! ")
            else
                prevCount = mainWnd.nUpdateCount
        }
    }

    Timer { id: timer }

    onUpdatePrinterPage: {
        if (teskAgent.isNoCurDev())
            printerStatus = JSON.parse(JSON.stringify(unlinkStatus))
        else
            printerStatus = teskAgent.getCurPrinterStatus()
        updateList(heaterList, teskAgent.getCurHeaterStatus())
    }

    onUpdatePrinterNetWorkInfoPage: {
        var list = teskAgent.getCurPrinterNetWorkInfo(nType)
        if (list.length > 1)
            updateList(customeIpList, list)
    }

    onUiCmd: {
        console.log("Received cmd from back end:", cmd.split(" ")[0])
        var words = cmd.split(" ")
        var word = words[0]
        var second = words.length > 1 ? words[1] : ""
        if (word === "update") {
            if (second === "usbdev" || second === "netdev" || second === "alldev") {
                var type = second === "usbdev" ? 1 : (second === "netdev" ? 2 : 3)
                updateList(devList, teskAgent.getSearchDevList(type))
                selDevDlg.open()
            } else if (second === "printertab") {
                updatePrinterTab()
            } else if (second === "material") {
                console.log("update material")
                updateMaterial()
            } else if (second === "nozzle") {
                console.log("update nozzle")
                nozzleDia = teskAgent.getCurNozzleDia()
            } else if (second === "joblist") {
                updateList(jobList, teskAgent.getJobList(printJobDlg.bHistory))
            } else if (second === "matlist") {
                updateMatList()
            } else if (second === "printerconfigs") {
                printerSettingStatus = teskAgent.updateCurPrinterConfigStatus()
            } else if (second === "printerinfo") {
                updatePrinterInfo()
            }
        } else if (word === "editmat") {
            console.log("edit material")
        } else if (word === "autolevelend") {
            waitDlg.close()
            printerInfo = teskAgent.getCurPrinterInfo()
            levelData = teskAgent.getLevelData()
            popMessage("Auto leveling", "Auto platform leveling finished", "")
        } else if (word === "autonhend") {
            waitDlg.close()
            printerInfo = teskAgent.getCurPrinterInfo()
            nhDlg.heightValue = printerInfo.nozzleHeight * 100
            popMessage("Nozzle Height Setting", "Set new value",
                       Number(printerInfo.nozzleHeight).toFixed(2))
        } else if (word === "agentstart") {
            if (settings.bAutoConnect)
                processCmd("autoconnect " + settings.recentPrinters)
        } else if (word === "open") {
            if (second === "nhdlg")
                nhDlg.open()
            else if (second === "leveldlg")
                levelDlg.open()
            else if (second === "calibratedlg")
                calibrateDlg.open()
        } else if (word === "sendTaskEnd") {
            console.log("send task file end, close wait dialog and begin to print")
            waitDlg.close()
            processCmd("refreshjoblist 0")
        } else if (word === "popup") {
            mainWnd.show()
            mainWnd.raise()
            mainWnd.requestActivate()
        } else if (word === "pauseprint") {
            waitDlg.close()
        } else if (word === "setcurprinterap") {
            teskAgent.getCurPrinterConfigStatus()
        }
    }

    onPopMessage: {
        messageDlg.title = tr(title)
        var m = msg !== "" ? tr(msg) : msg
        if (value !== "")
            messageDlg.text = m + (m !== "" ? " : " : "") + value
        else
            messageDlg.text = m
        messageDlg.open()
    }

    onPopConfirm: {
        confirmDlg.title = tr(title)
        confirmDlg.text = tr(msg)
        confirmDlg.open()
    }

    onPopInquire: {
        inquireDlg.title = tr(title)
        inquireDlg.text = tr(msg)
        inquireDlg.yesCmd = yesCmd
        inquireDlg.yesUICmd = yesUICmd
        inquireDlg.noCmd = noCmd
        inquireDlg.noUICmd = noUICmd
        inquireDlg.open()
    }

    onWaitOperate: {
        if (maxTime < 0) {
            waitDlg.close()
            return
        }
        waitDlg.setMaxWait(maxTime)
        waitDlg.msg = prompt === "" ? "" : tr(prompt)
        waitDlg.stopCmd = stopCmd
        waitDlg.bWaitIdle = bWaitIdle
        waitDlg.bProgress = bProgress
        waitDlg.open()
    }

    PrinterBar {
        id: printerBar
        objectName: "printerBar"
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
    }

    BlankPage {
        id: blankPage
        objectName: "blankPage"
        anchors.fill: parent
        visible: printerList.count === 0
    }

    PrinterPage {
        id: printerPage
        objectName: "printerPage"
        anchors.top: printerBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        visible: printerList.count > 0 && printerStatus.bConnected === true
    }

    ReConnectPage {
        id: reConnectPage
        objectName: "reConnectPage"
        anchors.centerIn: parent
        visible: printerList.count > 0 && printerStatus.bConnected !== true
    }

    SelectDev { id: selDevDlg; objectName: "selDevDlg" }
    MsgDialog { id: messageDlg; objectName: "messageDlg" }
    ConfirmDlg { id: confirmDlg; objectName: "confirmDlg" }
    WaitDialog { id: waitDlg; objectName: "waitDlg" }
    InquireDlg { id: inquireDlg; objectName: "inquireDlg" }
    NozzleHeightDlg { id: nhDlg; objectName: "nhDlg" }
    LevelDlg { id: levelDlg; objectName: "levelDlg" }
    CalibrateDlg { id: calibrateDlg; objectName: "calibrateDlg" }
    PrintJobDlg { id: printJobDlg; objectName: "printJobDlg" }
    FileDlgs { id: fileDlgs; objectName: "fileDlgs" }
    AboutDlg { id: aboutDlg; objectName: "aboutDlg" }
    MatEditDlg { id: matEditDlg; objectName: "matEditDlg" }
    PrinterSetting { id: printerSetting; objectName: "printerSetting" }

    Component.onCompleted: {
        console.log("QML window start!")
        processCmd("popup")
    }
}
