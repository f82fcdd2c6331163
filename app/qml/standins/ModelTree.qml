import QtQuick 2.6

// Stand-in of the model list panel: what the main window touches.
Item {
    // The height-range dialog of a sub-configuration ("subcfg").
    property alias rangeDlg: rangeDlg
    ParamRangeDlg { id: rangeDlg; objectName: "paramRangeDlg" }
}
