import QtQuick 2.6
import QtQuick.Controls 2.5

// The options: the program's version and the interface language, which
// takes effect at the next start.
Dialog {
    id: dlg
    title: mainWnd.trans("Options")
    width: 400
    modal: true
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? (parent.height - height) / 2 : 0
    property alias langCombo: langCombo

    readonly property var languages: [
        { "txt": "English", "id": 0 }, { "txt": "Français", "id": 1 },
        { "txt": "Español", "id": 3 }, { "txt": "日本語", "id": 5 },
        { "txt": "한국어", "id": 6 }, { "txt": "Pусский", "id": 8 },
        { "txt": "ภาษาไทย", "id": 9 }, { "txt": "简体中文", "id": 10 },
        { "txt": "繁體中文", "id": 11 }
    ]

    function indexOfLang(id) {
        for (var i = 0; i < languages.length; ++i) {
            if (languages[i].id === id)
                return i
        }
        return -1
    }

    onAboutToShow: {
        var i = indexOfLang(appConfig.nLangId)
        if (i < 0) {
            i = 0
            appConfig.nLangId = 0
        }
        langCombo.currentIndex = i
    }

    function acceptChoice() {
        var id = languages[langCombo.currentIndex].id
        if (id !== appConfig.nLangId) {
            appConfig.nLangId = id
            mainWnd.receivePrompt(mainWnd.trans("Please restart the app to apply this setting"), 3)
        }
        close()
    }

    contentItem: Column {
        spacing: 10
        TextField {
            width: parent.width
            enabled: false
            text: mainWnd.trans("Version") + ": " + Qt.application.version
        }
        ComboBox {
            id: langCombo
            objectName: "langCombo"
            width: parent.width
            model: dlg.languages
            textRole: "txt"
        }
    }
    footer: FooterButtonBox {
        buttons: [mainWnd.trans("Ok")]
        onClicked: dlg.acceptChoice()
    }
}
