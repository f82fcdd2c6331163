import QtQuick 2.6
import QtQuick.Controls 2.5
import QtQuick.Layouts 1.3

// One parameter row of the parameter panel. Labels, tips, links and texts
// come from configuration files that users import, so they are shown as
// plain text and a link opens only through the window's link check.
Item {
    id: row
    objectName: "param_" + key
    width: 300
    height: isBold ? 39 : 24
    enabled: !bReadOnly

    property string label: ""
    property string tip: ""
    property string key: ""
    property string hyperlink: ""
    property int type: 0
    property var stringList: []
    property bool bRange: false
    property real min: 0
    property real max: 0
    property bool bHasChild: false
    property bool bGeneralCfg: false
    property bool bModified: false
    property bool bReadOnly: false
    property int nValue: 0
    property real fValue: 0
    property string strValue: ""

    readonly property bool isBold: type === 10 || bHasChild
    readonly property bool isNumber: type === 2 || type === 3
    readonly property bool isText: type === 5 || type === 7 || type === 8
    readonly property color modifiedColor: "#afff0000"
    property alias listPopup: listPopup
    readonly property bool showSets: type === 6 && bHasChild && bGeneralCfg
                                     && paramTreeView.nViewMode === 2

    // A refreshed row brings the stored state back to the box after a
    // click has taken it over.
    onNValueChanged: check.checked = nValue !== 0

    function entryText(i) {
        if (!stringList || i < 0)
            return ""
        if (stringList.get)
            return i < stringList.count ? stringList.get(i).txt : ""
        return i < stringList.length ? stringList[i].txt : ""
    }

    // Two decimals below 10, one below 100, none above, by magnitude so
    // that negative bounds read alike.
    function boundText(v) {
        if (type === 2)
            return String(Math.round(v))
        var a = Math.abs(v)
        return v.toFixed(a < 10 ? 2 : (a < 100 ? 1 : 0))
    }

    function valueColor(hovered) {
        return (bModified || hovered) ? modifiedColor : mainWnd.bodyColor
    }

    RowLayout {
        anchors.fill: parent
        spacing: 4
        Text {
            id: labelText
            objectName: "label"
            Layout.preferredWidth: 110
            Layout.maximumWidth: 110
            text: row.label + (row.hyperlink !== "" ? " ⓘ" : "")
            textFormat: Text.PlainText
            font.pixelSize: 13
            font.bold: row.isBold
            elide: Text.ElideRight
            MouseArea {
                id: labelMouse
                anchors.fill: parent
                hoverEnabled: true
                onPressed: if (row.hyperlink !== "") tools.openLink(row.hyperlink)
            }
            ToolTip {
                visible: labelMouse.containsMouse && row.tip !== ""
                delay: 500
                timeout: 10000
                contentItem: Text {
                    text: row.tip
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: "white"
                }
            }
        }

        CheckBox {
            id: check
            objectName: "check"
            visible: row.type === 4
            checked: row.nValue !== 0
            padding: 0
            background: Rectangle {
                color: row.bModified ? row.modifiedColor : "transparent"
            }
            // A value the facade refuses springs back to the one shown before.
            onClicked: {
                if (!paramControl.setItemIntValue(row.key, checked ? 1 : 0))
                    checked = !checked
            }
        }

        Button {
            id: numberBtn
            objectName: "numberBtn"
            visible: row.isNumber
            Layout.preferredWidth: 80
            Layout.preferredHeight: 24
            padding: 0
            hoverEnabled: true
            text: row.type === 2 ? String(row.nValue) : row.fValue.toFixed(2)
            background: Rectangle {
                color: row.valueColor(numberBtn.hovered)
            }
            onClicked: {
                var isInt = row.type === 2
                paramInputDlg.setValue(isInt ? row.nValue : row.fValue, row.min, row.max,
                                       isInt ? 1 : 0.1, row.key, row.label, isInt, null)
                paramInputDlg.open()
            }
        }

        Text {
            objectName: "rangeText"
            visible: row.bRange && row.isNumber
            text: row.boundText(row.min) + " ~ " + row.boundText(row.max)
            font.pixelSize: 13
        }

        Button {
            id: listBtn
            objectName: "listBtn"
            visible: row.type === 6
            Layout.preferredWidth: 110
            Layout.preferredHeight: 24
            padding: 0
            hoverEnabled: true
            text: row.entryText(row.nValue) + " ▼"
            contentItem: Text {
                text: listBtn.text
                textFormat: Text.PlainText
                elide: Text.ElideMiddle
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            background: Rectangle {
                color: row.valueColor(listBtn.hovered)
            }
            onClicked: listPopup.open()

            Popup {
                id: listPopup
                objectName: "listPopup"
                y: listBtn.height
                width: 160
                height: Math.min(300, entries.contentHeight + 4)
                padding: 2
                ListView {
                    id: entries
                    objectName: "entries"
                    anchors.fill: parent
                    clip: true
                    model: row.stringList
                    currentIndex: row.nValue
                    delegate: ItemDelegate {
                        objectName: "entry_" + index
                        width: entries.width
                        height: 24
                        highlighted: index === row.nValue
                        text: model.txt
                        contentItem: Text {
                            text: model.txt
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            verticalAlignment: Text.AlignVCenter
                        }
                        onClicked: {
                            paramControl.setItemIntValue(row.key, index)
                            listPopup.close()
                        }
                    }
                }
            }
        }

        ToolButton {
            objectName: "addSetBtn"
            visible: row.showSets
            Layout.preferredWidth: 24
            Layout.preferredHeight: 24
            padding: 0
            text: "+"
            onClicked: {
                paramCopyDlg.setValue(row.stringList, row.nValue, row.key)
                paramCopyDlg.open()
            }
        }
        ToolButton {
            objectName: "removeSetBtn"
            visible: row.showSets
            Layout.preferredWidth: 24
            Layout.preferredHeight: 24
            padding: 0
            text: "-"
            onClicked: {
                paramControl.removeItemSet(row.entryText(row.nValue), row.key)
                mainWnd.uiCmd("paramtree update")
            }
        }

        Button {
            id: textBtn
            objectName: "textBtn"
            visible: row.isText
            Layout.preferredWidth: 160
            Layout.preferredHeight: 24
            padding: 0
            hoverEnabled: true
            text: row.strValue
            contentItem: Text {
                text: textBtn.text
                textFormat: Text.PlainText
                elide: Text.ElideRight
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            background: Rectangle {
                color: row.valueColor(textBtn.hovered)
            }
            onClicked: {
                paramTxtDlg.setValue(row.strValue, row.key, row.label)
                paramTxtDlg.open()
            }
        }

        Item {
            Layout.fillWidth: true
        }
    }
}
