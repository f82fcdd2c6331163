import QtQuick 2.6
import QtQuick.Controls 2.5
import QtQuick.Layouts 1.3

// The choice of a found printer; a protected printer asks for its password.
Dialog {
    id: dlg
    property int itemWidth: 360
    title: teskAgent.trans_QStr("Select Printer")
    modal: true
    closePolicy: Popup.NoAutoClose
    parent: Overlay.overlay
    x: (parent.width - width) / 2
    y: (parent.height - height) / 2

    function selectedRow() {
        return devList.get(devBox.currentIndex)
    }

    Item {
        implicitWidth: dlg.itemWidth
        implicitHeight: devList.count > 0 ? devBox.implicitHeight : 50

        ComboBox {
            id: devBox
            objectName: "devBox"
            width: dlg.itemWidth
            visible: devList.count > 0
            model: devList
            textRole: "pName"
            contentItem: Text {
                leftPadding: 8
                width: dlg.itemWidth - 70
                text: devBox.displayText
                elide: Text.ElideMiddle
                verticalAlignment: Text.AlignVCenter
            }
        }
        Label {
            objectName: "noPrinterLabel"
            height: 50
            visible: devList.count === 0
            verticalAlignment: Text.AlignVCenter
            text: teskAgent.trans_QStr("Can't find 3d printer")
        }
    }

    onOpened: {
        devBox.currentIndex = 0
        mainWnd.waitOperate(-1, false, false, "", "")
    }

    onAccepted: {
        if (devList.count === 0)
            return
        var row = selectedRow()
        if (row.accessCtrl === 0) {
            mainWnd.processCmd("connect " + row.sn + " " + row.conType)
        } else {
            pwdDlg.title = row.pName
            pwdDlg.open()
        }
    }

    footer: DialogButtonBox {
        Button {
            objectName: "selDevRefresh"
            text: teskAgent.trans_QStr("Refresh")
            DialogButtonBox.buttonRole: DialogButtonBox.ActionRole
            onClicked: {
                mainWnd.processCmd("searchall")
                mainWnd.waitOperate(5000, false, false, "Search printer", "")
                dlg.close()
            }
        }
        Button {
            objectName: "selDevCancel"
            text: teskAgent.trans_QStr("Cancel")
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
        Button {
            objectName: "selDevOk"
            text: teskAgent.trans_QStr("Ok")
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
        }
    }

    Dialog {
        id: pwdDlg
        objectName: "connectPasswordDlg"
        modal: true
        closePolicy: Popup.NoAutoClose
        parent: Overlay.overlay
        x: (parent.width - width) / 2
        y: (parent.height - height) / 2

        Row {
            spacing: 10
            Label {
                width: 160
                anchors.verticalCenter: parent.verticalCenter
                text: teskAgent.trans_QStr("Please Enter Password")
            }
            TextField {
                id: pwdField
                objectName: "connectPassword"
                width: 100
                echoMode: TextInput.Password
            }
        }

        // A password typed for one printer is never offered to the next.
        onAboutToShow: pwdField.text = ""
        onClosed: pwdField.text = ""
        onAccepted: {
            var row = dlg.selectedRow()
            mainWnd.processCmd("connect " + row.sn + " " + row.conType + " " + pwdField.text)
        }

        footer: DialogButtonBox {
            Button {
                objectName: "connectPasswordCancel"
                text: teskAgent.trans_QStr("Cancel")
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
            Button {
                objectName: "connectPasswordOk"
                text: teskAgent.trans_QStr("Ok")
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            }
        }
    }
}
