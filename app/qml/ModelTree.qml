import QtQuick 2.6
import QtQuick.Controls 2.5
import QtQuick.Layouts 1.3

// The left panel's model list: a head with the general configuration and
// one row per entity map of the window's modelList. It owns the dialog that
// edits a sub-configuration's height range, which the window fills for the
// UI command "subcfg".
Item {
    id: modelTreeRoot
    objectName: "modelTree"
    width: 300
    property alias rangeDlg: paramRangeDlg
    property alias listView: modelListView

    // The settings buttons of the panel and of the rows hand the left area
    // to the parameter panel; the window shows exactly one of the two.
    function toggleList() {
        modelTreeRoot.visible = !modelTreeRoot.visible
    }

    Rectangle {
        id: head
        objectName: "modelTreeHead"
        width: parent.width
        height: 40
        color: mainWnd.bodyColor
        radius: 5
        RowLayout {
            anchors.fill: parent
            anchors.margins: 5
            spacing: 8
            RoundButton {
                id: generalSetting
                objectName: "generalSettingBtn"
                Layout.preferredWidth: 32
                Layout.preferredHeight: 32
                padding: 4
                icon.source: "qrc:///res/image/setting.png"
                icon.color: "transparent"
                onClicked: {
                    paramControl.setCurConfig(-1, -1)
                    modelTreeRoot.toggleList()
                }
            }
            Button {
                id: generalConfigBtn
                objectName: "generalConfigBtn"
                Layout.preferredWidth: 160
                Layout.preferredHeight: 32
                flat: true
                text: appConfig.curGeneralConfig
                contentItem: Text {
                    text: generalConfigBtn.text
                    textFormat: Text.PlainText
                    elide: Text.ElideMiddle
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                hoverEnabled: true
                ToolTip {
                    visible: generalConfigBtn.hovered
                    delay: 1000
                    contentItem: Text {
                        text: mainWnd.trans("Select general settings")
                        textFormat: Text.PlainText
                        color: "white"
                    }
                }
                onClicked: configDlg.open()
            }
            Item {
                Layout.fillWidth: true
            }
        }
    }

    ListView {
        id: modelListView
        objectName: "modelListView"
        anchors.top: head.bottom
        anchors.topMargin: 10
        anchors.bottom: parent.bottom
        width: parent.width
        clip: true
        spacing: 10
        model: modelList
        delegate: ModelItem {
            entityID: model.entityID
            nModelType: model.nModelType
            entityColor: model.entityColor
            bkColor: model.bkColor
            name: model.name
            fullPath: model.fullPath
            nSelected: model.nSelected
            nHiden: model.nHiden
            nTransparent: model.nTransparent
            configName: model.configName
            configLinked: model.configLinked
            basicInfo: model.basicInfo
            subModels: model.subModels
            subConfigs: model.subConfigs
            zmin: model.zmin
            zmax: model.zmax
            onSettingsClicked: modelTreeRoot.toggleList()
        }
        ScrollIndicator.vertical: ScrollIndicator {}
    }

    ParamRangeDlg {
        id: paramRangeDlg
        objectName: "paramRangeDlg"
    }
}
