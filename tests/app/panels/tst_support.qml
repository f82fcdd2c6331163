import QtQuick 2.6
import QtQuick.Controls 2.5
import QtTest 1.2
import "qrc:/src"
import "helpers.js" as H

// The support editor panel and its filter dialog against the recording
// support editor.
Item {
    id: root
    width: 1200
    height: 900

    FakeMain {
        id: mainWnd
    }
    FakeSupModifier {
        id: supModifier
    }
    RVTools {
        id: tools
    }
    ParamInputDlg {
        id: paramInputDlg
    }
    SupportEditor {
        id: supEditor
    }
    SupportFilter {
        id: supFilterDlg
    }

    function supRows(n) {
        var out = []
        for (var i = 0; i < n; ++i)
            out.push({"s_id": i, "s_type": i % 2 ? "edge" : "surf", "s_height": 2.345 + i,
                         "s_area": [0.12345, 5.6789, 42.25][i % 3], "s_len": -1,
                         "s_enable": true, "s_view": true})
        return out
    }

    // What the window does for updateCurSupList.
    function loadList(n) {
        supModifier.curList = supRows(n)
        supModifier.totalNumber = n + 2
        var list = supModifier.getCurSupList()
        supEditor.nCurSup = list.length
        supEditor.nTotalSup = supModifier.getTotalSupNumber()
        mainWnd.updateList(supEditor.supListModel, list)
    }

    TestCase {
        name: "Support"
        when: windowShown

        function init() {
            supEditor.visible = false
            loadList(3)
            supEditor.visible = true
            waitForRendering(supEditor)
            supModifier.clear()
            mainWnd.clear()
        }

        function cleanup() {
            paramInputDlg.close()
            tryCompare(paramInputDlg, "visible", false)
            if (supFilterDlg.visible) {
                supFilterDlg.reject()
                tryCompare(supFilterDlg, "visible", false)
            }
        }

        function test_showing_reads_state_and_hides_log() {
            verify(!mainWnd.bShowPrompt)
            compare(H.find(supEditor, "supParam_0").text, "Sup Angle: 45")
            compare(H.find(supEditor, "supParam_2").text, "Top Lift: 1.5")
            verify(H.find(supEditor, "showFlag_1").checked)
            verify(!H.find(supEditor, "showFlag_4").checked)
            compare(H.find(supEditor, "supListGroup").title, "Select 3 / 5 Supports")
            supEditor.visible = false
            verify(mainWnd.bShowPrompt)
        }

        function test_rows_show_values() {
            var list = supEditor.supListView
            compare(list.count, 3)
            var row = H.find(list, "sup_0")
            var kids = row.children[1].children
            compare(kids[0].text, "1")
            compare(kids[2].text, "2.35")
            compare(kids[3].text, "0.123")
            compare(H.find(list, "sup_1").children[1].children[3].text, "5.68")
            compare(H.find(list, "sup_2").children[1].children[3].text, "42.3")
        }

        function test_empty_list_enables_only_reset() {
            supEditor.visible = false
            loadList(0)
            supEditor.visible = true
            var names = ["Enable", "Disable", "Show", "Hide", "Clear", "Reset", "Filter", "Edit"]
            for (var i = 0; i < names.length; ++i)
                compare(H.find(supEditor, "selBtn_" + names[i]).enabled, names[i] === "Reset",
                        names[i])
            mouseClick(H.find(supEditor, "selBtn_Reset"))
            compare(supModifier.cmds, ["filter all"])
        }

        function test_selection_buttons() {
            var names = ["Enable", "Disable", "Show", "Hide", "Clear", "Reset", "Filter", "Edit"]
            var cmds = ["enable on sel", "enable off sel", "show on sel", "show off sel",
                "remove sel", "filter all", "filter start", ""]
            for (var i = 0; i < names.length; ++i)
                mouseClick(H.find(supEditor, "selBtn_" + names[i]))
            compare(supModifier.cmds, cmds)
        }

        function test_parameter_change_sends_resetsup() {
            mouseClick(H.find(supEditor, "supParam_1"))
            tryCompare(paramInputDlg, "opened", true)
            compare(paramInputDlg.title, "Top Layer")
            compare(paramInputDlg.spinBox.value, 3)
            // The same value again sends nothing.
            paramInputDlg.accept()
            compare(supModifier.cmds, [])
            tryCompare(paramInputDlg, "visible", false)
            mouseClick(H.find(supEditor, "supParam_1"))
            tryCompare(paramInputDlg, "opened", true)
            paramInputDlg.spinBox.value = 7
            paramInputDlg.accept()
            compare(supModifier.cmds, ["resetsup 45 7 1.5 0 5 5"])
            compare(H.find(supEditor, "supParam_1").text, "Top Layer: 7")
        }

        function test_columns_rows_and_switches() {
            mouseClick(H.find(supEditor, "column_2"))
            compare(supModifier.last(), "sort 2")
            verify(H.find(supEditor, "column_2").checked)
            var row = H.find(supEditor.supListView, "sup_1")
            var sw = H.find(row, "enableSwitch")
            mouseClick(sw)
            compare(supModifier.last(), "enable off 1")
            // It follows the stored state, which the fake left on.
            verify(sw.checked)
            var view = H.find(row, "viewBtn")
            compare(String(view.icon.source), "qrc:///res/image/show.png")
            mouseClick(view)
            compare(supModifier.last(), "show off 1")
            compare(String(view.icon.source), "qrc:///res/image/hide.png")
            mouseClick(H.find(row, "removeBtn"))
            compare(supModifier.last(), "remove 1")
        }

        function test_hovered_row_selects_support() {
            mouseMove(H.find(supEditor.supListView, "sup_0"), 5, 5)
            tryCompare(supEditor.supListView, "currentIndex", 0)
            supModifier.clear()
            var row = H.find(supEditor.supListView, "sup_2")
            mouseMove(row, 5, 5)
            tryCompare(supEditor.supListView, "currentIndex", 2)
            compare(supModifier.selected[supModifier.selected.length - 1], 2)
            mouseMove(H.find(supEditor.supListView, "sup_0"), 5, 5)
            tryCompare(supEditor.supListView, "currentIndex", 0)
            compare(supModifier.selected[supModifier.selected.length - 1], 0)
        }

        function test_display_switches_and_exit() {
            var flag = H.find(supEditor, "showFlag_1")
            mouseClick(flag)
            compare(supModifier.last(), "showflag 1 0")
            mouseClick(flag)
            compare(supModifier.last(), "showflag 1 1")
            mouseClick(H.find(supEditor, "exitBtn"))
            compare(mainWnd.cmds, ["exitsup"])
        }

        function test_filter_reloads_ranges_each_time() {
            var reads = supModifier.rangeReads
            for (var round = 1; round <= 2; ++round) {
                supFilterDlg.open()
                tryCompare(supFilterDlg, "opened", true)
                verify(!supEditor.visible)
                compare(supModifier.rangeReads, reads + round)
                var area = supFilterDlg.rangeRepeater.itemAt(0)
                compare(area.slider.from, 0)
                compare(area.slider.to, 120)
                compare(area.slider.first.value, 0)
                compare(area.slider.second.value, 120)
                // A handle moved in the first round is back at its end.
                area.slider.second.value = 60
                supFilterDlg.reject()
                tryCompare(supFilterDlg, "visible", false)
                verify(supEditor.visible)
                compare(supModifier.last(), "filter cancel")
            }
        }

        function test_filter_commands() {
            supModifier.filterNumber = 2
            supFilterDlg.open()
            tryCompare(supFilterDlg, "opened", true)
            compare(supFilterDlg.title, "Filter 2 / 3 Supports")
            supModifier.clear()
            var type = supFilterDlg.typeCombo
            type.currentIndex = 2
            compare(supModifier.last(), "filter type edge")
            supFilterDlg.statusCombo.currentIndex = 1
            compare(supModifier.last(), "filter status enabled")
            var area = supFilterDlg.rangeRepeater.itemAt(0)
            var slider = area.slider
            waitForRendering(slider)
            var handle = slider.second.handle
            mousePress(handle, handle.width / 2, handle.height / 2)
            mouseMove(slider, slider.width / 2, slider.height / 2)
            mouseRelease(slider, slider.width / 2, slider.height / 2)
            var sent = supModifier.last()
            verify(/^filter area 0\.0 \d+\.\d$/.test(sent), sent)
            verify(slider.second.value < 120)
            // The keys move the handles and send at once.
            slider.forceActiveFocus()
            var lo = slider.first.value
            keyClick(Qt.Key_Right)
            compare(slider.first.value, lo + 0.5)
            compare(supModifier.last(), "filter area 0.5 " + slider.second.value.toFixed(1))
            compare(H.find(area, "rangeText").text,
                    "0.5 ~ " + slider.second.value.toFixed(1))
            supFilterDlg.accept()
            compare(supModifier.last(), "filter ok")
            tryCompare(supFilterDlg, "visible", false)
            verify(supEditor.visible)
        }

        function test_reset_range_marks_every_row() {
            supFilterDlg.resetRange()
            for (var i = 0; i < 4; ++i) {
                compare(supFilterDlg.rangeRepeater.itemAt(i).rMin, -1000)
                compare(supFilterDlg.rangeRepeater.itemAt(i).rMax, -1000)
            }
        }
    }
}
