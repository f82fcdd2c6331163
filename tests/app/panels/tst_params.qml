import QtQuick 2.6
import QtQuick.Controls 2.5
import QtTest 1.2
import "qrc:/src"
import "helpers.js" as H

// The parameter panel, its rows and dialogs, and the configuration manager
// against the recording settings facade.
Item {
    id: root
    width: 1200
    height: 900

    FakeMain {
        id: mainWnd
        paramPanel: paramTreeView
        genParamList: genParamList
        configListModel: configListModel
        settings: appConfig
        facade: paramControl
    }
    FakeParamControl {
        id: paramControl
    }
    RVTools {
        id: tools
    }
    QtObject {
        id: appConfig
        property string curGeneralConfig: ""
        property string curFileFolder: "/"
    }
    QtObject {
        id: msgDialog
        property var texts: []
        function openMsg(text) {
            texts.push(text)
        }
    }
    ListModel {
        id: genParamList
    }
    ListModel {
        id: configListModel
    }
    ParamInputDlg {
        id: paramInputDlg
    }
    ParamTxtDlg {
        id: paramTxtDlg
    }
    ParamCopyItemDlg {
        id: paramCopyDlg
    }
    ConfigManageDlg {
        id: configDlg
    }
    ParamTree {
        id: paramTreeView
        height: 850
        visible: false
    }
    ParamElement {
        id: lone
        x: 400
        visible: false
    }
    SignalSpy {
        id: uiSpy
        target: mainWnd
        signalName: "uiCmd"
    }

    TestCase {
        name: "Params"
        when: windowShown

        function init() {
            paramTreeView.visible = false
            paramTreeView.nViewMode = 0
            paramTreeView.nPrior = 0
            paramTreeView.bShowAll = false
            paramTreeView.bOnlyModified = false
            paramControl.refuse = ({})
            paramControl.rows = paramControl.initialRows()
            paramTreeView.visible = true
            waitForRendering(paramTreeView)
            paramControl.clear()
            mainWnd.clear()
            msgDialog.texts = []
        }

        function cleanup() {
            var dialogs = [paramInputDlg, paramTxtDlg, paramCopyDlg, configDlg,
                configDlg.nameDlg, configDlg.deleteDlg]
            for (var i = 0; i < dialogs.length; ++i) {
                dialogs[i].close()
                tryCompare(dialogs[i], "visible", false)
            }
        }

        function typeText(text) {
            for (var i = 0; i < text.length; ++i)
                keyClick(text[i])
        }

        function rowOf(key) {
            // Rows appended by a refresh are created on the next frame.
            tryVerify(function () {
                return H.find(paramTreeView.listView, "param_" + key) !== null
            }, 2000, key)
            return H.find(paramTreeView.listView, "param_" + key)
        }

        function test_basic_lists_priority_zero_of_all_sections() {
            var call = paramControl.getParamList(-1, "", 0, false)
            paramTreeView.visible = false
            paramControl.clear()
            paramTreeView.visible = true
            compare(paramControl.listCalls[0], [-1, "", 0, false])
            compare(paramTreeView.listView.count, call.length)
            compare(genParamList.count, 4)
            for (var i = 0; i < 8; ++i)
                verify(!H.find(paramTreeView, "section_" + i).enabled)
            verify(!H.find(paramTreeView, "allCheck").visible)
        }

        function test_mode_button_cycles() {
            var btn = H.find(paramTreeView, "modeBtn")
            compare(btn.text, "Basic")
            mouseClick(btn)
            compare(btn.text, "Advance")
            waitForRendering(paramTreeView)
            compare(paramTreeView.nPrior, 3)
            verify(H.find(paramTreeView, "section_3").enabled)
            compare(paramControl.listCalls[0], [1, "Tab_Slice", 3, false])
            mouseClick(H.find(paramTreeView, "section_3"))
            compare(paramControl.listCalls[1], [16, "Tab_Print", 3, false])
            verify(H.find(paramTreeView, "section_3").highlighted)
            mouseClick(H.find(paramTreeView, "allCheck"))
            compare(paramControl.listCalls[2], [-1, "", 3, false])
            mouseClick(btn)
            compare(btn.text, "Expert")
            compare(paramTreeView.nPrior, 6)
            mouseClick(btn)
            compare(btn.text, "Basic")
            compare(paramTreeView.nPrior, 0)
            compare(uiSpy.count >= 4, true)
        }

        function test_closing_buttons() {
            var names = ["Default", "Apply", "Cancel", "Ok"]
            var cmds = ["config_default", "config_apply", "config_cancel", "config_ok"]
            for (var i = 0; i < 4; ++i) {
                mouseClick(H.find(paramTreeView, "close_" + names[i]))
                compare(mainWnd.uiCmds[i], cmds[i])
            }
        }

        function test_refused_check_box_springs_back() {
            var check = H.find(rowOf("k_check"), "check")
            verify(check.checked)
            mouseClick(check)
            compare(paramControl.last(), "setItemIntValue k_check 0")
            verify(!check.checked)
            paramControl.refuse = {"k_check": true}
            mouseClick(check)
            compare(paramControl.last(), "setItemIntValue k_check 1")
            verify(!check.checked)
            // A refreshed list shows the stored state.
            paramControl.refuse = ({})
            mainWnd.uiCmd("paramtree update")
            verify(!H.find(rowOf("k_check"), "check").checked)
            paramControl.rows[2].nValue = 1
            mainWnd.uiCmd("paramtree update")
            verify(H.find(rowOf("k_check"), "check").checked)
        }

        function test_refused_check_box_springs_back_when_set() {
            paramControl.refuse = {"k_check": true}
            var check = H.find(rowOf("k_check"), "check")
            mouseClick(check)
            compare(paramControl.last(), "setItemIntValue k_check 0")
            verify(check.checked)
        }

        function test_typed_value_above_maximum_is_pulled_back() {
            mouseClick(H.find(rowOf("k_int"), "numberBtn"))
            tryCompare(paramInputDlg, "opened", true)
            compare(paramInputDlg.title, "Layer Count")
            var spin = paramInputDlg.spinBox
            tryCompare(spin.contentItem, "activeFocus", true)
            spin.contentItem.selectAll()
            typeText("500")
            compare(spin.contentItem.text, "500")
            tryCompare(spin.contentItem, "text", "300", 1200)
            keyClick(Qt.Key_Return)
            compare(paramControl.last(), "setItemIntValue k_int 300")
        }

        function test_unchanged_float_sends_nothing_changed_two_decimals() {
            mouseClick(H.find(rowOf("k_float"), "numberBtn"))
            tryCompare(paramInputDlg, "opened", true)
            compare(paramInputDlg.spinBox.contentItem.text, "0.94")
            paramInputDlg.accept()
            compare(paramControl.calls.length, 0)
            tryCompare(paramInputDlg, "visible", false)
            paramInputDlg.open()
            tryCompare(paramInputDlg, "opened", true)
            var spin = paramInputDlg.spinBox
            spin.contentItem.selectAll()
            typeText("1,25")
            keyClick(Qt.Key_Return)
            compare(paramControl.last(), "setItemDoubleValue k_float 1.25")
            tryCompare(paramInputDlg, "visible", false)
            paramInputDlg.setValue(0.94367, 0.1, 300, 0.1, "k_float", "Raft Extrude", false, null)
            paramInputDlg.open()
            tryCompare(paramInputDlg, "opened", true)
            spin.contentItem.selectAll()
            typeText("2.5")
            keyClick(Qt.Key_Enter)
            compare(paramControl.last(), "setItemDoubleValue k_float 2.5")
        }

        function test_numeric_step_adapts() {
            var steps = [[5, 1], [21, 2], [51, 5], [101, 10]]
            for (var i = 0; i < steps.length; ++i) {
                paramInputDlg.setValue(steps[i][0], 0, 1000, 1, "k", "t", true, null)
                compare(paramInputDlg.spinBox.stepSize, steps[i][1], "int " + steps[i][0])
            }
            var fsteps = [[1, 10], [5.5, 50], [10.5, 100], [20.5, 200], [50.5, 500], [100, 1000]]
            for (i = 0; i < fsteps.length; ++i) {
                paramInputDlg.setValue(fsteps[i][0], 0, 1000, 0.1, "k", "t", false, null)
                compare(paramInputDlg.spinBox.stepSize, fsteps[i][1], "float " + fsteps[i][0])
            }
        }

        function test_target_receives_value() {
            var got = []
            var target = {"receiveData": function (v) {
                got.push(v)
            }}
            paramInputDlg.setValue(3, 1, 10, 1, "", "Top Layer", true, target)
            paramInputDlg.open()
            tryCompare(paramInputDlg, "opened", true)
            paramInputDlg.accept()
            compare(got, [3])
            compare(paramControl.calls.length, 0)
        }

        function test_range_text_table() {
            var cases = [
                [3, 0.1, 300, "0.10 ~ 300"], [3, 5, 99.5, "5.00 ~ 99.5"],
                [3, 10, 100, "10.0 ~ 100"], [3, 9.999, 10, "10.00 ~ 10.0"],
                [2, 1.4, 299.6, "1 ~ 300"], [3, -30, 30, "-30.0 ~ 30.0"]
            ]
            lone.visible = true
            for (var i = 0; i < cases.length; ++i) {
                lone.type = cases[i][0]
                lone.bRange = true
                lone.min = cases[i][1]
                lone.max = cases[i][2]
                compare(H.find(lone, "rangeText").text, cases[i][3], "case " + i)
            }
            lone.visible = false
        }

        function test_list_choice() {
            var r = rowOf("k_list")
            var btn = H.find(r, "listBtn")
            compare(btn.text, "ABS ▼")
            mouseClick(btn)
            tryCompare(r.listPopup, "opened", true)
            var entries = H.find(r.listPopup.contentItem, "entries")
            waitForRendering(entries)
            var entry = H.find(entries, "entry_2")
            verify(H.find(entries, "entry_1").highlighted)
            mouseClick(entry)
            compare(paramControl.last(), "setItemIntValue k_list 2")
            tryCompare(r.listPopup, "visible", false)
        }

        function test_named_sets_copy_and_remove() {
            var r = rowOf("k_list")
            verify(!H.find(r, "addSetBtn").visible)
            paramTreeView.nViewMode = 2
            paramTreeView.nPrior = 6
            paramTreeView.bShowAll = true
            mainWnd.uiCmd("paramtree update")
            r = rowOf("k_list")
            verify(H.find(r, "addSetBtn").visible)
            mouseClick(H.find(r, "removeSetBtn"))
            compare(paramControl.last(), "removeItemSet ABS k_list")
            compare(mainWnd.uiCmds[mainWnd.uiCmds.length - 1], "paramtree update")
            mouseClick(H.find(r, "addSetBtn"))
            var dlg = paramCopyDlg
            tryCompare(dlg, "opened", true)
            compare(dlg.title, "Input new name")
            // One character keeps the name step.
            typeText("P")
            keyClick(Qt.Key_Return)
            tryCompare(dlg, "opened", true)
            compare(dlg.step, 0)
            compare(dlg.title, "Input new name")
            typeText("LA2")
            compare(dlg.nameText, "PLA2")
            keyClick(Qt.Key_Return)
            tryCompare(dlg, "step", 1)
            tryCompare(dlg, "opened", true)
            compare(dlg.title, "Copy From")
            verify(dlg.sourceCombo.visible)
            compare(dlg.sourceCombo.currentText, "ABS")
            paramControl.clear()
            dlg.accept()
            compare(paramControl.calls, ["copyItemSet ABS PLA2 k_list"])
            tryCompare(dlg, "visible", false)
            compare(dlg.step, 0)
            compare(mainWnd.uiCmds[mainWnd.uiCmds.length - 1], "paramtree update")
        }

        function test_text_dialog_sets_string() {
            paramTreeView.nViewMode = 1
            paramTreeView.nPrior = 3
            paramTreeView.bShowAll = true
            mainWnd.uiCmd("paramtree update")
            var btn = H.find(rowOf("k_text"), "textBtn")
            mouseClick(btn)
            tryCompare(paramTxtDlg, "opened", true)
            compare(paramTxtDlg.title, "Start Script")
            compare(paramTxtDlg.text, "G28\nG1 Z5")
            var area = H.find(paramTxtDlg.contentItem, "area")
            compare(area.cursorPosition, area.length)
            typeText("X")
            paramTxtDlg.accept()
            compare(paramControl.last(), "setItemStrValue k_text G28\nG1 Z5X")
            // Markup in a value is shown as it is.
            compare(H.find(rowOf("k_str"), "textBtn").contentItem.textFormat, Text.PlainText)
        }

        function test_only_web_links_open() {
            urlLog.clear()
            var floatLabel = H.find(rowOf("k_float"), "label")
            compare(floatLabel.text, "Raft Extrude ⓘ")
            mousePress(floatLabel)
            mouseRelease(floatLabel)
            mousePress(H.find(rowOf("k_check"), "label"))
            mouseRelease(H.find(rowOf("k_check"), "label"))
            tryCompare(urlLog, "count", 1)
            wait(100)
            compare(urlLog.urls(), ["https://example.org/raft"])
        }

        function test_manager_lists_and_chooses() {
            configDlg.open()
            tryCompare(configDlg, "opened", true)
            compare(configListModel.count, 1)
            compare(appConfig.curGeneralConfig, "default")
            var line = H.find(configDlg.listView, "cfg_default")
            verify(line)
            mouseClick(H.find(line, "nameBtn"))
            compare(paramControl.calls, ["setGeneralConfig default"])
            compare(mainWnd.uiCmds[mainWnd.uiCmds.length - 1], "config_update")
        }

        function test_manager_copy_and_refusals() {
            configDlg.open()
            tryCompare(configDlg, "opened", true)
            var line = H.find(configDlg.listView, "cfg_default")
            mouseClick(H.find(line, "copyBtn"))
            var nd = configDlg.nameDlg
            tryCompare(nd, "opened", true)
            compare(nd.title, "Copy default : new config name")
            nd.nameField.forceActiveFocus()
            typeText("a/b")
            compare(nd.nameField.text, "ab")
            nd.nameField.text = ""
            typeText(".x")
            compare(nd.nameField.text, "x")
            nd.nameField.text = ""
            typeText("mine")
            nd.commentField.text = "my set"
            paramControl.copyResult = -2
            nd.accept()
            compare(paramControl.calls, ["copyConfig default mine my set"])
            compare(msgDialog.texts.length, 1)
            verify(msgDialog.texts[0].indexOf("mine") >= 0 && msgDialog.texts[0].indexOf("-2") >= 0)
            paramControl.copyResult = 0
        }

        function test_manager_delete_asks_first() {
            configDlg.open()
            tryCompare(configDlg, "opened", true)
            var line = H.find(configDlg.listView, "cfg_default")
            mouseClick(H.find(line, "deleteBtn"))
            var dd = configDlg.deleteDlg
            tryCompare(dd, "opened", true)
            verify(H.find(dd.contentItem, "deleteText").text.indexOf("default") >= 0)
            dd.reject()
            tryCompare(dd, "visible", false)
            compare(paramControl.calls, [])
            mouseClick(H.find(line, "deleteBtn"))
            tryCompare(dd, "opened", true)
            dd.accept()
            compare(paramControl.calls, ["deleteConfig default"])
            compare(mainWnd.uiCmds[mainWnd.uiCmds.length - 1], "config_update")
        }

        function test_manager_import_and_export() {
            configDlg.open()
            tryCompare(configDlg, "opened", true)
            configDlg.importFile("file:///tmp/cfgs/x.conf")
            compare(appConfig.curFileFolder, "file:///tmp/cfgs")
            var nd = configDlg.nameDlg
            tryCompare(nd, "opened", true)
            compare(nd.title, "Imported settings name")
            nd.nameField.text = "imp"
            paramControl.importResult = -3
            nd.accept()
            compare(paramControl.calls, ["importConfig file:///tmp/cfgs/x.conf imp "])
            compare(msgDialog.texts.length, 1)
            paramControl.importResult = 0
            configDlg.exportFile("default", "file:///tmp/out/d.conf")
            compare(paramControl.last(), "exportConfig default file:///tmp/out/d.conf")
            compare(appConfig.curFileFolder, "file:///tmp/out")
            compare(msgDialog.texts.length, 1)
        }
    }
}
