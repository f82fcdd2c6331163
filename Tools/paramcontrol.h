#pragma once

// The settings facade of the studio: the one object through which the QML
// interface reads and edits configurations, material choices and view
// switches, and through which the document, the renderer and the command
// processor reach the configuration store, the three material libraries and
// the program's folders. A process-wide singleton, made and filled on the
// first GetInstance, which main calls before the window loads; QML reaches it
// through the context property paramControl.
//
// Threads: everything runs on the GUI thread, except that the renderer reads
// and sets the view switches on its own thread (they are atomics) and path
// builds read the registries, which are complete before any build starts and
// are read through GetPath and GetDir, which never insert.

#include <QColor>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>

#include "Tools/ConfigManager.h"
#include "Tools/Materials.h"

// One row of the header bar's list: an item of the general configuration, the
// prefix its view shows, and the switch that must be on for the row to show
// (empty: always).
struct HeaderItem
{
    std::string strItem;
    std::string strPrefix;
    std::string strCondition;
};

class ParamControl : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int editMode READ editMode NOTIFY editModeChanged)
    Q_PROPERTY(QString unit READ unit WRITE setUnit)
    Q_PROPERTY(int show3D READ show3D WRITE setShow3D NOTIFY show3DChanged)
    Q_PROPERTY(int show2D READ show2D WRITE setShow2D NOTIFY show2DChanged)
    Q_PROPERTY(int matchParam READ matchParam WRITE setMatchParam NOTIFY matchParamChanged)

public:
    using Registry = std::map<QString, QString>;

    // Nothing else should make one: a second instance is reported and works
    // on its own empty members.
    explicit ParamControl(QObject* parent = nullptr);
    ~ParamControl() override;
    ParamControl(const ParamControl&) = delete;
    ParamControl& operator=(const ParamControl&) = delete;

    // The instance, made and initialised on the first call: the folder
    // registries, the material libraries, the configurations.
    static ParamControl* GetInstance();

    // The system folder registry ("Home", "Exe", "ExeData", "Temp", "Data",
    // "Config", "Data/Video", "Data/Banner", "Temp_Task", "Tesk") and the user
    // registry ("Model", "Config", "Auxi"). Paths use "/" and carry no
    // trailing "/". Public for the rest of the studio; read them with GetPath
    // and GetDir.
    Registry m_Paths;
    Registry m_Dirs;
    ConfigManager m_CfgManager;
    Materials m_MatSingle;    // single-nozzle machines
    Materials m_MatDouble;    // double-nozzle machines
    Materials m_MatHighFlow;  // high-flow machines
    // "inch" makes the document read mesh lengths as inches.
    QString m_strUnit = QStringLiteral("mm");
    std::atomic<int> m_nShow3D{1};
    std::atomic<int> m_nShow2D{0};
    int m_nMatchParam = 0;     // 1 after a successful print-set match
    int m_nCurPrinterSN = -1;  // the chosen online printer; -1 when the choice failed

    // Instances ever constructed.
    static int m_InstanceCount;
    // The header bar's rows; the item of row 1 follows the extruder in use.
    static std::array<HeaderItem, 5> s_HeaderItems;
    // The parameters a print-set match governs.
    static const std::set<std::string> s_MatchedParams;

    // A registry entry, or the empty path for an absent key; never inserts,
    // so readers on other threads see a registry that does not change.
    QString GetPath(const QString& strKey) const;
    QString GetDir(const QString& strKey) const;
    // Fills both registries and makes sure their folders exist.
    void InitPaths();
    // The auxiliary model file: "ExeData" + "/standard1.aux" until one is set.
    QString GetAuxiPath();
    // Sets a user folder and tells the user.
    void SetDir(const QString& strKey, const QString& strPath);
    // The companion program beside an executable folder, or the empty path.
    static QString CompanionPath(const QString& strExeDir);
    // The vendor files, then the user files, of the three libraries.
    void LoadMaterials();

    // Parameter items for QML. The value kind of a type: 0 integer, 1
    // floating, 3 text, -1 none.
    static int GetValueKind(ParamType type);
    // One item as QML shows it (keys "label", "tip", "key", "hyperlink",
    // "type", "prior", "inherit", the values the type carries, "stringList",
    // "bRange", "min", "max", "bHasChild", "bGeneralCfg", "bModified").
    QVariantMap ItemToVariant(ParamItem& item);
    // Whether the item's value differs from the like-named item of the base
    // tree; a set member is compared at the edited tree's entry. False when
    // the base tree has no sections.
    bool IsModified(ParamItem& item, ParamType type);
    // Whether a description names one of the header rows as they stand.
    static bool IsHeaderItem(const std::string& strDesc);

    // Print-set matching. The library of the general configuration's machine
    // kind is matched into that configuration; matchParam tells the result.
    void UpdateMachineKind();
    void UpdateMachineKindIfGeneral();
    // Finds the print set of the configuration's material, printer, nozzle
    // and layer at "Normal" quality and writes its values into the
    // configuration. A failed match writes only "Matched Print Set" 0.
    bool MatchPrintSet(Materials& lib, CParamTree& config);

    // Editing helpers. In the general configuration, sets strList to the
    // entry at which strIdItem's integers hold nValue, or at which
    // strTextItem's texts equal strText; nothing when there is none.
    void SelectGeneralItemByValue(const QString& strList, const QString& strIdItem, int nValue);
    void SelectGeneralItemByText(const QString& strList, const QString& strTextItem,
                                 const QString& strText);
    // An ID for a copied material entry: highest byte 1 to 8, then 255, then
    // 64 to 255, then any. Drawn again while a "Mat ID" of the edited
    // configuration or a material of the three libraries holds it.
    int32_t MakeSetID(const QString& newName);
    // Seeds the generator of MakeSetID; unseeded, it seeds itself from the
    // time and the first name it is given.
    void SeedSetIdGenerator(uint32_t nSeed);
    // Writes sections of the edited configuration to a file: option 8 all of
    // them, options 4 to 7 those that share a bit with 1, 16, 256 or 4096.
    bool ExportSections(int optIndex, const QString& strLocalPath);

    int editMode();
    QString unit() const { return m_strUnit; }
    int show3D() const { return m_nShow3D; }
    int show2D() const { return m_nShow2D; }
    int matchParam() const { return m_nMatchParam; }

