// The shared open file of task files: the file that a task in keep-file mode
// shares with its copies and its file-backed layers, and the opening of the
// print path code's outside files (task files, job files, G-code), which
// takes only regular files.

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "PathPlan/GCode.h"
#include "PathPlan/PrintJob.h"
#include "PathPlan/PrintTask.h"
#include "PathPlan/TaskFileIO.h"
#include "foundation/widepath.h"
#include "tests/PathPlan/motion_fixtures.h"
#include "tests/PathPlan/task_fixtures.h"
#include "tests/support/assert_recorder.h"
#include "tests/support/test_files.h"

namespace
{
// How many descriptors of this process have the file open.
int OpenDescriptors(const std::string& strPath)
{
    char szReal[PATH_MAX];
    // A path that does not resolve gives -1, so a missing file cannot pass for one that nobody has
    // open, which gives 0. Resolving also removes symbolic links, as the link targets read below
    // name the real file.
    if (!realpath(strPath.c_str(), szReal))
        return -1;
    int nCount = 0;
    DIR* dir = opendir("/proc/self/fd");
    // The descriptor of the listing itself also appears here, but it points to a folder and does
    // not match. A descriptor whose file has been deleted or replaced shows a changed name and is
    // not counted either.
    while (dirent* entry = dir ? readdir(dir) : nullptr)
    {
        char szTarget[PATH_MAX];
        const std::string strLink = std::string("/proc/self/fd/") + entry->d_name;
        // readlink adds no terminator, so the string is built from the returned length.
        const ssize_t n = readlink(strLink.c_str(), szTarget, sizeof(szTarget) - 1);
        if (n > 0 && std::string(szTarget, size_t(n)) == szReal)
            ++nCount;
    }
    if (dir)
        closedir(dir);
    return nCount;
}

std::vector<ScanPoint> PointsOf(CScanLayer& layer)
{
    std::vector<ScanPoint> points;
    // For a file-backed layer this call loads the paths, and they stay loaded afterwards; a test
    // that needs them gone must release them itself. A null list gives no points.
    if (ScanPathList* paths = layer.GetPathList())
    {
        for (const CScanPath* path : *paths)
            points.insert(points.end(), path->m_vecList.begin(), path->m_vecList.end());
    }
    return points;
}

// Saves a task of six layers with three paths of 50 points each, plus one auxiliary layer, and
// loads it whole as the reference for the keep-file loads in the tests. The reference comes from
// the file and not from the saved task, because saving can round coordinates and only two loads of
// one file can be compared bit for bit. Each layer holds 3 * 50 = 150 points.
class KeepFile : public testing::Test
{
protected:
    void SetUp() override
    {
        m_strPath = m_Dir.File("task.tsk");
        m_Saved = MakeTask({6, 3, 50, 1});
        ASSERT_EQ(SaveTask(*m_Saved, m_strPath), kTaskSaveOk);
        m_InMemory = LoadTask(m_strPath);
        ASSERT_TRUE(m_InMemory);
    }

    // Declared first and so destroyed last: the folder outlives the tasks that may still have its
    // file open.
    TempDir m_Dir;
    std::string m_strPath;
    std::unique_ptr<CPrintTask> m_Saved;
    std::unique_ptr<CPrintTask> m_InMemory;  // the same file loaded whole
};
}  // namespace

