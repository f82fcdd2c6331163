import QtQuick 2.6

// The main window as the panels see it: its signals recorded, the list
// refresh functions of the real window over the fakes, and the texts
// returned untranslated.
Item {
    id: fake
    signal processCmd(string cmd)
    signal processQueuedCmd(string cmd)
    signal uiCmd(string cmd)

    property color bodyColor: "#7fffffff"
    property bool bShowPrompt: true
    property var cmds: []
    property var uiCmds: []
    // Set by the test file: the parameter panel and the list models.
    property var paramPanel: null
    property var genParamList: null
    property var configListModel: null
    property var settings: null
    property var facade: null
    property var rangeDialog: null

    onProcessCmd: cmds.push(cmd)
    onProcessQueuedCmd: cmds.push(cmd)
    onUiCmd: {
        uiCmds.push(cmd)
        if (cmd === "paramtree update")
            updateParamTree()
        else if (cmd === "config_update")
            updateGenConfigList()
        else if (cmd.split(" ")[0] === "subcfg" && rangeDialog) {
            var w = cmd.split(" ")
            rangeDialog.setValue(parseInt(w[1]), parseInt(w[2]),
                                 trans("Set config range - ID") + " :" + w[2], Number(w[3]),
                                 Number(w[4]), Number(w[5]), Number(w[6]))
            rangeDialog.open()
        }
    }

    function clear() {
        cmds = []
        uiCmds = []
    }

    function trans(text) {
        return text
    }

    function updateList(listModel, list) {
        var i
        if (listModel.count <= list.length) {
            for (i = 0; i < listModel.count; ++i)
                listModel.set(i, list[i])
            for (; i < list.length; ++i)
                listModel.append(list[i])
        } else {
            for (i = 0; i < list.length; ++i)
                listModel.set(i, list[i])
            listModel.remove(list.length, listModel.count - list.length)
        }
    }

    function updateParamTree() {
        if (!paramPanel || !genParamList)
            return
        var section = -1
        var tab = ""
        if (paramPanel.nPrior > 0 && !paramPanel.bShowAll) {
            section = paramPanel.sectList[paramPanel.nSection].section
            tab = paramPanel.sectList[paramPanel.nSection].tab
        }
        updateList(genParamList, facade.getParamList(section, tab, paramPanel.nPrior,
                                                     paramPanel.bOnlyModified))
        paramPanel.model = genParamList
    }

    function updateGenConfigList() {
        if (!configListModel)
            return
        updateList(configListModel, facade.getGenConfigList())
        settings.curGeneralConfig = facade.getCurGenConfigKey()
    }
}
