import QtQuick 2.6
import QtQuick.Dialogs 1.1

// The file dialog that prints task files or G-code and imports materials
// from task files; callers set nOperate, the selection mode and the
// filters before they open it.
Item {
    id: fileDlgs
    property alias openFD: fd

    function fileList() {
        var list = ""
        for (var i = 0; i < fd.fileUrls.length; ++i)
            list += fd.fileUrls[i] + ";;"
        return list
    }

    FileDialog {
        id: fd
        property int nOperate: 0
        title: teskAgent.trans_QStr("Open files")
        // The desktop folder, or the home folder where there is none.
        folder: shortcuts.desktop !== undefined ? shortcuts.desktop : shortcuts.home
        selectExisting: true
        selectFolder: false
        selectMultiple: true
        nameFilters: ["all files(*.*)"]

        onAccepted: {
            var list = fileDlgs.fileList()
            var single = fd.fileUrls.length === 1 ? String(fd.fileUrl) : ""
            if (single.length >= 5 && single.substr(single.length - 5).toLowerCase() === "gcode") {
                console.log("run a G-code file")
                mainWnd.processCmd("gcodefile " + single)
                return
            }
            if (nOperate === 0) {
                if (fd.fileUrls.length === 1 || printerInfo.bCorvid !== true)
                    mainWnd.processCmd("print " + list)
                else
                    mainWnd.popInquire(teskAgent.trans_QStr("Print"),
                                       teskAgent.trans_QStr("Print all tasks together?"),
                                       "print " + list, "", "print " + list + "-onebyone", "")
            } else if (nOperate === 1) {
                teskAgent.importMat(list)
                mainWnd.updateMatList()
            } else {
                console.log("Error!  not set the Operate!")
            }
        }
        onRejected: console.log("file dialog cancelled")
    }
}
