import QtQuick 2.6
import QtQuick.Controls 2.5

// Stand-in of the dialog ParamCopyItemDlg.
Popup {
    modal: true
    function setValue() {
    }
}
