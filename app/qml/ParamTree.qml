import QtQuick 2.6
import QtQuick.Controls 2.5
import QtQuick.Layouts 1.3

// The parameter panel: the parameters of the configuration chosen through
// setCurConfig, by section and expertise level. The window fills the rows
// for "paramtree update" from this panel's section, priority and flags.
Rectangle {
    id: panel
    objectName: "paramTree"
    width: 300
    color: mainWnd.bodyColor
    radius: 5

    property int nSection: 0
    property string strTab: ""
    property int nPrior: 0
    property int nViewMode: 0
    property var modeName: ["Basic", "Advance", "Expert"]
    readonly property var modePrior: [0, 3, 6]
    readonly property var sectList: [
        {"name": "Slice", "tab": "Tab_Slice", "section": 1},
        {"name": "Path", "tab": "Tab_ScanPath", "section": 1},
        {"name": "Special", "tab": "Tab_Special", "section": 1},
        {"name": "Print", "tab": "Tab_Print", "section": 16},
        {"name": "Printer", "tab": "Tab_Machine", "section": 256},
        {"name": "Extruder", "tab": "Tab_Extruder", "section": 256},
        {"name": "Script", "tab": "Tab_Script", "section": 256},
        {"name": "Mat lib", "tab": "Tab_MaterialLib", "section": 4096}
    ]
    property alias model: paramList.model
    property alias bShowAll: allCheck.checked
    property alias bOnlyModified: modifiedCheck.checked
    property alias bIndicatorActive: indicator.active
    property alias listView: paramList

    function setViewMode() {
        mainWnd.uiCmd("paramtree update")
        bIndicatorActive = true
    }

    function selectSection(i) {
        nSection = i
        strTab = sectList[i].tab
    }

    onVisibleChanged: {
        if (visible) {
            selectSection(0)
            setViewMode()
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 5
        spacing: 4

        RowLayout {
            Layout.fillWidth: true
            Button {
                id: modeBtn
                objectName: "modeBtn"
                text: mainWnd.trans(panel.modeName[panel.nViewMode])
                onClicked: {
                    panel.nViewMode = (panel.nViewMode + 1) % 3
                    panel.nPrior = panel.modePrior[panel.nViewMode]
                    panel.setViewMode()
                }
            }
            CheckBox {
                id: allCheck
                objectName: "allCheck"
                text: mainWnd.trans("All")
                visible: panel.nViewMode > 0
                onClicked: panel.setViewMode()
            }
            CheckBox {
                id: modifiedCheck
                objectName: "modifiedCheck"
                text: mainWnd.trans("Modified")
                onClicked: panel.setViewMode()
            }
        }

        GridLayout {
            objectName: "sectionGrid"
            columns: 4
            columnSpacing: 2
            rowSpacing: 2
            Repeater {
                id: sectionRepeater
                model: panel.sectList.length
                Button {
                    objectName: "section_" + index
                    Layout.preferredWidth: 72
                    Layout.preferredHeight: 32
                    padding: 2
                    enabled: panel.nViewMode > 0
                    text: mainWnd.trans(panel.sectList[index].name)
                    highlighted: panel.nViewMode > 0
                                 && (panel.nSection === index || panel.bShowAll)
                    onClicked: {
                        panel.selectSection(index)
                        panel.setViewMode()
                    }
                }
            }
        }

        ListView {
            id: paramList
            objectName: "paramList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            // A row has only the values of its kind; the others read as empty.
            delegate: ParamElement {
                label: model.label
                tip: model.tip
                key: model.key
                hyperlink: model.hyperlink
                type: model.type
                stringList: model.stringList
                bRange: model.bRange
                min: model.min
                max: model.max
                bHasChild: model.bHasChild
                bGeneralCfg: model.bGeneralCfg
                bModified: model.bModified
                bReadOnly: model.bReadOnly !== undefined && model.bReadOnly
                nValue: model.nValue !== undefined ? model.nValue : 0
                fValue: model.fValue !== undefined ? model.fValue : 0
                strValue: model.strValue !== undefined ? model.strValue : ""
            }
            ScrollIndicator.vertical: ScrollIndicator {
                id: indicator
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 2
            Repeater {
                model: [["Default", "config_default"], ["Apply", "config_apply"],
                    ["Cancel", "config_cancel"], ["Ok", "config_ok"]]
                Button {
                    objectName: "close_" + modelData[0]
                    Layout.fillWidth: true
                    text: mainWnd.trans(modelData[0])
                    onClicked: mainWnd.uiCmd(modelData[1])
                }
            }
        }
    }
}
