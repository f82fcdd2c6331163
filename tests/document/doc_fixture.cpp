/*
 * Joins a real document to a real renderer and writes the small input files the document tests
 * load. The document's signals reach the renderer as queued calls, so a test must call Pump before
 * it looks at render state. The host and the two signal lambdas record prompts, commands and
 * deletions for later checks. The file writers return the path to load, and the general settings
 * are saved at the start and put back at the end.
 */
#include "tests/document/doc_fixture.h"

#include <QCoreApplication>
#include <filesystem>

#include "PathPlan/PrintTask.h"
#include "foundation/binio.h"
#include "foundation/widepath.h"
#include "tests/engine/taskmodel_fixtures.h"

bool RecordingHost::HasPrompt(const QString& strText, int nLevel) const
{
    for (const RecordedPrompt& prompt : prompts)
        if (prompt.strText == strText && prompt.nLevel == nLevel)
            return true;
    return false;
}

void DocTest::SetUp()
{
    SettingsTest::SetUp();
    UseFreshDataFolder();
    m_savedGeneral = General();
    m_pRender = std::make_unique<CDataRender>();
    // The host gets its renderer before the document gets the host, so CurRender never gives the
    // document a null renderer.
    m_host.pRender = m_pRender.get();
    m_pDoc = std::make_unique<CDataDoc>();
    m_pDoc->m_pBinder = &m_host;
    ConnectDocumentToRender(*m_pDoc, *m_pRender);
    QObject::connect(m_pDoc.get(), &CDataDoc::signal_DeleteGLData,
                     [this](QVector<int> ids, QString name)
                     { m_deletions.emplace_back(std::vector<int>(ids.begin(), ids.end()), name); });
    QObject::connect(m_pDoc.get(), &CDataDoc::signal_ProcessCmd,
                     [this](QString cmd) { m_processCmds.push_back(cmd); });
}

void DocTest::TearDown()
{
    // The document goes first; calls it has queued are then delivered while the renderer still
    // exists, and only after that is the renderer destroyed.
    m_pDoc.reset();
    Pump();
    m_pRender.reset();
    General() = m_savedGeneral;
    SettingsTest::TearDown();
}

void DocTest::Pump()
{
    // A null receiver means all objects of this thread. The filter runs queued slot calls only and
    // leaves other posted events waiting.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
}

std::string DocTest::File(const std::string& strName) const
{
    return m_dir.File(strName);
}

QString DocTest::QFile(const std::string& strName) const
{
    return QString::fromStdString(File(strName));
}

QString DocTest::WriteBoxStl(const std::string& strName, const Point& min, const Point& max)
{
    const std::vector<Triangle> triangles = BoxTriangles(min, max);
    EXPECT_TRUE(WriteWholeFile(File(strName),
                               MakeBinaryStl(triangles, static_cast<uint32_t>(triangles.size()))));
    return QFile(strName);
}

int DocTest::LoadBox(const Point& min, const Point& max)
{
    // Read before loading, since the load is expected to advance it. At 2 the file is box3.stl and
    // the returned id 3, so successive loads use different file names.
    const int nCounter = m_pDoc->m_nEntityIDCounter;
    const int nRet =
        m_pDoc->LoadModel(WriteBoxStl("box" + std::to_string(nCounter + 1) + ".stl", min, max));
    return nRet < 0 ? nRet : nCounter + 1;
}

QString DocTest::WriteTask(const std::string& strName, int nLayers)
{
    std::vector<ScanSpec> model;
    // Layers are numbered from 1 and lie 0.2 apart: three layers sit at 0.2, 0.4 and 0.6.
    for (int i = 1; i <= nLayers; ++i)
        model.push_back({i, 0.2f * static_cast<float>(i), 0, false});
    std::unique_ptr<CPrintTask> task = MakeTaskOf(model);
    EXPECT_EQ(task->SaveFile(Utf8ToWidePath(File(strName)), 0, kTaskFileVersion), kTaskSaveOk);
    return QFile(strName);
}

QString DocTest::WritePath(const std::string& strName, const std::vector<float>& heights)
{
    std::string bytes;
    auto put = [&bytes](auto value)
    {
        char raw[sizeof(value)];
        std::memcpy(raw, &value, sizeof(value));
        bytes.append(raw, sizeof(value));
    };
    // The segment count comes first as a 32-bit integer, then two points per height, at x = 0 and
    // x = 10, each of four floats. Two heights give 4 + 2 * 2 * 16 = 68 bytes.
    put(static_cast<int32_t>(heights.size()));
    for (float z : heights)
        for (float x : {0.0f, 10.0f})
            for (float v : {x, 0.0f, z, 0.0f})
                put(v);
    EXPECT_TRUE(WriteWholeFile(File(strName), bytes));
    return QFile(strName);
}

void DocTest::SetTransform(int nEntityID, const QMatrix4x4& matrix)
{
    Pump();
    ShaderData* pData = m_pRender->FindShaderData(nEntityID);
    // A fatal assertion only leaves this helper; the calling test carries on.
    ASSERT_NE(pData, nullptr);
    // Written straight into the record, bypassing the renderer's own transform methods.
    pData->transMatrix = matrix;
}
