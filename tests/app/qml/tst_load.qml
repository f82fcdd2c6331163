import QtQuick 2.6
import QtTest 1.2
import "qrc:///src"

// Each file of the window made alone, on the fakes: any warning it prints
// fails the run.
TestCase {
    id: test
    name: "Load"
    when: windowShown
    width: 1024
    height: 720

    readonly property var files: [
        "AppConfig", "CComboBox", "ClipView", "ContentMenu", "FileMenu", "FooterButtonBox",
        "HVFileDialogs", "HeaderParam", "MainToolBar", "ModelList", "MsgDialog", "OptionsDlg",
        "RVTextButton", "RVTipButton", "RVTools", "ScaleToDlg", "TinyButton", "TransModel",
        "WaitDialog", "WinBottom", "WinTop",
        // The next panels, whatever stands in for them now.
        "AddBaseModelDlg", "AppUpdateView", "ConfigManageDlg", "FloatSpinBox", "LayerColors",
        "MainAccount", "MainBanner", "MainFeedback", "MainHelp", "ModelItem", "ModelTree",
        "ParamCopyItemDlg", "ParamElement", "ParamInputDlg", "ParamRangeDlg", "ParamTree",
        "ParamTxtDlg", "PrinterModelEditor", "RangeDlg", "RVLogin", "SupportEditor", "SupportFilter",
        "UserAccount"
    ]

    function test_eachFileAlone_data() {
        var rows = []
        for (var i = 0; i < files.length; ++i)
            rows.push({ tag: files[i], file: files[i] })
        return rows
    }

    function test_eachFileAlone(data) {
        var component = Qt.createComponent("qrc:///src/" + data.file + ".qml")
        compare(component.status, Component.Ready, component.errorString())
        var object = component.createObject(test)
        verify(object !== null, data.file)
        wait(50)
        object.destroy()
        wait(10)
    }

    function test_mainAlone() {
        var component = Qt.createComponent("qrc:///src/main.qml")
        compare(component.status, Component.Ready, component.errorString())
        var win = component.createObject(null)
        verify(win !== null)
        tryCompare(win, "visible", true)
        wait(200)
        win.close()
        win.destroy()
        wait(50)
    }
}
