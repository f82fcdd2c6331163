import QtQuick 2.6
import QtQuick.Controls 2.5
import QtTest 1.2
import "qrc:/src"
import "helpers.js" as H

// The model list, the child-shape dialog and the range dialog against the
// recording fakes.
Item {
    id: root
    width: 1000
    height: 800

    FakeMain {
        id: mainWnd
        settings: appConfig
        facade: paramControl
        rangeDialog: modelTreeView.rangeDlg
    }
    FakeParamControl {
        id: paramControl
    }
    RVTools {
        id: tools
    }
    QtObject {
        id: appConfig
        property string curGeneralConfig: "default"
        property string curFileFolder: "/"
    }
    QtObject {
        id: configDlg
        property int opened: 0
        function open() {
            opened += 1
        }
    }
    QtObject {
        id: colorDlg
        property int entityID: -1
        property int nType: -1
        property string alphaColor: "x"
        property color color: "white"
        property int opened: 0
        function open() {
            opened += 1
        }
    }
    // The window's own list, whose placeholder row the window clears.
    ModelList {
        id: modelList
        Component.onCompleted: clear()
    }
    AddBaseModelDlg {
        id: baseModelDlg
    }
    ModelTree {
        id: modelTreeView
        height: 700
    }

    function rows() {
        return [
            {"entityID": 1001, "nModelType": 1, "entityColor": "#8cff0000",
                "bkColor": "#5fccffcc", "name": "<b>cube</b>", "fullPath": "/tmp/cube.stl",
                "nSelected": 0, "nHiden": 0, "nTransparent": 0, "configName": "≣-Normal",
                "configLinked": true, "basicInfo": [{"info": "● Triangle: 12  Vertex: 8"}],
                "subModels": [{"subID": 1003, "subName": "Cube", "subType": 0, "subFlag": 0}],
                "subConfigs": [{"subID": 1, "name": "1: Fine ", "rangeZ0": 5, "rangeZ1": 10,
                        "linked": false}], "zmin": 0, "zmax": 20},
            {"entityID": 1002, "nModelType": 2, "entityColor": "#0", "bkColor": "#5fffcccc",
                "name": "cube.tsk", "fullPath": "/tmp/cube.tsk", "nSelected": 1, "nHiden": 1,
                "nTransparent": 1, "configName": "≣-Normal", "configLinked": false,
                "basicInfo": [{"info": "● Layers: 100   ( 0.20mm )"}], "subModels": [],
                "subConfigs": [], "zmin": 0, "zmax": 20}
        ]
    }

    TestCase {
        id: tc
        name: "ModelList"
        when: windowShown

        function init() {
            mainWnd.updateList(modelList, rows())
            mainWnd.clear()
            paramControl.clear()
            waitForRendering(modelTreeView)
        }

        function cleanup() {
            var dialogs = [baseModelDlg, modelTreeView.rangeDlg]
            for (var i = 0; i < dialogs.length; ++i) {
                dialogs[i].close()
                tryCompare(dialogs[i], "visible", false)
            }
            modelTreeView.visible = true
        }

        function row(id) {
            var r = H.find(modelTreeView, "modelItem_" + id)
            verify(r, "row " + id)
            return r
        }

        // The numeric cases run under both locales: Qt's follows LANG.
        function test_locale_follows_lang() {
            compare(Qt.locale().decimalPoint, langDecimalPoint)
        }

        function test_rows_and_task_row() {
            compare(modelTreeView.listView.count, 2)
            var model = row(1001)
            var task = row(1002)
            verify(H.find(model, "colorBtn").visible)
            verify(H.find(model, "addSubBtn").visible)
            task.expanded = true
            model.expanded = true
            verify(!H.find(task, "colorBtn").visible)
            verify(!H.find(task, "addSubBtn").visible)
            verify(!H.find(task, "mainCfgLine").visible)
            compare(H.findAll(task, "subCfg_").length, 0)
            compare(H.findAll(model, "subCfg_").length, 1)
            // Names from files are never markup.
            compare(H.find(model, "nameText").textFormat, Text.PlainText)
            compare(H.find(model, "nameText").text, "<b>cube</b>")
        }

        function test_select_by_click() {
            var name = H.find(row(1001), "nameText")
            mouseClick(name)
            compare(mainWnd.cmds[mainWnd.cmds.length - 1], "sel reset 1001")
            mouseClick(name, name.width / 2, name.height / 2, Qt.LeftButton, Qt.ShiftModifier)
            compare(mainWnd.cmds[mainWnd.cmds.length - 1], "sel add 1001")
        }

        function test_function_line() {
            var r = row(1001)
            mouseClick(H.find(r, "visibleBtn"))
            mouseClick(H.find(r, "transparentBtn"))
            mouseClick(H.find(r, "saveBtn"))
            mouseClick(H.find(r, "delBtn"))
            compare(mainWnd.cmds, ["setflag 2 1001 t", "setflag 3 1001 t", "sel reset 1001",
                                   "save 1001", "del 1001"])
            compare(String(H.find(row(1002), "visibleBtn").icon.source),
                    "qrc:///res/image/hide.png")
            compare(String(H.find(r, "visibleBtn").icon.source), "qrc:///res/image/show.png")
        }

        function test_colour_button_splits_alpha() {
            mouseClick(H.find(row(1001), "colorBtn"))
            compare(colorDlg.entityID, 1001)
            compare(colorDlg.nType, 0)
            compare(colorDlg.alphaColor, "8c")
            compare(String(colorDlg.color), "#ff0000")
            compare(colorDlg.opened, 1)
        }

        // Rows come back from the core with their lists changed in place.
        function test_refreshed_row_shows_new_lines() {
            var changed = rows()
            changed[0].subModels = []
            changed[0].subConfigs = []
            mainWnd.updateList(modelList, changed)
            var r = row(1001)
            compare(H.findAll(r, "subModel_").length, 0)
            compare(H.findAll(r, "subCfg_").length, 0)
            mainWnd.updateList(modelList, rows())
            tryVerify(function () {
                return H.findAll(row(1001), "subModel_").length === 1
            }, 1000)
            compare(H.findAll(row(1001), "subCfg_").length, 1)
            changed = rows()
            changed[0].subModels.push({"subID": 1004, "subName": "Sphere", "subType": 2,
                                          "subFlag": 0})
            mainWnd.updateList(modelList, changed)
            tryVerify(function () {
                return H.findAll(row(1001), "subModel_").length === 2
            }, 1000)
            compare(H.find(H.find(row(1001), "subModel_1004"), "subTypeCombo").currentIndex, 2)
        }

        function test_sub_model_type_change() {
            var r = row(1001)
            r.expanded = true
            var combo = H.find(r, "subTypeCombo")
            verify(combo.visible)
            compare(combo.currentIndex, 0)
            // The current type again sends nothing.
            combo.activated(0)
            compare(mainWnd.cmds.length, 0)
            combo.currentIndex = 1
            combo.activated(1)
            compare(mainWnd.cmds, ["setsubtype 1001 1003 1 -123"])
            mouseClick(H.find(r, "delSubModelBtn"))
            compare(mainWnd.cmds[1], "delsubmodel 1001 1003")
        }

        function test_configuration_lines() {
            var r = row(1001)
            r.expanded = true
            waitForRendering(modelTreeView)
            var link = H.find(r, "mainLinkBtn")
            compare(String(link.icon.source), "qrc:///res/image/link.png")
            mouseClick(link)
            compare(mainWnd.cmds, ["cfglink 1001 -1 0"])
            // The row comes back unlinked.
            var changed = rows()
            changed[0].configLinked = false
            mainWnd.updateList(modelList, changed)
            compare(String(H.find(row(1001), "mainLinkBtn").icon.source),
                    "qrc:///res/image/unlink.png")
            mouseClick(H.find(r, "addSubCfgBtn"))
            compare(mainWnd.cmds[1], "addsubcfg 1001")
            mouseClick(H.find(r, "subCfgLinkBtn"))
            compare(mainWnd.cmds[2], "cfglink 1001 1 1")
            mouseClick(H.find(r, "delSubCfgBtn"))
            compare(mainWnd.cmds[3], "delsubcfg 1001 1")
            compare(H.find(r, "subCfgRangeBtn").text, "1: Fine (5.00~10.00)")
        }

        function test_settings_buttons_hand_over_to_parameters() {
            var gen = H.find(modelTreeView, "generalSettingBtn")
            mouseClick(gen)
            compare(paramControl.last(), "setCurConfig -1 -1")
            verify(!modelTreeView.visible)
            modelTreeView.visible = true
            var r = row(1001)
            r.expanded = true
            mouseClick(H.find(r, "mainCfgSettingBtn"))
            compare(paramControl.last(), "setCurConfig 1001 -1")
            verify(!modelTreeView.visible)
            modelTreeView.visible = true
            mouseClick(H.find(r, "subCfgSettingBtn"))
            compare(paramControl.last(), "setCurConfig 1001 1")
            modelTreeView.visible = true
            mouseClick(H.find(modelTreeView, "generalConfigBtn"))
            compare(configDlg.opened, 1)
        }

        function test_child_shape_dialog() {
            mouseClick(H.find(row(1001), "addSubBtn"))
            tryCompare(baseModelDlg, "opened", true)
            compare(baseModelDlg.parentEntityID, 1001)
            var f = baseModelDlg.fields
            compare([f.itemAt(0).value, f.itemAt(1).value, f.itemAt(2).value, f.itemAt(3).value],
                    ["10", "20", "30", "6"])
            compare(f.itemAt(0).label, "Width :")
            verify(!f.itemAt(3).visible)
            var combo = H.find(baseModelDlg.contentItem, "shapeCombo")
            combo.currentIndex = 1
            combo.activated(1)
            verify(f.itemAt(0).visible)
            verify(!f.itemAt(1).visible && !f.itemAt(2).visible && !f.itemAt(3).visible)
            combo.currentIndex = 0
            combo.activated(0)
            baseModelDlg.accept()
            compare(mainWnd.cmds, ["addsubmodel Cube 1001 1 10 20 30 6"])
            tryCompare(baseModelDlg, "visible", false)
        }

        function test_child_shape_decimal_comma() {
            baseModelDlg.parentEntityID = 1001
            baseModelDlg.open()
            tryCompare(baseModelDlg, "opened", true)
            var f = baseModelDlg.fields
            f.itemAt(0).value = "7,5"
            f.itemAt(1).value = "0"
            verify(f.itemAt(0).ok && f.itemAt(1).ok)
            f.itemAt(2).value = "0"
            verify(!f.itemAt(2).ok)
            f.itemAt(2).value = "1000"
            verify(!f.itemAt(2).ok)
            verify(!baseModelDlg.allValid())
            f.itemAt(2).value = "0.1"
            baseModelDlg.accept()
            compare(mainWnd.cmds, ["addsubmodel Cube 1001 1 7.5 0 0.1 6"])
        }

        function test_child_shape_file_choice() {
            baseModelDlg.parentEntityID = 1001
            baseModelDlg.open()
            tryCompare(baseModelDlg, "opened", true)
            var combo = H.find(baseModelDlg.contentItem, "shapeCombo")
            combo.currentIndex = 11
            combo.activated(11)
            compare(mainWnd.cmds, ["parentid 1001", "open submodel"])
            tryCompare(baseModelDlg, "visible", false)
        }

        function test_range_dialog() {
            var r = row(1001)
            r.expanded = true
            waitForRendering(modelTreeView)
            mouseClick(H.find(r, "subCfgRangeBtn"))
            compare(mainWnd.uiCmds[0], "subcfg 1001 1 -1 21 5 10")
            var dlg = modelTreeView.rangeDlg
            tryCompare(dlg, "opened", true)
            compare(dlg.nEntityID, 1001)
            compare(dlg.nSubID, 1)
            compare(dlg.title, "Set config range - ID :1")
            compare(dlg.slider.from, -1)
            compare(dlg.slider.to, 21)
            compare(dlg.lower, 5)
            compare(dlg.upper, 10)
            compare(mainWnd.cmds, ["showplane 1 1001 0 500", "showplane 1 1001 1 1000"])
            compare(dlg.lowerBox.displayText, "5.00")
            compare(dlg.upperBox.displayText, "10.00")
            // The gauge: a range of 22 takes ticks of 5 from 21 down to -4.
            compare(dlg.gauge.tickmarkStepSize, 5)
            compare(dlg.gauge.maximumValue, 21)
            compare(dlg.gauge.minimumValue, -4)
            mainWnd.clear()
            dlg.slider.second.value = 12
            compare(dlg.upperBox.displayText, "12.00")
            compare(mainWnd.cmds, ["showplane 1 1001 1 1200"])
            dlg.accept()
            compare(mainWnd.cmds[1], "subcfgrange 1001 1 5 12")
            tryCompare(dlg, "visible", false)
            compare(mainWnd.cmds.slice(2), ["showplane 0 1001 0 500", "showplane 0 1001 1 1200"])
        }

        function test_range_dialog_keys_and_typed_heights() {
            var dlg = modelTreeView.rangeDlg
            dlg.setValue(1001, 2, "t", -1, 21, 5, 10)
            dlg.open()
            tryCompare(dlg, "opened", true)
            mainWnd.clear()
            dlg.slider.forceActiveFocus()
            keyClick(Qt.Key_Right)
            compare(dlg.lower, 5.5)
            keyClick(Qt.Key_Left)
            keyClick(Qt.Key_Left)
            compare(dlg.lower, 4.5)
            keyClick(Qt.Key_Up)
            compare(dlg.upper, 10.5)
            keyClick(Qt.Key_Down)
            compare(dlg.upper, 10)
            // Typed with either decimal point, the same height.
            var texts = ["7,5", "7.5"]
            for (var i = 0; i < texts.length; ++i) {
                var box = dlg.lowerBox
                box.contentItem.forceActiveFocus()
                box.contentItem.selectAll()
                for (var c = 0; c < texts[i].length; ++c)
                    keyClick(texts[i][c])
                keyClick(Qt.Key_Return)
                compare(box.floatValue, 7.5, texts[i])
                compare(dlg.lower, 7.5, texts[i])
            }
            dlg.reject()
            tryCompare(dlg, "visible", false)
        }
    }
}
