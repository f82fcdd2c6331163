import QtQuick 2.6
import QtQuick.Controls 2.5
import QtQuick.Layouts 1.3

// The nozzle height: the platform driven up to the nozzle with the Z
// buttons, then taken over, or detected by the printer.
Dialog {
    id: dlg
    property alias heightValue: heightSpin.value
    title: teskAgent.trans_QStr("Nozzle Height Setting")
    modal: true
    closePolicy: Popup.NoAutoClose
    parent: Overlay.overlay
    x: (parent.width - width) / 2
    y: (parent.height - height) / 2

    RowLayout {
        spacing: 15

        PlatControl {
            objectName: "nhPlatControl"
            Layout.preferredHeight: 240
        }

        ColumnLayout {
            spacing: 15

            // Hundredths of a millimetre, shown in the locale's form.
            SpinBox {
                id: heightSpin
                objectName: "nozzleHeightSpin"
                stepSize: 5
                editable: false
                from: 0
                to: 100000
                property int decimals: 2
                textFromValue: function(value, locale) {
                    return Number(value / 100).toLocaleString(locale, 'f', decimals)
                }
                valueFromText: function(text, locale) {
                    return Number.fromLocaleString(locale, text) * 100
                }
            }
            Button {
                objectName: "applyHeightButton"
                text: teskAgent.trans_QStr("Apply Height")
                onClicked: heightSpin.value = printerStatus.posZ * 100
            }
            Button {
                objectName: "autoDetectButton"
                text: teskAgent.trans_QStr("Auto Detect")
                enabled: printerInfo.typeID !== 10115 && printerInfo.typeID !== 10116
                         && printerInfo.typeID !== 10118
                onClicked: {
                    mainWnd.waitOperate(120000, false, false, "Auto detect nozzle height", "")
                    mainWnd.processCmd("autonh")
                }
            }
        }
    }

    onOpened: {
        printerInfo = teskAgent.getCurPrinterInfo()
        heightSpin.from = printerInfo.minNH * 100
        heightSpin.to = printerInfo.maxNH * 100
        heightSpin.value = printerInfo.nozzleHeight * 100
    }

    footer: DialogButtonBox {
        Button {
            objectName: "nhCancel"
            text: teskAgent.trans_QStr("Cancel")
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
        Button {
            objectName: "nhOk"
            text: teskAgent.trans_QStr("Ok")
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
        }
    }

    // The height goes out with a point whatever the locale: the agent
    // splits its parameters at commas.
    onAccepted: {
        mainWnd.processCmd("nhdlgquit " + (heightSpin.value / 100).toFixed(2))
        printerInfo = teskAgent.getCurPrinterInfo()
    }
    onRejected: mainWnd.processCmd("nhdlgquit")
}
