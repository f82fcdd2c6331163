import QtQuick 2.6

// The model list's rows: entity maps of the model tree. The placeholder row
// shows the kinds of the fields a row has; the window clears it at start.
ListModel {
    ListElement {
        entityID: -1
        nModelType: 1
        entityColor: "#0"
        bkColor: "#5fccffcc"
        name: ""
        fullPath: ""
        sizeX: 0.0
        sizeY: 0.0
        sizeZ: 0.0
        zmin: 0.0
        zmax: 0.0
        nSelected: 0
        nHiden: 0
        nTransparent: 0
        configName: ""
        layerThick: 0.0
        quality: ""
        configLinked: true
        maxCfgIdx: 0
        // The nested lists need their kinds here too: a role first met in a
        // later row is not taken as a list of rows.
        basicInfo: [
            ListElement { info: "" }
        ]
        subModels: [
            ListElement { subID: -1; subName: ""; subType: 0; subFlag: 0 }
        ]
        subConfigs: [
            ListElement { subID: -1; name: ""; rangeZ0: 0.0; rangeZ1: 0.0; linked: false }
        ]
    }
}
