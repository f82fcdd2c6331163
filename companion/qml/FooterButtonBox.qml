import QtQuick 2.6
import QtQuick.Controls 2.5

// A row of flat buttons made from a list of texts; buttonClicked gives the index
// (clicked is the box's own signal, with the button).
DialogButtonBox {
    id: box
    property var buttonTexts: []
    signal buttonClicked(int index)

    Repeater {
        model: box.buttonTexts
        Button {
            flat: true
            objectName: "footer_" + modelData
            text: teskAgent.trans_QStr(modelData)
            DialogButtonBox.buttonRole: DialogButtonBox.ActionRole
            onClicked: box.buttonClicked(index)
        }
    }
}
