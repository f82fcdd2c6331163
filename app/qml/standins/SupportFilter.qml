import QtQuick 2.6
import QtQuick.Controls 2.5

// Stand-in of the support filter dialog.
Popup {
    property int nCurFilter: 0
    property int nCurSel: 0
    function resetRange() {
    }
}
