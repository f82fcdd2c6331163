import QtQuick 2.6
import QtQuick.Controls 2.5
import WebController 1.0

// Stand-in of the account view: it holds the one web client.
Popup {
    property alias webController: webController
    modal: true
    function initPage() {
    }
    WebController { id: webController }
}