TEST_F(KeepFile, ModelLayersHoldNoPathsUntilAsked)
{
    auto task = LoadTask(m_strPath, true);
    ASSERT_TRUE(task);
    ASSERT_NE(task->m_pOpenFile, nullptr);
    ASSERT_EQ(task->m_ScanModel.m_LayerList.size(), 6u);
    for (size_t i = 0; i < task->m_ScanModel.m_LayerList.size(); ++i)
    {
        CScanLayer& layer = *task->m_ScanModel.m_LayerList[i];
        CScanLayer& whole = *m_InMemory->m_ScanModel.m_LayerList[i];
        EXPECT_TRUE(layer.IsFileBacked());
        // This has to be checked before the first request for paths, since that request fills the
        // list.
        EXPECT_TRUE(layer.m_PathList.empty());
        EXPECT_EQ(layer.GetLayerNumber(), whole.GetLayerNumber());
        EXPECT_EQ(layer.m_StartScript, whole.m_StartScript)
            << "the scripts are read with the header";
        // Both sides decode the same bytes, so the points are compared bit for bit and without a
        // tolerance.
        const std::vector<ScanPoint> points = PointsOf(layer);
        const std::vector<ScanPoint> expected = PointsOf(whole);
        ASSERT_EQ(points.size(), expected.size());
        for (size_t k = 0; k < points.size(); ++k)
            EXPECT_EQ(std::memcmp(&points[k], &expected[k], sizeof(ScanPoint)), 0);
        EXPECT_EQ(layer.m_PathList.size(), 3u) << "loaded paths stay until released";
        layer.ReleaseLoadedPaths();
        EXPECT_TRUE(layer.m_PathList.empty());

        float fMin[3];
        float fMax[3];
        // The paths were released just above, so the box has to load them again for itself. A
        // file-backed layer must be as empty after the call as before it.
        layer.GetBox(fMin, fMax);
        EXPECT_EQ(fMax[0], whole.m_BoxMax[0]);
        EXPECT_TRUE(layer.m_PathList.empty()) << "GetBox releases what it loaded";
    }
    // Only the model's layers stay in the file; the auxiliary layers are read into memory even in
    // keep-file mode.
    EXPECT_FALSE(task->m_AuxiModel.m_LayerList[0]->IsFileBacked());
    EXPECT_EQ(task->m_AuxiModel.m_LayerList[0]->m_PathList.size(), 1u);
}

TEST_F(KeepFile, TheFileStaysOpenUntilTheLastHolderGoes)
{
    auto task = LoadTask(m_strPath, true);
    ASSERT_TRUE(task);
    EXPECT_EQ(OpenDescriptors(m_strPath), 1);
    // Copies share the open file and do not open it again, so the count stays at 1 while the task,
    // its copy and the single layer hold it. The holders are then dropped one by one, and only the
    // last one may close it.
    auto copy = std::make_unique<CPrintTask>();
    copy->CopyFrom(*task);
    CScanLayer layer;
    layer.CopyFrom(*task->m_ScanModel.m_LayerList[2]);
    EXPECT_TRUE(layer.m_PathList.empty()) << "a file-backed copy takes only file and position";

    task->CloseFile();
    EXPECT_EQ(task->m_pOpenFile, nullptr);
    EXPECT_EQ(OpenDescriptors(m_strPath), 1) << "the task's layers still read it";
    // Closing drops just the task's own reference, so its layers can still load their paths.
    EXPECT_NE(task->m_ScanModel.m_LayerList[0]->GetPathList(), nullptr);
    task.reset();
    EXPECT_EQ(OpenDescriptors(m_strPath), 1) << "the copy holds it";
    copy.reset();
    EXPECT_EQ(OpenDescriptors(m_strPath), 1) << "one copied layer holds it";
    EXPECT_EQ(PointsOf(layer).size(), 150u);
    // The loaded paths go first, so that the last check meets a layer with neither paths nor file.
    layer.ReleaseLoadedPaths();
    layer.m_pFile.reset();
    EXPECT_EQ(OpenDescriptors(m_strPath), 0);
    EXPECT_EQ(layer.GetPathList(), nullptr) << "without a file a file-backed layer has no paths";

    // A new load drops only the task's own reference too.
    auto reloaded = LoadTask(m_strPath, true);
    ASSERT_TRUE(reloaded);
    CScanLayer keeper;
    // This layer keeps the first file in use while the task moves on to another one. Each file
    // must then have exactly one descriptor: the old one for this layer, the new one for the task.
    keeper.CopyFrom(*reloaded->m_ScanModel.m_LayerList[0]);
    const std::string strOther = m_Dir.File("other.tsk");
    ASSERT_EQ(SaveTask(*m_Saved, strOther), kTaskSaveOk);
    ASSERT_EQ(reloaded->LoadFile(Utf8ToWidePath(strOther), 0), kTaskLoadOk);
    EXPECT_EQ(OpenDescriptors(m_strPath), 1);
    EXPECT_EQ(OpenDescriptors(strOther), 1);
}

