/*
 * Builds the one settings object and answers its simpler requests: folders, material files, view
 * switches, unit and language. GetInstance creates the object and, while the path registry is
 * empty, runs the start-up steps in a fixed order, because the later ones read what the earlier
 * ones stored. After that, the methods either work on the two registries and the switches held
 * here, or pass the call on to the configuration manager, the language object or the renderer
 * seam.
 */
#include "Tools/paramcontrol.h"

#include <QtQml/qqml.h>
#include <QCoreApplication>
#include <QFileInfo>
#include <QStandardPaths>

#include "Tools/SettingsSeams.h"
#include "foundation/TLanguage.h"
#include "foundation/assertreport.h"
#include "foundation/cfutility.h"

int ParamControl::m_InstanceCount = 0;

std::array<HeaderItem, 5> ParamControl::s_HeaderItems = {{
    {"Model Name", "device", ""},
    {"E1 Dia", "nozzle", ""},
    {"E1 Mat", "material", "Extruder 1"},
    {"E2 Mat", "material", "Extruder 2"},
    {"Slice Quality", "thickness", ""},
}};

const std::set<std::string> ParamControl::s_MatchedParams = {
    "Profile Width",       "Inner Profile Width", "Top Width",        "Infill Width",
    "Bottom Width",        "Support Width",       "Print Speed",      "Profile Speed",
    "Inner Profile Speed", "Infill Speed",        "Top Speed",        "Bottom Speed",
    "Support Speed",       "Support Hatch Speed", "Jerk Hatch Speed", "Raft Base Speed",
    "Raft Speed",          "Jump Speed",          "Jerk Length",      "Profile Temp Tune",
    "Hatch Temp Tune",     "Support Temp Tune",   "Raft Temp Tune",   "Retract Length",
    "Support Bond",        "Bottom Extrude",      "Joint Size",       "Profile Overlap",
    "Bottom Overlap",      "Raft Thick",          "Raft Width",       "Raft Base Extrude",
    "Raft Extrude",
};

namespace
{
// The companion program's executable, beside the studio's.
constexpr const char* kCompanionName = "/Tesk";
// The leading slash joins it to a folder path, which carries no trailing one.
constexpr const char* kDefaultAuxiFile = "/standard1.aux";

// The instance; written once, by the first GetInstance.
ParamControl* s_pInstance = nullptr;
}  // namespace

ParamControl::ParamControl(QObject* parent) : QObject(parent)
{
    // Tested before the increment, so the first instance sees 0 and passes, while a second sees 1
    // and is reported. The destructor does not lower the count, so an instance made after another
    // was destroyed is reported too.
    HV_ASSERT(!m_InstanceCount);
    ++m_InstanceCount;
}

ParamControl::~ParamControl() = default;

ParamControl* ParamControl::GetInstance()
{
    if (!s_pInstance)
        s_pInstance = new ParamControl();  // lives until the process ends
    ParamControl* pControl = s_pInstance;
    // The registry is filled first, so the configuration store, which finds
    // its folders through this accessor, gets the filled instance. The match
    // runs last: it needs the libraries and the general configuration.
    if (pControl->m_Paths.empty())
    {
        // InitPaths inserts its first key straight away. A GetInstance call made from inside a
        // later step therefore finds m_Paths filled, skips this block and gets the instance back,
        // instead of starting the sequence again without end.
        pControl->InitPaths();
        // Needs "ExeData" and "Data" from the registry. Run earlier, GetPath would return an empty
        // string and the vendor file would be looked for as "/vendor.fmd".
        pControl->LoadMaterials();
        pControl->m_CfgManager.InitConfig();
        pControl->UpdateMachineKindIfGeneral();
    }
    return pControl;
}

// ---------------------------------------------------------------------------
// Path registry

QString ParamControl::GetPath(const QString& strKey) const
{
    const auto it = m_Paths.find(strKey);
    return it == m_Paths.end() ? QString() : it->second;
}

