/*
 * Starts the process-wide ParamControl once in a home folder of its own and gives tests a clean
 * view of it. StartedFacade runs that start on first use and keeps its output and match result for
 * later questions. SettingsTest saves the facade's folders, records its prompts and puts its state
 * back after each test. The fakes log their calls and answer from fields that a test sets.
 */
#include "tests/Tools/settings_fixture.h"

#include <QCoreApplication>
#include <QStandardPaths>
#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

namespace
{
std::string s_strFirstStart;
// Stays at -1 until the first start has run; read it through FirstStartMatchParam, which makes
// sure of that.
int s_nFirstStartMatch = -1;

// Sets HOME for as long as it lives.
class ScopedHome
{
public:
    // The old value is saved in the initializer, before the body overwrites the variable.
    explicit ScopedHome(const std::string& strHome) : m_old(qgetenv("HOME"))
    {
        qputenv("HOME", QByteArray::fromStdString(strHome));
    }
    ~ScopedHome() { qputenv("HOME", m_old); }
    // A copy would restore HOME a second time, and possibly too early, so copying is ruled out.
    ScopedHome(const ScopedHome&) = delete;
    ScopedHome& operator=(const ScopedHome&) = delete;

private:
    QByteArray m_old;
};

// The order matters: HOME is redirected first, so that the data path resolves inside the temporary
// folder, and the user material is written there before GetInstance starts the facade. This
// captures stdout, so the first call must not happen inside another capture.
ParamControl* Start()
{
    // The facade keeps the folders of its first start for the whole process,
    // so they live in a folder of their own rather than in one test's.
    static TempDir s_home;
    ScopedHome home(s_home.Path());
    const std::string strData =
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation).toStdString();
    fs::create_directories(strData);
    CPrintMaterial user = MakeMaterial(kUserAbsID, "ABS", "Halvard");
    user.m_nPrintTemp = kUserAbsTemp;
    // EXPECT, because ASSERT needs a function that returns void.
    EXPECT_TRUE(WriteWholeFile(strData + "/user.fmd", FmdFile({user})));

    testing::internal::CaptureStdout();
    ParamControl* pFacade = ParamControl::GetInstance();
    s_strFirstStart = testing::internal::GetCapturedStdout();
    // Copied at once, as SettingsTest::TearDown resets the member to 0.
    s_nFirstStartMatch = pFacade->m_nMatchParam;
    return pFacade;
}
}  // namespace

ParamControl& StartedFacade()
{
    // A function-local static runs Start() once, on the first call, however many tests ask.
    static ParamControl* s_pFacade = Start();
    return *s_pFacade;
}

const std::string& FirstStartOutput()
{
    // Called for its effect: it fills the text returned below if no test has started the facade
    // yet.
    StartedFacade();
    return s_strFirstStart;
}

int FirstStartMatchParam()
{
    StartedFacade();
    return s_nFirstStartMatch;
}

QString ShippedExeData()
{
    // The path is that of the test program, so a QCoreApplication must exist by now.
    return QCoreApplication::applicationDirPath() + QStringLiteral("/Data");
}

CParamTree ShippedDefault()
{
    CParamTree tree;
    // ReadFile reports success with a positive number, unlike WriteFile below, where 0 is success.
    EXPECT_GT(tree.ReadFile((ShippedExeData() + "/default.conf").toStdString()), 0);
    return tree;
}

bool WriteConf(const std::string& strPath, const CParamTree& tree)
{
    return tree.WriteFile(strPath) == 0;
}

// Renders a tree through the real file writer, so that two trees can be compared by all that a
// file would hold. A failed write gives an empty text.
std::string ConfText(const CParamTree& tree)
{
    TempDir dir;
    const std::string strPath = dir.File("tree.conf");
    return WriteConf(strPath, tree) ? ReadWholeFile(strPath) : std::string();
}

// The error_code overloads do not throw, so a folder that cannot be opened gives an empty list.
// Directory order is unspecified, hence the sort.
std::vector<std::string> FileNames(const std::string& strDir)
{
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(strDir, error), end; !error && it != end; it.increment(error))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

double FakeDocument::GetLayerHeight(int, int nLayer)
{
    // Layers are 0.2 apart for every entity, so layer 5 lies at 1.0.
    return 0.2 * nLayer;
}

// Fills an empty tree with a copy of its parent in which every item is linked; a tree with content
// keeps its values. The "Matched Print Set" item is unlinked in both cases, so each tree has its
// own flag.
void FakeDocument::Refill(CParamTree& tree, const CParamTree& parent) const
{
    if (bRefill && tree.m_Root.empty())
    {
        tree = parent;
        tree.ForEachItem(nullptr, [](ParamItem& item) { item.Link = true; });
    }
    if (ParamItem* pItem = tree.FindItem("Matched Print Set"))
        pItem->Link = false;
}