TEST_F(KeepFile, AFailedLoadLeavesNoOpenFile)
{
    const std::string strCut = m_Dir.File("cut.tsk");
    const std::string strBytes = ReadWholeFile(m_strPath);
    // Two thirds of the file leaves the header whole and cuts into the layer data, so some layers
    // are already read when the load fails.
    ASSERT_TRUE(WriteWholeFile(strCut, strBytes.substr(0, strBytes.size() * 2 / 3)));
    CPrintTask task;
    // The task is made directly and not by the loading helper, so keep-file mode has to be set by
    // hand.
    task.m_nKeepFile = 1;
    testing::internal::CaptureStdout();
    EXPECT_EQ(task.LoadFile(Utf8ToWidePath(strCut), 0), kTaskLoadFailed);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Can't read layer data\n");
    // The task is still alive at this point, so the failed load itself must have let go of the
    // file, in the layers it had read as well.
    EXPECT_EQ(OpenDescriptors(strCut), 0);
    EXPECT_FALSE(task.m_ScanModel.m_LayerList.empty()) << "what was read stays";
    EXPECT_EQ(task.m_ScanModel.m_LayerList[0]->GetPathList(), nullptr);
}

TEST_F(KeepFile, ALayerWithoutVersionIsReported)
{
    auto task = LoadTask(m_strPath, true);
    ASSERT_TRUE(task);
    CScanLayer& layer = *task->m_ScanModel.m_LayerList[0];
    // Each layer carries its own version, since it reads its record later and without the task's
    // header.
    layer.m_nVersion = 0;
    AssertRecorder reports;
    layer.ReadFromFile(0);  // read in the oldest layout; what that gives is not checked
    EXPECT_EQ(reports.Count("m_nVersion>0"), 1);
}

TEST_F(KeepFile, PendingPlacementReadsBackWhereAnInMemoryLayerMoves)
{
    auto task = LoadTask(m_strPath, true);
    ASSERT_TRUE(task);
    CScanLayer& fileLayer = *task->m_ScanModel.m_LayerList[1];
    CScanLayer& memoryLayer = *m_InMemory->m_ScanModel.m_LayerList[1];
    // This maps x' = -y and y' = x and lifts by 0.5. After the shift, a point (2, 3) becomes (3,
    // 3) and then (-3, 3); in the other order it would end at (-2, 2). The pending placement must
    // therefore combine the steps in the order of the calls.
    const float rotate90[9] = {0, 1, 0, -1, 0, 0, 0, 0, 0.5f};
    for (CScanLayer* layer : {&fileLayer, &memoryLayer})
    {
        layer->Translate(1, 0, 0);
        layer->Transform(rotate90);
    }
    EXPECT_TRUE(fileLayer.m_PathList.empty()) << "the placement waits for the next read";
    const std::vector<ScanPoint> points = PointsOf(fileLayer);
    const std::vector<ScanPoint> expected = PointsOf(memoryLayer);
    ASSERT_EQ(points.size(), expected.size());
    for (size_t k = 0; k < points.size(); ++k)
    {
        // The file layer applies one combined placement while the memory layer moves its points
        // twice, so their rounding may differ a little.
        EXPECT_NEAR(points[k].x(), expected[k].x(), 1e-4);
        EXPECT_NEAR(points[k].y(), expected[k].y(), 1e-4);
        EXPECT_FLOAT_EQ(points[k].z(), expected[k].z());
    }
    EXPECT_FLOAT_EQ(fileLayer.m_fZ, memoryLayer.m_fZ);
    EXPECT_FLOAT_EQ(fileLayer.m_PathList[0]->m_fZ, memoryLayer.m_PathList[0]->m_fZ);
    float fMin[3];
    float fMax[3];
    float fExpectedMin[3];
    float fExpectedMax[3];
    fileLayer.GetBox(fMin, fMax);
    memoryLayer.GetBox(fExpectedMin, fExpectedMax);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_NEAR(fMin[i], fExpectedMin[i], 1e-4);
        EXPECT_NEAR(fMax[i], fExpectedMax[i], 1e-4);
    }
}

