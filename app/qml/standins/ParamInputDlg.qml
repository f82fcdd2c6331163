import QtQuick 2.6
import QtQuick.Controls 2.5

// Stand-in of the dialog ParamInputDlg.
Popup {
    modal: true
    function setValue() {
    }
}
