import QtQuick 2.6
import Qt.labs.settings 1.0

// The user's settings of the studio, in the platform settings store under
// the program's organization and application names.
Settings {
    category: "ZMF.config"

    property int maxPromptLine: 6
    property int bAuotLoad: 1
    property int bAutoPlace: 1
    property int bOnlineMode: 1
    property string recentFilePath: "Null"
    property string unit: "mm"
    property string teskPath: ""
    property string auxiPath: ""
    property string uiLang: "EN"
    property int nLangId: 0
    property string uiColor: ""
    property string curGeneralConfig: ""
    property string curFileFolder: "/"
    property string skipVersion: Qt.application.version
    property int usr_Prior: 0
    // The stored sign-in: the flag and the name; the password lives in the
    // credential store, never here.
    property var usr_Info: ({ "autoLogin": 0, "Name": "" })
    property var paramKeys: ["Slice", "Print", "Machine", "Material lib"]
    property int titleFontSize: 14
    property int bodyFontSize: 12
    property color backGroundColor: "#FFB0C4DE"
    // The Material style's default accent.
    property color btnHoverColor: "#E91E63"
    property color btnEnteredColor: "#E91E63"
    property int geomode: 0
    property int colormode: 0
    property int speedFrom: 0
    property int speedTo: 100
    property int tempFrom: 190
    property int tempTo: 280
    property string pathcolor_0: "#FF4522"
    property string pathcolor_1: "#E91E63"
    property string pathcolor_2: "#FF9800"
    property string pathcolor_3: "#FFC107"
    property string pathcolor_4: "#FFe838"
    property string pathcolor_5: "#00BCD4"
    property string pathcolor_6: "#03A9F4"
    property string pathcolor_7: "#009688"
    property string pathcolor_8: "#BC37A0"
    property string pathcolor_9: "#8B008B"
    property bool pathcheck_0: true
    property bool pathcheck_1: true
    property bool pathcheck_2: true
    property bool pathcheck_3: true
    property bool pathcheck_4: true
    property bool pathcheck_5: true
    property bool pathcheck_6: true
    property bool pathcheck_7: true
    property bool pathcheck_8: true
    property bool pathcheck_9: true
    property string extrudercolor_0: "#FF4522"
    property string extrudercolor_1: "#03A9F4"
}
