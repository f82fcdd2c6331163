import QtQuick 2.6
import QtQuick.Controls 2.5
import QtQuick.Layouts 1.3

// The program's name and version and the language of the next start.
Dialog {
    id: dlg
    title: teskAgent.trans_QStr("About")
    modal: true
    parent: Overlay.overlay
    x: (parent.width - width) / 2
    y: (parent.height - height) / 2

    ListModel {
        id: languages
        ListElement { txt: "English"; idx: 0 }
        ListElement { txt: "Français"; idx: 1 }
        ListElement { txt: "Español"; idx: 3 }
        ListElement { txt: "日本語"; idx: 5 }
        ListElement { txt: "한국어"; idx: 6 }
        ListElement { txt: "Pусский"; idx: 8 }
        ListElement { txt: "ภาษาไทย"; idx: 9 }
        ListElement { txt: "简体中文"; idx: 10 }
        ListElement { txt: "繁體中文"; idx: 11 }
    }

    ColumnLayout {
        TextField {
            objectName: "aboutVersion"
            Layout.preferredWidth: 240
            enabled: false
            placeholderText: "version"
            text: Qt.application.name + " " + Qt.application.version
        }
        ComboBox {
            id: langBox
            objectName: "languageBox"
            Layout.preferredWidth: 240
            model: languages
            textRole: "txt"
        }
    }

    onOpened: {
        var cur = teskAgent.getCurlangIdx()
        langBox.currentIndex = 0
        for (var i = 0; i < languages.count; ++i)
            if (languages.get(i).idx === cur)
                langBox.currentIndex = i
    }

    footer: DialogButtonBox {
        Button {
            objectName: "aboutOk"
            text: teskAgent.trans_QStr("Ok")
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
        }
    }

    onAccepted: {
        var chosen = languages.get(langBox.currentIndex).idx
        if (chosen !== teskAgent.getCurlangIdx()) {
            teskAgent.setLangIdx(chosen)
            mainWnd.popMessage("Warning",
                               teskAgent.trans_QStr("Please restart the app to apply this setting"),
                               "")
        }
    }
}