QString ParamControl::GetDir(const QString& strKey) const
{
    const auto it = m_Dirs.find(strKey);
    return it == m_Dirs.end() ? QString() : it->second;
}

QString ParamControl::CompanionPath(const QString& strExeDir)
{
    const QString strCandidate = strExeDir + QLatin1String(kCompanionName);
    // A folder of that name does not count. For "/opt/studio" the result is "/opt/studio/Tesk"
    // when that is a file, otherwise the empty path.
    return QFileInfo(strCandidate).isFile() ? strCandidate : QString();
}

void ParamControl::InitPaths()
{
    const QString strHome = QStandardPaths::writableLocation(QStandardPaths::HomeLocation);
    // Qt knows this folder only once the application object exists, so the first GetInstance must
    // come after its construction.
    const QString strExe = QCoreApplication::applicationDirPath();
    m_Paths[QStringLiteral("Home")] = strHome;
    m_Paths[QStringLiteral("Exe")] = strExe;
    m_Paths[QStringLiteral("ExeData")] = strExe + QStringLiteral("/Data");

    // Qt builds this location, and the "Config" one below, from the organisation and application
    // names, so these must be set before the first GetInstance; a later change does not move the
    // stored paths.
    const QString strData = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    m_Paths[QStringLiteral("Temp")] =
        QStandardPaths::writableLocation(QStandardPaths::TempLocation);
    m_Paths[QStringLiteral("Data")] = strData;
    m_Paths[QStringLiteral("Config")] =
        QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);

    // The key itself is the folder's name below "Data", so "Data" occurs
    // twice in these paths.
    m_Paths[QStringLiteral("Data/Video")] = strData + QStringLiteral("/Data/Video");
    m_Paths[QStringLiteral("Data/Banner")] = strData + QStringLiteral("/Data/Banner");
    m_Paths[QStringLiteral("Temp_Task")] = strHome + QStringLiteral("/Temp_Task");

    // A folder that cannot be made is only printed; its users fail on their
    // own.
    for (const char* szKey : {"Temp", "Data", "Config", "Data/Video", "Data/Banner", "Temp_Task"})
        MakePath(m_Paths[QString::fromLatin1(szKey)]);

    m_Dirs[QStringLiteral("Model")] = strHome;
    // Not the "Config" of m_Paths: that one is the program's own settings folder, this one the
    // user's folder, which starts as the home folder. Use GetPath for the first and GetDir for the
    // second.
    m_Dirs[QStringLiteral("Config")] = strHome;
    MakePath(m_Dirs[QStringLiteral("Model")]);
    MakePath(m_Dirs[QStringLiteral("Config")]);

    m_Paths[QStringLiteral("Tesk")] = CompanionPath(strExe);
}

QString ParamControl::GetAuxiPath()
{
    // Unlike GetDir, this inserts the key when it is absent and then keeps the default in the
    // registry, so it belongs on the GUI thread. With the program in "/opt/studio" the first call
    // stores and returns "/opt/studio/Data/standard1.aux". Setting an empty path makes the next
    // call go back to the default.
    QString& strAuxi = m_Dirs[QStringLiteral("Auxi")];
    if (strAuxi.isEmpty())
        strAuxi = GetPath(QStringLiteral("ExeData")) + QLatin1String(kDefaultAuxiFile);
    return strAuxi;
}

void ParamControl::setTeskPath(QString path)
{
    // Replaces what InitPaths found, without the file test that CompanionPath makes.
    m_Paths[QStringLiteral("Tesk")] = UrlToLocalFile(path);
}

void ParamControl::setAuxiPath(QString path)
{
    m_Dirs[QStringLiteral("Auxi")] = UrlToLocalFile(path);
}

void ParamControl::SetDir(const QString& strKey, const QString& strPath)
{
    // Stored as given, with no conversion from a file URL, so callers must pass a plain path. An
    // existing entry is overwritten, and the folder is not created here.
    m_Dirs[strKey] = strPath;
    PushSettingsPrompt(QStringLiteral("Set dir ") + strKey + QStringLiteral(" as:") + strPath,
                       kPromptInfo);
}

