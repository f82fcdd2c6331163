import QtQuick 2.6
import Qt.labs.settings 1.0

// The two settings Tesk keeps between runs.
Settings {
    property bool bAutoConnect: true
    property string recentPrinters: ""
}
