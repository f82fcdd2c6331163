/*
 * Test helpers that load a box through the command line, pump Qt events until a condition holds,
 * and pick warnings from recorded prompts.
 */
#include "tests/app/link_fixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include "app/CmdProcessor.h"
#include "document/CDataDoc.h"
#include "tests/geometry/mesh_fixtures.h"
#include "tests/support/test_files.h"

int OpenCube(CmdProcessor& processor, CDataDoc& doc, const TempDir& dir, const std::string& strName,
             double x, double y, double dSide, double dHeight)
{
    const std::vector<Triangle> triangles =
        BoxTriangles(Point(x, y, 0), Point(x + dSide, y + dSide, dHeight));
    if (!WriteWholeFile(dir.File(strName),
                        MakeBinaryStl(triangles, static_cast<uint32_t>(triangles.size()))))
        return -1;
    // Predicted before the command runs: with the counter at 4 the cube must become entity 5,
    // otherwise the lookup below gives -1.
    const int nID = doc.m_nEntityIDCounter + 1;
    processor.ProcessCmd("open entity " + QString::fromStdString(dir.File(strName)));
    // Delivers only queued slot calls and invocations; other posted events stay queued.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    return doc.GetEntityProperty(nID) ? nID : -1;
}

bool RunEventsUntil(const std::function<bool()>& pred, int nMs)
{
    QElapsedTimer timer;
    timer.start();
    // A condition that already holds runs no events.
    while (!pred() && timer.elapsed() < nMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // Asked again, since the last pass may have fulfilled it as time ran out.
    return pred();
}

std::vector<QString> WarningsOf(const std::vector<RecordedPrompt>& prompts)
{
    std::vector<QString> texts;
    for (const RecordedPrompt& prompt : prompts)
    {
        if (prompt.nLevel == kPromptWarning)
            texts.push_back(prompt.strText);
    }
    return texts;
}