TEST_F(KeepFile, ThreadsReadLayersOfOneTaskAtOnce)
{
    auto task = LoadTask(m_strPath, true);
    ASSERT_TRUE(task);
    const ScanLayerList& layers = task->m_ScanModel.m_LayerList;
    // Each thread writes its own element, so the counts need no lock; the inner block joins the
    // threads before they are read.
    size_t nPoints[6] = {};
    {
        std::vector<std::thread> threads;
        // The index is captured by value because the loop changes it while the threads run. The
        // layers all read through one open file, so a file position shared between the threads
        // would mix up their records.
        for (size_t i = 0; i < layers.size(); ++i)
            threads.emplace_back([&, i] { nPoints[i] = PointsOf(*layers[i]).size(); });
        for (std::thread& t : threads)
            t.join();
    }
    for (size_t n : nPoints)
        EXPECT_EQ(n, 150u);

    // Two threads loading one layer share one list.
    layers[0]->ReleaseLoadedPaths();
    ScanPathList* lists[2] = {};
    size_t nSame[2] = {};
    {
        std::thread first(
            [&]
            {
                lists[0] = layers[0]->GetPathList();
                nSame[0] = PointsOf(*layers[0]).size();
            });
        std::thread second(
            [&]
            {
                lists[1] = layers[0]->GetPathList();
                nSame[1] = PointsOf(*layers[0]).size();
            });
        first.join();
        second.join();
    }
    // The same list and three paths, not six, show that the layer was loaded once and that neither
    // thread replaced the list the other was using.
    EXPECT_EQ(lists[0], lists[1]);
    EXPECT_EQ(nSame[0], 150u);
    EXPECT_EQ(nSame[1], 150u);
    EXPECT_EQ(layers[0]->m_PathList.size(), 3u);

    // Two threads reading the same layer record again, each rewriting its
    // path list in turn.
    {
        std::thread first([&] { layers[3]->ReadFromFile(0); });
        std::thread second([&] { layers[3]->ReadFromFile(0); });
        first.join();
        second.join();
    }
    // Still 150 points and not 300: a repeated read replaces the paths and does not append to
    // them.
    EXPECT_EQ(PointsOf(*layers[3]).size(), 150u);
}

TEST_F(KeepFile, SavingOverItsOwnFile)
{
    auto task = LoadTask(m_strPath, true);
    ASSERT_TRUE(task);
    // The shift is only pending at this point; the save has to load each layer, write it moved and
    // release it again.
    TranslateLayerList(task->m_ScanModel.m_LayerList, 5, 0, 0);
    ASSERT_EQ(SaveTask(*task, m_strPath), kTaskSaveOk);
    EXPECT_TRUE(task->m_ScanModel.m_LayerList[0]->m_PathList.empty()) << "the save released them";

    // The layers still read the old file, whose placement they keep.
    const std::vector<ScanPoint> points = PointsOf(*task->m_ScanModel.m_LayerList[2]);
    const std::vector<ScanPoint> original = PointsOf(*m_InMemory->m_ScanModel.m_LayerList[2]);
    ASSERT_EQ(points.size(), original.size());
    // The layers keep both the old contents and the pending shift, so they read 5 mm further on.
    // If they read the new file instead, the shift would count twice and give 10 mm. The save
    // therefore must not write into the file they have open.
    EXPECT_FLOAT_EQ(points[7].x(), original[7].x() + 5);

    auto reloaded = LoadTask(m_strPath);
    ASSERT_TRUE(reloaded);
    ASSERT_EQ(reloaded->m_ScanModel.m_LayerList.size(), 6u);
    const std::vector<ScanPoint> moved = PointsOf(*reloaded->m_ScanModel.m_LayerList[2]);
    ASSERT_EQ(moved.size(), original.size());
    // The new file holds the moved points, rounded again by the save, hence the tolerance.
    for (size_t k = 0; k < moved.size(); ++k)
        EXPECT_NEAR(moved[k].x(), original[k].x() + 5, 1e-3);
    // The ranges in the header are worked out from the moved layers, so the largest x grows by 5
    // as well.
    EXPECT_NEAR(reloaded->m_TaskInfo.dSizeX[1], m_InMemory->m_TaskInfo.dSizeX[1] + 5, 1e-3);
    EXPECT_EQ(reloaded->m_AuxiModel.m_LayerList.size(), 1u);
}