CParamTree& FakeDocument::GetMatchedPrintSet(int nEntityID)
{
    // The first request for an entity creates an empty tree, which Refill then fills from the
    // general configuration if bRefill is set.
    CParamTree& tree = entities[nEntityID];
    Refill(tree, m_manager.GetGeneralConfig());
    return tree;
}

CParamTree& FakeDocument::GetSubPrintSet(int nEntityID, int nIdx)
{
    CParamTree& tree = subs[{nEntityID, nIdx}];
    // Asking for the entity's tree first fills that one as well, so values pass from the general
    // configuration to the entity and on to its part.
    Refill(tree, GetMatchedPrintSet(nEntityID));
    return tree;
}

void FakeRenderer::SetLayerRange(int nFirst, int nLast)
{
    range = {nFirst, nLast};
    calls.push_back("SetLayerRange(" + std::to_string(nFirst) + ", " + std::to_string(nLast) + ")");
}

void FakeRenderer::Repaint()
{
    ++nRepaints;
    calls.push_back("Repaint");
}

bool FakeRenderer::GetEntitiesBox(int nMask, float fMin[3], float fMax[3], bool bSelected,
                                  bool bVisible)
{
    calls.push_back("GetEntitiesBox(" + std::to_string(nMask) + ", " +
                    (bSelected ? "selected" : "all") + ", " + (bVisible ? "visible" : "any") + ")");
    const bool bFound = bSelected && bHasSelected;
    // Without a selected box the bounds are those of a default Box, so the caller's arrays are
    // written either way.
    const Box box = bFound ? selectedBox : Box();
    for (int i = 0; i < 3; ++i)
    {
        fMin[i] = box.fMin[i];
        fMax[i] = box.fMax[i];
    }
    return bFound;
}

std::vector<int> FakeRenderer::GetEntityIDs(int nMask, bool bSelected)
{
    calls.push_back("GetEntityIDs(" + std::to_string(nMask) + ", " +
                    (bSelected ? "selected" : "unselected") + ")");
    // The mask and the selection are logged but do not filter the answer.
    return ids;
}

void FakeRenderer::SetEntityTypeColor(int nEntityID, int nType, std::vector<ColorRGBA> colors)
{
    calls.push_back("SetEntityTypeColor(" + std::to_string(nEntityID) + ", " +
                    std::to_string(nType) + ")");
    lastColors = std::move(colors);
}

bool FakePrinters::SetCurPrinter(QString strSN)
{
    // Logged before the lookup, so serial numbers that are not known, and get false, appear as
    // well.
    chosen.push_back(strSN);
    return std::find(known.begin(), known.end(), strSN) != known.end();
}

void SettingsTest::SetUp()
{
    MaterialsTest::SetUp();
    // The first start happens before the prompt recorder is installed below, so its prompts do not
    // count towards a test.
    m_pFacade = &StartedFacade();
    m_savedPaths = m_pFacade->m_Paths;
    m_savedDirs = m_pFacade->m_Dirs;
    SettingsSeams::Instance().pPrompts = &m_prompts;
}

void SettingsTest::TearDown()
{
    SettingsSeams& seams = SettingsSeams::Instance();
    // The facade outlives the test, so the seams must let go of the test's fakes before these are
    // destroyed.
    seams.pPrompts = nullptr;
    seams.pDocument = nullptr;
    seams.pRenderer = nullptr;
    seams.pPrinters = nullptr;
    m_pFacade->m_Paths = m_savedPaths;
    m_pFacade->m_Dirs = m_savedDirs;
    // These members return to fixed starting values rather than saved ones, so a test must set
    // whichever it relies on.
    m_pFacade->m_nShow3D = 1;
    m_pFacade->m_nShow2D = 0;
    m_pFacade->m_nMatchParam = 0;
    m_pFacade->m_strUnit = QStringLiteral("mm");
    MaterialsTest::TearDown();
}

void SettingsTest::PointDataAt(const std::string& strDir)
{
    // TearDown undoes this by restoring the whole path table.
    m_pFacade->m_Paths[QStringLiteral("Data")] = QString::fromStdString(strDir);
}

void SettingsTest::UseFreshDataFolder()
{
    fs::create_directories(m_dir.File("Data"));
    PointDataAt(m_dir.File("Data"));
}

// Keeps the order in which the prompts came and leaves them in the recorder.
std::vector<QString> SettingsTest::PromptsAt(int nLevel) const
{
    std::vector<QString> texts;
    for (const RecordedPrompt& prompt : m_prompts.prompts)
    {
        if (prompt.nLevel == nLevel)
            texts.push_back(prompt.strText);
    }
    return texts;
}
