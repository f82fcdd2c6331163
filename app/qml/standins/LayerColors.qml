import QtQuick 2.6

// Stand-in of the preview colour panel: the preview settings as the
// renderer reads them, in their order.
Rectangle {
    width: 200
    height: 300
    color: mainWnd.bodyColor
    readonly property var keys: {
        var list = ["geomode", "colormode", "speedFrom", "speedTo", "tempFrom", "tempTo"]
        var i
        for (i = 0; i < 10; ++i)
            list.push("pathcolor_" + i)
        for (i = 0; i < 10; ++i)
            list.push("pathcheck_" + i)
        list.push("extrudercolor_0")
        list.push("extrudercolor_1")
        return list
    }
    function getSettingConfig() {
        var config = {}
        for (var i = 0; i < keys.length; ++i)
            config[keys[i]] = appConfig[keys[i]]
        return config
    }
    function formatParameters(key, value) {
        if (keys.indexOf(key) < 0)
            return
        appConfig[key] = value
        paramControl.setLayerPrevMode(JSON.stringify(getSettingConfig()))
    }
}