signals:
    void editModeChanged(QString editMode);
    void show3DChanged(int show3D);
    void show2DChanged(int show2D);
    void matchParamChanged(int matchParam);

public slots:
    void setUnit(QString unit);
    // Setting one view off while the other is off turns the other on.
    void setShow3D(int show3D);
    void setShow2D(int show2D);
    // Emits also when the value is unchanged.
    void setMatchParam(int mathParam);

public:
    Q_INVOKABLE QVariantList getParamList(int nSection, QString sTab, int nPrior,
                                          bool bOnlyModified);
    Q_INVOKABLE QVariantList getHeaderParamList();
    Q_INVOKABLE QVariantList getHeaderParamListWithOnlinePrinters();
    Q_INVOKABLE QVariantList getGenConfigList();
    Q_INVOKABLE bool setItemIntValue(QString key, int nValue);
    Q_INVOKABLE bool setGeneralItemIntValue(QString key, int nValue);
    Q_INVOKABLE bool setItemDoubleValue(QString key, double fValue);
    Q_INVOKABLE bool setItemStrValue(QString key, QString strValue);
    Q_INVOKABLE bool removeItemSet(QString removeName, QString des);
    Q_INVOKABLE bool copyItemSet(QString copyName, QString newName, QString des);
    Q_INVOKABLE int importOrExportOperation(int optIndex, QString path);
    Q_INVOKABLE int configOperate(int type);
    Q_INVOKABLE int saveCurConfig(QString fileName);
    // Both take a path or a file URL.
    Q_INVOKABLE void setTeskPath(QString path);
    Q_INVOKABLE void setAuxiPath(QString path);
    Q_INVOKABLE void setGeneralConfig(QString cfgName);
    Q_INVOKABLE QString getCurGenConfigKey();
    Q_INVOKABLE int copyConfig(QString cfgKey, QString newKey, QString desc);
    Q_INVOKABLE int importConfig(QString filePath, QString newKey, QString desc);
    Q_INVOKABLE int deleteConfig(QString cfgKey);
    Q_INVOKABLE int exportConfig(QString cfgKey, QString filePath);
    Q_INVOKABLE QVariantList getPrinterList();
    Q_INVOKABLE QVariantMap getCurPrinterInfo();
    Q_INVOKABLE void setCurPrinter(QString sn);
    Q_INVOKABLE uint getCurlangIdx();
    Q_INVOKABLE void setLangIdx(uint idx);
    Q_INVOKABLE QString trans_QStr(QString qstr);
    Q_INVOKABLE void qml_Debug(QString qstr);
    Q_INVOKABLE void setCurConfig(int nEntityID, int nIdx);
    Q_INVOKABLE void saveGeneralConfig();
    Q_INVOKABLE QVariantMap getEntityBoundBox();
    Q_INVOKABLE bool isDoubleNozzle();
    Q_INVOKABLE bool isHighFlow();
    Q_INVOKABLE void setEntityColor(int nEntityID, QColor color);
    Q_INVOKABLE int getProgress();
    Q_INVOKABLE QString setLayerRange(int from, int to);
    Q_INVOKABLE QString getGradualColor(int nSize);
    Q_INVOKABLE void setLayerPrevMode(QString str);

private:
    // The base tree has no sections: the next list tells the user once.
    void PromptMissingBase(const ParamItem& item);

    std::mt19937 m_SetIdRng;
    bool m_bSetIdSeeded = false;
    bool m_bBasePrompted = false;  // within the list being built
};

// Registers the facade as the QML type "ParamControl" 1.0 under the URI
// "ParamControl", for main to call before the window loads. QML cannot create
// one: the only instance is the context property paramControl.
void RegisterParamControlQmlType();
