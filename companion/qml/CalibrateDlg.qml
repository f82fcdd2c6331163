import QtQuick 2.6
import QtQuick.Controls 2.5
import QtQuick.Layouts 1.3

// The dimension calibration: the printed model's designed and measured
// sizes and its diagonals give the printer's axis scale corrections.
Dialog {
    id: dlg
    title: teskAgent.trans_QStr("Model cailbration setting")
    modal: true
    closePolicy: Popup.NoAutoClose
    parent: Overlay.overlay
    x: (parent.width - width) / 2
    y: (parent.height - height) / 2

    property var dimensionRows: [
        { "name": "X", "dimension": "80.0" },
        { "name": "Y", "dimension": "80.0" },
        { "name": "Z", "dimension": "50.0" }
    ]
    property var verticalRows: ["XY1", "XY2", "XZ1", "XZ2", "YZ1", "YZ2"]
    property var dimensionInputs: []
    property var verticalInputs: []

    function reset() {
        currentText.text = teskAgent.trans_QStr("Current calibrate setting") + " : "
                           + teskAgent.getCurErrorScaleStr()
        for (var i = 0; i < dimensionInputs.length; ++i)
            dimensionInputs[i].text = i % 2 === 0 ? dimensionRows[i / 2].dimension : ""
        for (var j = 0; j < verticalInputs.length; ++j)
            verticalInputs[j].text = ""
    }

    function warn(result) {
        mainWnd.popMessage("Warning", String(result), "[ " + result + " ]")
    }

    onOpened: reset()

    ColumnLayout {
        spacing: 20

        Image {
            objectName: "calibratePicture"
            source: "qrc:///res/calibrate_Dimension.png"
            sourceSize.width: 700
            sourceSize.height: 140
        }
        Label {
            id: currentText
            objectName: "currentCalibration"
        }
        RowLayout {
            spacing: 40

            GroupBox {
                title: teskAgent.trans_QStr("Dimension accuracy")
                GridLayout {
                    columns: 3
                    columnSpacing: 12
                    Label { Layout.preferredWidth: 30; text: teskAgent.trans_QStr("Axis") }
                    Label { Layout.preferredWidth: 60; text: teskAgent.trans_QStr("Dimension") }
                    Label { Layout.preferredWidth: 60; text: teskAgent.trans_QStr("Measure") }
                    Repeater {
                        model: dlg.dimensionRows.length * 3
                        Loader {
                            property int row: Math.floor(index / 3)
                            property int column: index % 3
                            sourceComponent: column === 0 ? axisLabel : caliInput
                            onLoaded: {
                                if (column === 0) {
                                    item.text = " " + dlg.dimensionRows[row].name + " : "
                                } else {
                                    item.objectName = "cali_" + dlg.dimensionRows[row].name
                                                      + (column === 1 ? "_dimension" : "_measure")
                                    var inputs = dlg.dimensionInputs
                                    inputs[row * 2 + column - 1] = item
                                    dlg.dimensionInputs = inputs
                                }
                            }
                        }
                    }
                }
            }

            GroupBox {
                title: teskAgent.trans_QStr("Vertical calibration")
                GridLayout {
                    columns: 4
                    rowSpacing: 8
                    Repeater {
                        model: dlg.verticalRows.length * 2
                        Loader {
                            property int entry: Math.floor(index / 2)
                            sourceComponent: index % 2 === 0 ? axisLabel : caliInput
                            onLoaded: {
                                if (index % 2 === 0) {
                                    item.text = " " + dlg.verticalRows[entry] + " : "
                                } else {
                                    item.objectName = "cali_" + dlg.verticalRows[entry]
                                    var inputs = dlg.verticalInputs
                                    inputs[entry] = item
                                    dlg.verticalInputs = inputs
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    Component {
        id: axisLabel
        Label {}
    }
    Component {
        id: caliInput
        TextField {
            width: 60
            implicitWidth: 60
            placeholderText: "-"
            selectByMouse: true
            // The "." is a point: "80,5" is refused, not read as 80.
            validator: RegExpValidator { regExp: /^([0-9]+)(\.[0-9]+)?$/ }
        }
    }

    footer: DialogButtonBox {
        Button {
            objectName: "caliReset"
            text: teskAgent.trans_QStr("Reset")
            DialogButtonBox.buttonRole: DialogButtonBox.ActionRole
            onClicked: {
                var result = teskAgent.caliReset()
                if (result === 0)
                    dlg.reset()
                else
                    dlg.warn(result)
            }
        }
        Button {
            objectName: "caliCancel"
            text: teskAgent.trans_QStr("Cancel")
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
        Button {
            objectName: "caliOk"
            text: teskAgent.trans_QStr("Ok")
            DialogButtonBox.buttonRole: DialogButtonBox.ActionRole
            onClicked: {
                var param = ""
                var i
                for (i = 0; i < dlg.dimensionInputs.length; ++i) {
                    console.log("calibration input", dlg.dimensionInputs[i].objectName,
                                dlg.dimensionInputs[i].text)
                    param += dlg.dimensionInputs[i].text + " ;"
                }
                for (i = 0; i < dlg.verticalInputs.length; ++i) {
                    console.log("calibration input", dlg.verticalInputs[i].objectName,
                                dlg.verticalInputs[i].text)
                    param += dlg.verticalInputs[i].text + " ;"
                }
                var result = teskAgent.caliApply(param)
                if (result === 0)
                    dlg.close()
                else
                    dlg.warn(result)
            }
        }
    }
}