// ---------------------------------------------------------------------------
// Material libraries

void ParamControl::LoadMaterials()
{
    // Vendor files first: a user material of the same name and maker then
    // replaces the vendor's.
    const QString strExeData = GetPath(QStringLiteral("ExeData")) + QLatin1Char('/');
    // The suffix of the file name picks the library: none for single nozzle, "_d" for double
    // nozzle and "_h" for high flow. The user files below follow the same scheme.
    m_MatSingle.importMaterials(strExeData + QStringLiteral("vendor.fmd"), true);
    m_MatDouble.importMaterials(strExeData + QStringLiteral("vendor_d.fmd"), true);
    m_MatHighFlow.importMaterials(strExeData + QStringLiteral("vendor_h.fmd"), true);
    const QString strData = GetPath(QStringLiteral("Data")) + QLatin1Char('/');
    m_MatSingle.importMaterials(strData + QStringLiteral("user.fmd"), false);
    m_MatDouble.importMaterials(strData + QStringLiteral("user_d.fmd"), false);
    m_MatHighFlow.importMaterials(strData + QStringLiteral("user_h.fmd"), false);
}

// ---------------------------------------------------------------------------
// Properties and view switches

int ParamControl::editMode()
{
    return SettingsSeams::Instance().Renderer().EditMode();
}

void ParamControl::setUnit(QString unit)
{
    // The unit property has no change signal, so a QML binding to it is not evaluated again after
    // this call.
    m_strUnit = unit;
}

void ParamControl::setShow3D(int show3D)
{
    // Setting the present value stops here without a signal, so a QML handler that writes the
    // value back does not start a loop.
    if (show3D == m_nShow3D)
        return;
    m_nShow3D = show3D;
    emit show3DChanged(show3D);
    // From 3D on and 2D off, setShow3D(0) stores 0, emits, finds both off and calls setShow2D(1).
    // That call stores 1 and emits, and its own check then sees 2D on and ends the exchange. The
    // signal goes out before this check, so a directly connected slot can briefly see both views
    // off; if it turns 2D on itself, nothing more happens here.
    if (m_nShow3D == 0 && m_nShow2D == 0)
        setShow2D(1);
}

void ParamControl::setShow2D(int show2D)
{
    if (show2D == m_nShow2D)
        return;
    m_nShow2D = show2D;
    emit show2DChanged(show2D);
    // The mirror case: from 3D off and 2D on, setShow2D(0) ends with 3D on and 2D off, after one
    // signal for each view.
    if (m_nShow3D == 0 && m_nShow2D == 0)
        setShow3D(1);
}

void ParamControl::setMatchParam(int mathParam)
{
    m_nMatchParam = mathParam;
    emit matchParamChanged(mathParam);
}

// ---------------------------------------------------------------------------
// Configuration list and edit selection

QVariantList ParamControl::getGenConfigList()
{
    return m_CfgManager.GetGenConfigList();
}

void ParamControl::setCurConfig(int nEntityID, int nIdx)
{
    m_CfgManager.SetCurConfig(nEntityID, nIdx);
}

// ---------------------------------------------------------------------------
// Language

uint ParamControl::getCurlangIdx()
{
    return static_cast<uint>(TLanguage::GetInstance()->GetCurLangIdx());
}

void ParamControl::setLangIdx(uint idx)
{
    TLanguage::GetInstance()->SetLangIdx(idx);
}

QString ParamControl::trans_QStr(QString qstr)
{
    return TLanguage::GetInstance()->Trans(qstr);
}

void ParamControl::qml_Debug(QString) {}

void RegisterParamControlQmlType()
{
    // The last argument is the error text QML gives when a document tries to create the type.
    qmlRegisterUncreatableType<ParamControl>(
        "ParamControl", 1, 0, "ParamControl",
        QStringLiteral("ParamControl has one instance: use the context property paramControl"));
}
