import QtQuick 2.6

// A model tree whose rows a test sets.
QtObject {
    property var rows: []
    function getModelList() { return rows }
}
