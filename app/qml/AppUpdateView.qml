import QtQuick 2.6
import QtQuick.Controls 2.5
import QtQuick.Layouts 1.3

// The update offer: the offered version and its notes as plain text, a link
// opened only as a web link, skipping a version or deciding later.
Popup {
    id: root
    objectName: "appUpdateView"
    modal: true
    focus: true
    x: (mainWnd.width - width) / 2
    y: (mainWnd.height - height) / 2
    width: 400
    height: 600
    closePolicy: Popup.CloseOnEscape

    property string urlUpdate: ""
    property string strVerison: ""
    property string notes: ""
    property alias updateButton: updateButton
    property alias skipButton: skipButton
    property alias laterButton: laterButton
    property alias versionField: versionField
    property alias notesText: notesText

    function setValue(strNotes, strUrl, strVersion) {
        notes = strNotes
        urlUpdate = strUrl
        strVerison = strVersion
    }

    background: Rectangle { color: "white"; radius: 5; border.width: 1; border.color: "darkgrey" }

    contentItem: ColumnLayout {
        spacing: 8
        RowLayout {
            Image {
                source: "qrc:///res/image/app.png"
                sourceSize.width: 48
                sourceSize.height: 48
            }
            Label {
                text: Qt.application.name
                textFormat: Text.PlainText
                font.bold: true
                font.pixelSize: appConfig.bodyFontSize * 2
            }
        }
        TextField {
            id: versionField
            objectName: "versionField"
            Layout.fillWidth: true
            enabled: false
            text: mainWnd.trans("Version") + " :" + root.strVerison
        }
        Label { text: mainWnd.trans("Release Notes") + " :" }
        ScrollView {
            Layout.preferredWidth: 340
            Layout.preferredHeight: 380
            Layout.maximumWidth: 340
            Layout.maximumHeight: 380
            clip: true
            TextArea {
                id: notesText
                objectName: "notesText"
                readOnly: true
                wrapMode: Text.Wrap
                textFormat: TextEdit.PlainText
                text: root.notes
            }
        }
        RowLayout {
            Layout.fillWidth: true
            Button {
                id: updateButton
                objectName: "updateButton"
                text: mainWnd.trans("Update")
                enabled: root.urlUpdate !== ""
                onClicked: tools.openLink(root.urlUpdate)
            }
            Button {
                id: skipButton
                objectName: "skipButton"
                text: mainWnd.trans("Skip this version")
                flat: true
                onClicked: {
                    appConfig.skipVersion = root.strVerison
                    root.close()
                }
            }
            Button {
                id: laterButton
                objectName: "laterButton"
                text: mainWnd.trans("Later")
                flat: true
                onClicked: root.close()
            }
        }
    }
}
