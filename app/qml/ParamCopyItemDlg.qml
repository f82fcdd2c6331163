import QtQuick 2.6
import QtQuick.Controls 2.5

// Copies a named set of a list parameter in two steps: the new name, then
// the set it is copied from.
Dialog {
    id: dlg
    objectName: "paramCopyItemDlg"
    modal: true
    width: 320
    anchors.centerIn: Overlay.overlay

    property var names: []
    property int curIndex: 0
    property string description: ""
    // 0 the name step, 1 the source step.
    property int step: 0
    property bool reopen: false
    property alias nameText: nameField.text
    property alias sourceCombo: combo

    function setValue(listModel, index, desc) {
        var collected = []
        var n = listModel ? (listModel.get ? listModel.count : listModel.length) : 0
        for (var i = 0; i < n; ++i)
            collected.push(listModel.get ? listModel.get(i).txt : listModel[i].txt)
        names = collected
        curIndex = index
        description = desc
        nameField.text = ""
        toNameStep()
    }

    function toNameStep() {
        step = 0
        title = mainWnd.trans("Input new name")
        combo.model = names
        combo.currentIndex = curIndex
    }

    onAccepted: {
        if (step === 0) {
            // A name needs two characters at least; a shorter one stays here.
            reopen = true
            return
        }
        paramControl.copyItemSet(combo.currentText, nameField.text, description)
        mainWnd.uiCmd("paramtree update")
    }

    onClosed: {
        if (reopen) {
            reopen = false
            if (nameField.text.length > 1) {
                step = 1
                title = mainWnd.trans("Copy From")
            }
            open()
            return
        }
        toNameStep()
    }

    onOpened: if (step === 0) nameField.forceActiveFocus()

    // One of the two shows at a time, in the same place.
    contentItem: Item {
        implicitHeight: 48
        TextField {
            id: nameField
            objectName: "nameField"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            visible: dlg.step === 0
            selectByMouse: true
            onAccepted: dlg.accept()
        }
        ComboBox {
            id: combo
            objectName: "combo"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            visible: dlg.step === 1
            contentItem: Text {
                leftPadding: 8
                text: combo.displayText
                textFormat: Text.PlainText
                verticalAlignment: Text.AlignVCenter
                elide: Text.ElideRight
            }
        }
    }

    footer: FooterButtonBox {
        buttons: [mainWnd.trans("Cancel"), mainWnd.trans("Ok")]
        onClicked: index === 1 ? dlg.accept() : dlg.reject()
    }
}
