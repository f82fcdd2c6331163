import QtQuick 2.6

// Stand-in of the parameter panel: the state the main window reads when it
// refills the rows. Each section entry names its tab and section number.
Item {
    property int nSection: 0
    property string strTab: ""
    property int nPrior: 0
    property int nViewMode: 0
    property bool bShowAll: false
    property bool bOnlyModified: false
    property var model: null
    property var sectList: [
        { "txt": "Slice", "tab": "Tab_Slice", "section": 1 },
        { "txt": "Path", "tab": "Tab_ScanPath", "section": 1 },
        { "txt": "Special", "tab": "Tab_Special", "section": 1 },
        { "txt": "Print", "tab": "Tab_Print", "section": 16 },
        { "txt": "Printer", "tab": "Tab_Machine", "section": 256 },
        { "txt": "Extruder", "tab": "Tab_Extruder", "section": 256 },
        { "txt": "Script", "tab": "Tab_Script", "section": 256 },
        { "txt": "Mat lib", "tab": "Tab_MaterialLib", "section": 4096 }
    ]
}
