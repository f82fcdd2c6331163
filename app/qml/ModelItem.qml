import QtQuick 2.6
import QtQuick.Controls 2.5
import QtQuick.Layouts 1.3

// One entity row of the model list: a head with the name, a line of
// buttons, and details with the information lines, the sub-models and the
// main and height-range configurations. Names and paths come from files,
// so every text shown from the row is plain text.
Rectangle {
    id: item
    objectName: "modelItem_" + entityID
    width: 284
    height: column.height + 8
    radius: 14
    color: bkColor

    property int entityID: -1
    property int nModelType: 1
    property string entityColor: "#0"
    property string bkColor: "#5fccffcc"
    property string name: ""
    property string fullPath: ""
    property int nSelected: 0
    property int nHiden: 0
    property int nTransparent: 0
    property string configName: ""
    property bool configLinked: false
    property var basicInfo: []
    property var subModels: []
    property var subConfigs: []
    property real zmin: 0
    property real zmax: 0

    readonly property bool isModel: nModelType === 1
    readonly property int headHeight: 32
    readonly property int funcHeight: 28
    readonly property int detailHeight: 24
    readonly property int btnSize: 20
    readonly property int iconSize: 14
    readonly property color hoverColor: "lightpink"
    property alias expanded: expandBtn.checked

    // A settings button of a configuration line was pressed: the list gives
    // way to the parameter panel.
    signal settingsClicked

    function selectCmd(id, modifiers) {
        return ((modifiers & Qt.ShiftModifier) ? "sel add " : "sel reset ") + id
    }

    // The colour dialog takes "#" and six digits; a nine-character text
    // carries the alpha in its first two digits.
    function openColorDialog() {
        colorDlg.entityID = entityID
        colorDlg.nType = 0
        if (entityColor.length === 9) {
            colorDlg.alphaColor = entityColor.substr(1, 2)
            colorDlg.color = "#" + entityColor.substr(3)
        } else {
            colorDlg.alphaColor = ""
            colorDlg.color = entityColor
        }
        colorDlg.open()
    }

    function rangeText(cfg) {
        return cfg.name + "(" + Number(cfg.rangeZ0).toFixed(2) + "~" + Number(cfg.rangeZ1).toFixed(2)
                + ")"
    }

    Column {
        id: column
        x: 4
        y: 4
        width: parent.width - 8
        spacing: 0

        Rectangle {
            id: head
            objectName: "head"
            width: parent.width
            height: item.headHeight
            radius: item.radius
            color: (headMouse.containsMouse || item.nSelected) ? item.hoverColor : "transparent"
            MouseArea {
                id: headMouse
                anchors.fill: parent
                hoverEnabled: true
                onClicked: mainWnd.processCmd(item.selectCmd(item.entityID, mouse.modifiers))
            }
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 4
                anchors.rightMargin: 8
                spacing: 4
                ToolButton {
                    id: expandBtn
                    objectName: "expandBtn"
                    checkable: true
                    checked: false
                    text: checked ? "▼" : "▶"
                    Layout.preferredWidth: 28
                    Layout.preferredHeight: 28
                    padding: 0
                }
                Text {
                    id: nameText
                    objectName: "nameText"
                    Layout.fillWidth: true
                    text: item.name
                    textFormat: Text.PlainText
                    font.bold: true
                    font.pixelSize: 16
                    elide: Text.ElideMiddle
                    MouseArea {
                        id: nameMouse
                        anchors.fill: parent
                        hoverEnabled: true
                        onClicked: mainWnd.processCmd(item.selectCmd(item.entityID,
                                                                     mouse.modifiers))
                    }
                    ToolTip {
                        visible: nameMouse.containsMouse && item.fullPath !== ""
                        contentItem: Text {
                            text: item.fullPath
                            textFormat: Text.PlainText
                            color: "white"
                        }
                    }
                }
            }
        }

        // The function line, right-aligned.
        Item {
            width: parent.width
            height: item.funcHeight
            Row {
                anchors.right: parent.right
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4
                RoundButton {
                    id: colorBtn
                    objectName: "colorBtn"
                    visible: item.isModel
                    width: item.btnSize
                    height: item.btnSize
                    padding: 0
                    background: Rectangle {
                        radius: width / 2
                        color: item.entityColor
                        border.color: "grey"
                    }
                    onClicked: item.openColorDialog()
                }
                ToolButton {
                    id: visibleBtn
                    objectName: "visibleBtn"
                    width: item.btnSize
                    height: item.btnSize
                    padding: 0
                    property string iconName: item.nHiden ? "hide.png" : "show.png"
                    icon.source: "qrc:///res/image/" + iconName
                    icon.width: item.iconSize
                    icon.height: item.iconSize
                    icon.color: "transparent"
                    onClicked: mainWnd.processCmd("setflag 2 " + item.entityID + " t")
                }
                ToolButton {
                    id: transparentBtn
                    objectName: "transparentBtn"
                    width: item.btnSize
                    height: item.btnSize
                    padding: 0
                    icon.source: item.nTransparent ? "qrc:///res/image/transparent.png"
                                                   : "qrc:///res/image/solid_vir.png"
                    icon.width: item.iconSize
                    icon.height: item.iconSize
                    icon.color: "transparent"
                    onClicked: mainWnd.processCmd("setflag 3 " + item.entityID + " t")
                }
                ToolButton {
                    id: saveBtn
                    objectName: "saveBtn"
                    width: item.btnSize
                    height: item.btnSize
                    padding: 0
                    icon.source: "qrc:///res/image/savemodel.png"
                    icon.width: item.iconSize
                    icon.height: item.iconSize
                    icon.color: "transparent"
                    onClicked: {
                        mainWnd.processCmd("sel reset " + item.entityID)
                        mainWnd.processCmd("save " + item.entityID)
                    }
                }
                ToolButton {
                    id: addSubBtn
                    objectName: "addSubBtn"
                    visible: item.isModel
                    width: item.btnSize
                    height: item.btnSize
                    padding: 0
                    text: "+"
                    hoverEnabled: true
                    ToolTip.visible: hovered
                    ToolTip.text: mainWnd.trans("Add a child model")
                    onClicked: {
                        baseModelDlg.parentEntityID = item.entityID
                        baseModelDlg.open()
                    }
                }
                ToolButton {
                    id: delBtn
                    objectName: "delBtn"
                    width: item.btnSize
                    height: item.btnSize
                    padding: 0
                    text: "-"
                    onClicked: mainWnd.processCmd("del " + item.entityID)
                }
            }
        }

        // Details.
        Column {
            id: details
            objectName: "details"
            visible: expandBtn.checked
            width: parent.width

            Repeater {
                model: item.basicInfo
                Text {
                    width: details.width - 8
                    height: item.detailHeight
                    x: 8
                    text: model.info
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    elide: Text.ElideRight
                    verticalAlignment: Text.AlignVCenter
                }
            }

            Repeater {
                id: subModelRepeater
                objectName: "subModelRepeater"
                model: item.subModels
                RowLayout {
                    id: subLine
                    objectName: "subModel_" + model.subID
                    width: details.width
                    height: item.detailHeight
                    spacing: 2
                    property int subID: model.subID
                    property int subType: model.subType
                    Button {
                        id: subNameBtn
                        objectName: "subNameBtn"
                        flat: true
                        Layout.fillWidth: true
                        Layout.preferredHeight: item.detailHeight
                        padding: 0
                        text: "◲ " + model.subName
                        contentItem: Text {
                            text: subNameBtn.text
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            verticalAlignment: Text.AlignVCenter
                        }
                        MouseArea {
                            anchors.fill: parent
                            onClicked: mainWnd.processCmd(item.selectCmd(subLine.subID,
                                                                         mouse.modifiers))
                        }
                    }
                    ComboBox {
                        id: subTypeCombo
                        objectName: "subTypeCombo"
                        Layout.preferredWidth: 110
                        Layout.preferredHeight: item.detailHeight
                        font.pixelSize: 12
                        model: ["Union", "Subtract", "Infill 100%", "infill 50%", "infill 33%",
                            "Infill 25%", "Infill 15%", "Infill 10%", "Infill 0%", "Separate",
                            "Extruder 2", "Support"]
                        currentIndex: subLine.subType
                        // Only a choice differing from the stored type is sent;
                        // the row then comes back from the core with it.
                        onActivated: {
                            if (index !== subLine.subType)
                                mainWnd.processCmd("setsubtype " + item.entityID + " "
                                                   + subLine.subID + " " + index + " -123")
                        }
                    }
                    ToolButton {
                        objectName: "delSubModelBtn"
                        Layout.preferredWidth: item.btnSize
                        Layout.preferredHeight: item.btnSize
                        padding: 0
                        text: "✕"
                        onClicked: mainWnd.processCmd("delsubmodel " + item.entityID + " "
                                                      + subLine.subID)
                    }
                }
            }

            // The main configuration of a model entity.
            RowLayout {
                id: mainCfgLine
                objectName: "mainCfgLine"
                visible: item.isModel
                width: details.width
                height: item.detailHeight
                spacing: 2
                ToolButton {
                    objectName: "mainCfgSettingBtn"
                    Layout.preferredWidth: item.btnSize
                    Layout.preferredHeight: item.btnSize
                    padding: 0
                    icon.source: "qrc:///res/image/setting.png"
                    icon.width: item.iconSize
                    icon.height: item.iconSize
                    icon.color: "transparent"
                    onClicked: {
                        paramControl.setCurConfig(item.entityID, -1)
                        item.settingsClicked()
                    }
                }
                Button {
                    id: configNameBtn
                    objectName: "configNameBtn"
                    flat: true
                    Layout.fillWidth: true
                    Layout.preferredHeight: item.detailHeight
                    padding: 0
                    text: item.configName
                    contentItem: Text {
                        text: configNameBtn.text
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        verticalAlignment: Text.AlignVCenter
                    }
                }
                ToolButton {
                    id: mainLinkBtn
                    objectName: "mainLinkBtn"
                    Layout.preferredWidth: item.btnSize
                    Layout.preferredHeight: item.btnSize
                    padding: 0
                    // Shows the stored state: the row comes back from the core
                    // with the new one after the command.
                    property bool linked: item.configLinked
                    property string iconName: linked ? "link.png" : "unlink.png"
                    icon.source: "qrc:///res/image/" + iconName
                    icon.width: item.iconSize
                    icon.height: item.iconSize
                    icon.color: "transparent"
                    onClicked: mainWnd.processCmd("cfglink " + item.entityID + " -1 "
                                                  + (linked ? 0 : 1))
                }
                ToolButton {
                    objectName: "addSubCfgBtn"
                    Layout.preferredWidth: item.btnSize
                    Layout.preferredHeight: item.btnSize
                    padding: 0
                    text: "+"
                    hoverEnabled: true
                    ToolTip.visible: hovered
                    ToolTip.text: mainWnd.trans("Add a config at specail height")
                    onClicked: mainWnd.processCmd("addsubcfg " + item.entityID)
                }
            }

            Repeater {
                id: subCfgRepeater
                objectName: "subCfgRepeater"
                model: item.isModel ? item.subConfigs : []
                RowLayout {
                    id: cfgLine
                    objectName: "subCfg_" + model.subID
                    width: details.width
                    height: item.detailHeight
                    spacing: 2
                    property int subID: model.subID
                    property real rangeZ0: model.rangeZ0
                    property real rangeZ1: model.rangeZ1
                    ToolButton {
                        objectName: "subCfgSettingBtn"
                        Layout.preferredWidth: item.btnSize
                        Layout.preferredHeight: item.btnSize
                        padding: 0
                        icon.source: "qrc:///res/image/setting.png"
                        icon.width: item.iconSize
                        icon.height: item.iconSize
                        icon.color: "transparent"
                        onClicked: {
                            paramControl.setCurConfig(item.entityID, cfgLine.subID)
                            item.settingsClicked()
                        }
                    }
                    Button {
                        id: rangeBtn
                        objectName: "subCfgRangeBtn"
                        flat: true
                        Layout.maximumWidth: 165
                        Layout.fillWidth: true
                        Layout.preferredHeight: item.detailHeight
                        padding: 0
                        text: item.rangeText(model)
                        contentItem: Text {
                            text: rangeBtn.text
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            verticalAlignment: Text.AlignVCenter
                        }
                        onClicked: mainWnd.uiCmd("subcfg " + item.entityID + " " + cfgLine.subID
                                                 + " " + (item.zmin - 1) + " " + (item.zmax + 1)
                                                 + " " + cfgLine.rangeZ0 + " " + cfgLine.rangeZ1)
                    }
                    ToolButton {
                        id: subLinkBtn
                        objectName: "subCfgLinkBtn"
                        Layout.preferredWidth: item.btnSize
                        Layout.preferredHeight: item.btnSize
                        padding: 0
                        property bool linked: model.linked
                        property string iconName: linked ? "link.png" : "unlink.png"
                        icon.source: "qrc:///res/image/" + iconName
                        icon.width: item.iconSize
                        icon.height: item.iconSize
                        icon.color: "transparent"
                        onClicked: mainWnd.processCmd("cfglink " + item.entityID + " "
                                                      + cfgLine.subID + " " + (linked ? 0 : 1))
                    }
                    ToolButton {
                        objectName: "delSubCfgBtn"
                        Layout.preferredWidth: item.btnSize
                        Layout.preferredHeight: item.btnSize
                        padding: 0
                        text: "✕"
                        onClicked: mainWnd.processCmd("delsubcfg " + item.entityID + " "
                                                      + cfgLine.subID)
                    }
                }
            }
        }
    }
}
