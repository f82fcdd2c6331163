import QtQuick 2.6
import QtQuick.Controls 2.5

// The header's combos that choose printer, nozzle, materials and quality.
// The first one lists the online printers, the printer models and the
// commands "Refresh" and "Printer Manage".
Row {
    id: header
    spacing: 4
    property var curPrinterInfo: ({ "sn": "", "bVirtual": 1 })
    property string trs_WaitPrompt: mainWnd.trans("Getting list of online printers")
    property bool bWarnVisible: false
    property alias mainParams: mainParams

    function updateParam() {
        try {
            mainParams.model = paramControl.getHeaderParamListWithOnlinePrinters()
        } catch (e) {
            console.debug("header parameters: " + e)
        }
    }

    function setCurPrinterInfo(bVirtual, sn) {
        if (mainToolBar.btnPrint)
            mainToolBar.btnPrint.enabled = !bVirtual
        curPrinterInfo = { "sn": sn, "bVirtual": bVirtual }
        if (printEditor.visible && bVirtual)
            mainToolBar.closeAllItem()
    }

    function recordWarnTextVisible(flag) {
    }

    function getDeviceIndex(name, list) {
        for (var i = 0; i < list.length; ++i) {
            if (list[i].txt === name)
                return i
        }
        return -1
    }

    function onlineCount(list) {
        var n = 0
        for (var i = 0; i < list.length; ++i) {
            if (list[i].type === 0)
                ++n
        }
        return n
    }

    // The index the device combo shows: the chosen device's, else the
    // current printer model's.
    function deviceIndex(param) {
        var list = param.stringList
        var i = getDeviceIndex(mainParams.mDeviceText, list)
        return i >= 0 ? i : param.nValue + onlineCount(list)
    }

    function deviceChosen(combo, param, index) {
        var list = param.stringList
        var entry = list[index]
        var nOnline = onlineCount(list)
        if (entry.type > 0) {
            paramControl.setGeneralItemIntValue(param.key, index - nOnline)
            setCurPrinterInfo(1, "")
        } else if (entry.type === -1) {
            if (index === list.length - 2) {
                mainWnd.processCmd("serv_getprinter  ")
                mainWnd.waitOperate(5000, true, false, trs_WaitPrompt, "")
            } else {
                mainWnd.processCmd("print")
            }
            combo.currentIndex = deviceIndex(param)
        } else {
            paramControl.setCurPrinter(String(entry.sn))
            setCurPrinterInfo(0, String(entry.sn))
        }
        mainParams.mDeviceText = combo.currentText
    }

    Repeater {
        id: mainParams
        property string mDeviceText: ""
        CComboBox {
            id: combo
            objectName: "header_" + index
            // The signal's own "index" hides the row's.
            property int nParam: index
            width: modelData.prefix === "material" ? 180 : 156
            height: 36
            anchors.verticalCenter: parent ? parent.verticalCenter : undefined
            enabled: modelTreeView.visible && !supEditor.visible
            model: modelData.stringList
            currentIndex: index === 0 ? header.deviceIndex(modelData) : modelData.nValue
            prefixImg: {
                var entry = entryAt(currentIndex)
                var name = entry && entry.img !== undefined && entry.img !== "" ? entry.img
                                                                                : modelData.prefix
                return "qrc:///res/image/" + name + ".png"
            }
            background: Rectangle {
                radius: 3
                color: paramControl.matchParam === 0 ? "lightpink" : mainWnd.bodyColor
            }
            onActivated: {
                if (nParam === 0)
                    header.deviceChosen(combo, modelData, currentIndex)
                else
                    paramControl.setGeneralItemIntValue(modelData.key, currentIndex)
            }
        }
    }

    Text {
        anchors.verticalCenter: parent.verticalCenter
        visible: paramControl.matchParam === 0
        text: "   \u26a0\ufe0f " + mainWnd.trans("Nont system parameter set")
        textFormat: Text.PlainText
    }
}