// A folder, a FIFO or a device named like the file fails as a missing file
// does, at once, and nothing is read from it or allocated by its length.
TEST(TaskFileIO, ReadersRefuseWhatIsNotAFile)
{
    TempDir dir;
    const std::vector<NotAFilePath> paths = NotAFilePaths(dir, "model.tsk");
    ASSERT_EQ(paths.size(), 4u);
    const std::u16string strOutput = Utf8ToWidePath(dir.File("program.bin"));
    // The output already has contents, which shows that the converter leaves it alone when the
    // input cannot be opened.
    ASSERT_TRUE(WriteWholeFile(dir.File("program.bin"), "kept"));
    for (const NotAFilePath& path : paths)
    {
        SCOPED_TRACE(path.strKind);
        const std::u16string strPath = Utf8ToWidePath(path.strPath);
        EXPECT_EQ(SharedTaskFile::Open(strPath), nullptr);
        // Loading the header only and loading everything must refuse alike, and so must the
        // keep-file load below, which may not be left holding an open file.
        for (int nInfoOnly : {0, 1})
        {
            CPrintTask task;
            EXPECT_EQ(task.LoadFile(strPath, nInfoOnly), kTaskLoadFailed);
        }
        CPrintTask kept;
        kept.m_nKeepFile = 1;
        EXPECT_EQ(kept.LoadFile(strPath, 0), kTaskLoadFailed);
        EXPECT_EQ(kept.m_pOpenFile, nullptr);
        for (int bSkipHeader : {0, 1})
        {
            CPrintJob job;
            EXPECT_EQ(job.LoadJobFile(strPath, bSkipHeader), kJobFileFailed);
        }
        CMotionProgam converter;
        EXPECT_EQ(converter.ConvertGCodeFile(strPath, strOutput, kTestAxisScales, kTestClock),
                  CMotionProgam::kConvertInputFailed);
        EXPECT_EQ(ReadWholeFile(dir.File("program.bin")), "kept");
    }
}

// A reader reads small blocks where it starts or jumps and larger ones as it
// reads on; every take, whatever block it falls in or straddles, gives the
// file's bytes, and a take past the end fails for good.
TEST(TaskFileIO, TakesGiveTheFileBytesAcrossEveryBlockSize)
{
    TempDir dir;
    const std::string strPath = dir.File("bytes.bin");
    std::string strBytes(600 * 1024, '\0');
    for (size_t i = 0; i < strBytes.size(); ++i)
        strBytes[i] = char((i * 131 + i / 4096) & 0xFF);
    ASSERT_TRUE(WriteWholeFile(strPath, strBytes));
    const std::shared_ptr<SharedTaskFile> file = SharedTaskFile::Open(Utf8ToWidePath(strPath));
    ASSERT_NE(file, nullptr);

    struct Step
    {
        int64_t nSeek;  // -1: read on; else seek there first
        int64_t nSkip;  // bytes skipped before the take
        size_t nTake;
    };
    const size_t kMax = TaskFileReader::kMaxTake;
    const Step steps[] = {
        {-1, 0, 100},        {-1, 0, 16 * 1024},  // straddles the first block's end
        {-1, 0, 40 * 1024},  {-1, 0, 64 * 1024},
        {-1, 0, kMax},       {-1, 0, kMax},
        {-1, 9000, 300},      // a skip within the block
        {-1, 200 * 1024, 8},  // a skip far past it
        {1000, 0, kMax},      // a seek back, a whole block at once
        {-1, 0, 12},         {int64_t(strBytes.size()) - 20, 0, 20},
    };
    TaskFileReader reader(*file, 0);
    for (const Step& step : steps)
    {
        SCOPED_TRACE(testing::Message() << step.nSeek << " " << step.nSkip << " " << step.nTake);
        // Steps with -1 must not seek at all, not even to the current position, so that they test
        // reading on.
        if (step.nSeek >= 0)
        {
            ASSERT_TRUE(reader.Seek(step.nSeek));
        }
        ASSERT_TRUE(reader.Skip(step.nSkip));
        // The position is noted before the take, which moves it forward by the number of bytes
        // taken.
        const int64_t nAt = reader.Tell();
        const unsigned char* p = reader.Take(step.nTake);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(std::memcmp(p, strBytes.data() + nAt, step.nTake), 0);
        EXPECT_EQ(reader.Tell(), nAt + int64_t(step.nTake));
    }
    // The last step ended exactly at the end of the file, so a single byte more is too much.
    EXPECT_EQ(reader.Take(1), nullptr);
    EXPECT_FALSE(reader.Ok());
    // A new reader on the same file works although the other one has failed: the failure belongs
    // to the reader and not to the shared file.
    EXPECT_TRUE(TaskFileReader(*file, 0).Take(kMax) != nullptr) << "a first take may be whole";
}
