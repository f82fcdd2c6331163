/*
 * Checks the task file format by saving tasks made by the fixture, often patching or cutting the
 * bytes, and loading them again. Round trips compare each stored value at three versions, allowing
 * for the rounding of packed coordinates. Other tests feed damaged headers, truncated files and
 * huge counts to the loader and tasks that cannot be stored to the writer, and expect a failure
 * that keeps no file open and leaves an existing file unchanged. An allocation watcher built on
 * process-wide state shows that counts are not believed before the data is there.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "PathPlan/TaskFile.h"
#include "foundation/binio.h"
#include "foundation/widepath.h"
#include "tests/PathPlan/task_fixtures.h"
#include "tests/support/assert_recorder.h"
#include "tests/support/test_files.h"

// The sanitizer runtimes report every allocation to hooks installed here;
// without one the allocation checks are skipped.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                         void (*)(const volatile void*))
    __attribute__((weak));

namespace
{
// The hooks stay installed once set, so this flag decides when they count. Both values are atomic
// because an allocation on any thread reaches the hook.
std::atomic<bool> g_bWatchAllocations{false};
std::atomic<size_t> g_nLargestAllocation{0};

void OnAllocation(const volatile void*, size_t nBytes)
{
    // The hook runs inside the allocator, so it must not allocate itself: that would call it
    // again. It therefore uses nothing but atomic operations.
    if (!g_bWatchAllocations.load(std::memory_order_relaxed))
        return;
    size_t nLargest = g_nLargestAllocation.load();
    // Raises the stored maximum without a lock. When another thread changes it in between, the
    // exchange fails and loads the new value into nLargest, so the loop ends as soon as a size at
    // least as large is stored.
    while (nBytes > nLargest && !g_nLargestAllocation.compare_exchange_weak(nLargest, nBytes))
    {
    }
}

void OnFree(const volatile void*) {}

// The largest single allocation while it lives.
class LargestAllocation
{
public:
    static bool Available()
    {
        // A static local installs the hooks once, however often this is asked. The weak function
        // has a null address when no sanitizer runtime is linked in, so that is tested before the
        // call; a result of 0 means that the installation failed.
        static const bool bInstalled =
            __sanitizer_install_malloc_and_free_hooks &&
            __sanitizer_install_malloc_and_free_hooks(OnAllocation, OnFree) != 0;
        return bInstalled;
    }
    LargestAllocation()
    {
        // The old maximum is cleared before watching starts, or an allocation in between could be
        // lost.
        g_nLargestAllocation = 0;
        g_bWatchAllocations = true;
    }
    ~LargestAllocation() { g_bWatchAllocations = false; }
    size_t Bytes() const { return g_nLargestAllocation.load(); }
};

std::string Saved(CPrintTask& task, const TempDir& dir, int nVersion = kTaskFileVersion)
{
    const std::string strPath = dir.File("task.tsk");
    // This uses EXPECT because ASSERT can only be used in a function that returns nothing.
    EXPECT_EQ(SaveTask(task, strPath, nVersion), kTaskSaveOk);
    return ReadWholeFile(strPath);
}

// Loads a task file into a new task; the printed messages go to *pOutput
// when given.
int LoadPath(const std::string& strPath, int infoOnly, bool bKeepFile = false,
             std::string* pOutput = nullptr)
{
    CPrintTask task;
    task.m_nKeepFile = bKeepFile ? 1 : 0;
    // Only one capture of stdout can be active at a time, so a caller that captures the output
    // itself must not pass pOutput.
    if (pOutput)
        testing::internal::CaptureStdout();
    const int nResult = task.LoadFile(Utf8ToWidePath(strPath), infoOnly);
    if (pOutput)
        *pOutput = testing::internal::GetCapturedStdout();
    if (nResult != kTaskLoadOk)
    {
        // Checked while the task is still alive, so it is the failed load that has to drop the
        // file and not the task's destructor.
        EXPECT_EQ(task.m_pOpenFile, nullptr) << "a failed load keeps the file open";
    }
    return nResult;
}

int LoadBytes(const TempDir& dir, const std::string& strBytes, int infoOnly, bool bKeepFile = false,
              std::string* pOutput = nullptr)
{
    const std::string strPath = dir.File("input.tsk");
    EXPECT_TRUE(WriteWholeFile(strPath, strBytes));
    return LoadPath(strPath, infoOnly, bKeepFile, pOutput);
}

// Distance of a quantised value from the original: at most one step of its
// path's range, plus the rounding of the float result.
float QuantisationStep(const CScanPath& path, float (ScanPoint::*pField)() const)
{
    float fMin = std::numeric_limits<float>::max();
    // The lowest value is needed here; min() would be the smallest positive float and would give a
    // wrong maximum for a path with only negative values.
    float fMax = std::numeric_limits<float>::lowest();
    for (const ScanPoint& p : path.m_vecList)
    {
        fMin = std::min(fMin, (p.*pField)());
        fMax = std::max(fMax, (p.*pField)());
    }
    // The range of the path is divided into equal steps, so a wide path is stored more coarsely
    // than a narrow one. A path where the value does not change has a step of 0.
    return float((double(fMax) - fMin) / kQuantisationRange);
}

// A few float steps: the heights pass through a scramble factor and its
// reciprocal.
void ExpectFloatSteps(float fActual, float fExpected, const char* szWhat)
{
    // The tolerance grows with the value: 4 * 1.19e-7 * 0.4 is about 1.9e-7 for a height of 0.4.
    // An expected 0 must be met exactly.
    EXPECT_NEAR(fActual, fExpected,
                4 * std::numeric_limits<float>::epsilon() * std::fabs(fExpected))
        << szWhat;
}

void ExpectSameLayers(const CScanModel& loaded, const CScanModel& saved, int nVersion)
{
    // A failed ASSERT leaves only this helper and the caller goes on. It is needed here because
    // the loop below uses one index for both lists.
    ASSERT_EQ(loaded.m_LayerList.size(), saved.m_LayerList.size());
    for (size_t i = 0; i < saved.m_LayerList.size(); ++i)
    {
        SCOPED_TRACE("layer " + std::to_string(i));
        const CScanLayer& a = *loaded.m_LayerList[i];
        const CScanLayer& b = *saved.m_LayerList[i];
        ExpectFloatSteps(a.m_fZ, b.m_fZ, "layer z");
        EXPECT_EQ(a.m_nMaterial, b.m_nMaterial);
        EXPECT_EQ(a.m_nExtruder, b.m_nExtruder);
        EXPECT_EQ(a.m_nFlags, b.m_nFlags);
        EXPECT_EQ(a.m_fPrintTime, b.m_fPrintTime);
        EXPECT_EQ(a.m_fMaterialUsage, b.m_fMaterialUsage);
        EXPECT_EQ(a.m_nVersion, nVersion);
        EXPECT_EQ(a.m_nStoreMode, CScanLayer::SCANLAYER_IN_MEM);
        // Versions without scripts must load as empty lists and not fail, so the expected value
        // depends on the version.
        const bool bScripts = nVersion >= kFirstScriptVersion;
        EXPECT_EQ(a.m_StartScript, bScripts ? b.m_StartScript : ScriptLines());
        EXPECT_EQ(a.m_EndScript, bScripts ? b.m_EndScript : ScriptLines());
        ASSERT_EQ(a.m_PathList.size(), b.m_PathList.size());
        for (size_t j = 0; j < b.m_PathList.size(); ++j)
        {
            const CScanPath& p = *a.m_PathList[j];
            const CScanPath& q = *b.m_PathList[j];
            EXPECT_EQ(p.m_nPathID, q.m_nPathID);
            EXPECT_EQ(p.m_nPathFlag, q.m_nPathFlag);
            ExpectFloatSteps(p.m_fZ, q.m_fZ, "path z");
            EXPECT_EQ(p.m_nMaterial, q.m_nMaterial);
            EXPECT_EQ(p.m_nExtruder, q.m_nExtruder);
            EXPECT_EQ(p.m_fSpeed, q.m_fSpeed);
            EXPECT_EQ(p.m_fAcc, q.m_fAcc);
            EXPECT_EQ(p.m_nTemperature, q.m_nTemperature);
            EXPECT_EQ(p.m_fPrintTime, q.m_fPrintTime);
            EXPECT_EQ(p.m_fMaterialUsage, q.m_fMaterialUsage);
            EXPECT_EQ(p.m_StartScript, bScripts ? q.m_StartScript : ScriptLines());
            ASSERT_EQ(p.m_vecList.size(), q.m_vecList.size());
            const bool bPacked = nVersion >= kFirstPackedVersion;
            // The steps come from the saved path, because the range of its original points sets
            // the rounding. Each field has its own range and so its own step.
            const float fStepX = QuantisationStep(q, &ScanPoint::x);
            const float fStepY = QuantisationStep(q, &ScanPoint::y);
            const float fStepZ = QuantisationStep(q, &ScanPoint::z);
            const float fStepSpeed = QuantisationStep(q, &ScanPoint::speed);
            for (size_t k = 0; k < q.m_vecList.size(); ++k)
            {
                const ScanPoint& u = p.m_vecList[k];
                const ScanPoint& v = q.m_vecList[k];
                EXPECT_EQ(u.a(), v.a()) << "extrusion is stored as it is";
                EXPECT_EQ(u.Flag(), v.Flag());
                if (bPacked)
                {
                    // Covers the rounding of the decoded result to a float, which is all that
                    // remains when the step is 0.
                    const float fRound = 2e-6f;
                    EXPECT_NEAR(u.x(), v.x(), fStepX + fRound);
                    EXPECT_NEAR(u.y(), v.y(), fStepY + fRound);
                    EXPECT_NEAR(u.z(), v.z(), fStepZ + fRound);
                    EXPECT_NEAR(u.speed(), v.speed(), fStepSpeed + fRound);
                }
                else
                {
                    ExpectFloatSteps(u.x(), v.x(), "x");
                    ExpectFloatSteps(u.y(), v.y(), "y");
                    ExpectFloatSteps(u.z(), v.z(), "z");
                    EXPECT_EQ(u.speed(), v.speed());
                }
            }
        }
        // Path 0 has one x for all its points: it decodes exactly.
        for (const ScanPoint& u : a.m_PathList[0]->m_vecList)
            EXPECT_EQ(u.x(), b.m_PathList[0]->m_vecList[0].x());
        // The loaded start point is the first point of the first path, although the save is not
        // asked to keep one.
        EXPECT_EQ(a.m_StartPoint.x(), a.m_PathList[0]->m_vecList[0].x());
        EXPECT_TRUE(a.HasBox());
    }
}

// The parameter is the file version; the tests with it run once for each version in the
// instantiation below.
class TaskFileVersion : public testing::TestWithParam<int>
{
};
}  // namespace

TEST_P(TaskFileVersion, RoundTripKeepsWhatTheFileStores)
{
    const int nVersion = GetParam();
    TempDir dir;
    const std::string strPath = dir.File("task.tsk");
    // Three layers with three paths of 40 points each, and two auxiliary layers.
    auto saved = MakeTask({3, 3, 40, 2});
    saved->m_TaskInfo.SerialNumbers = {51234, 7};
    saved->m_TaskInfo.PrinterModels = {10110, 10114};
    ASSERT_EQ(SaveTask(*saved, strPath, nVersion), kTaskSaveOk);
    EXPECT_EQ(saved->m_TaskInfo.nVersion, nVersion) << "the version given is stored in the task";
    auto loaded = LoadTask(strPath);
    ASSERT_TRUE(loaded);

    const TaskInfo& a = loaded->m_TaskInfo;
    const TaskInfo& b = saved->m_TaskInfo;
    EXPECT_EQ(a.nVersion, nVersion);
    EXPECT_STREQ(a.szTaskName, "cube");
    EXPECT_STREQ(a.szUserName, "tester");
    EXPECT_EQ(a.nReserved2, 7);
    EXPECT_EQ(a.nMarker, b.nMarker);
    EXPECT_EQ(a.nTaskFlags, b.nTaskFlags);
    EXPECT_EQ(a.nLayerCount, b.nLayerCount);
    EXPECT_EQ(a.fLayerThickness, b.fLayerThickness);
    EXPECT_EQ(a.fProfileWidth, b.fProfileWidth);
    EXPECT_EQ(a.fPrintTime, b.fPrintTime);
    EXPECT_EQ(a.fNozzleDiameter, b.fNozzleDiameter);
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_EQ(a.dSizeX[i], b.dSizeX[i]);
        EXPECT_EQ(a.dSizeY[i], b.dSizeY[i]);
        EXPECT_EQ(a.dSizeZ[i], b.dSizeZ[i]);
    }
    // The ranges are compared after the save, which changes the saved task as well as writing the
    // file.
    EXPECT_LT(b.dSizeZ[0], b.dSizeZ[1]) << "the save set the ranges from the layers";
    EXPECT_EQ(a.SerialNumbers, b.SerialNumbers);
    EXPECT_EQ(a.PrinterModels, b.PrinterModels);
    ASSERT_EQ(a.Mats.size(), 1u);
    EXPECT_EQ(std::memcmp(&a.Mats[0], &b.Mats[0], sizeof(MaterialRecord)), 0);
    EXPECT_EQ(a.MatUsage, b.MatUsage);
    ASSERT_EQ(a.NozzleOffset.size(), 1u);
    const NozzleOffsetRecord zero;
    // Version 102 stores no nozzle offsets, but the loader still gives one zeroed record for the
    // material, so the list keeps the length of the material list.
    EXPECT_EQ(std::memcmp(&a.NozzleOffset[0], nVersion > 102 ? &b.NozzleOffset[0] : &zero,
                          sizeof(NozzleOffsetRecord)),
              0);
    EXPECT_EQ(std::memcmp(&loaded->m_PrintParams, &saved->m_PrintParams, sizeof(PrintParams)), 0);

    const bool bScripts = nVersion > 102;
    EXPECT_EQ(loaded->m_ScanModel.m_StartScript,
              bScripts ? saved->m_ScanModel.m_StartScript : ScriptLines());
    EXPECT_EQ(loaded->m_ScanModel.m_EndScript,
              bScripts ? saved->m_ScanModel.m_EndScript : ScriptLines());
    ExpectSameLayers(loaded->m_ScanModel, saved->m_ScanModel, nVersion);
    // Auxiliary layers begin with version 103 too; a 102 file drops them and loads with an empty
    // list.
    if (bScripts)
        ExpectSameLayers(loaded->m_AuxiModel, saved->m_AuxiModel, nVersion);
    else
        EXPECT_TRUE(loaded->m_AuxiModel.m_LayerList.empty());
}

// This also covers the parameterised test further down, since the framework joins tests and values
// only when the program runs.
INSTANTIATE_TEST_SUITE_P(Versions, TaskFileVersion, testing::Values(102, 103, 104));

TEST(TaskFile, HeaderBoundaries)
{
    TempDir dir;
    auto task = MakeTask();
    const std::string strValid = Saved(*task, dir);
    struct Case
    {
        const char* szName;
        std::function<void(std::string&)> patch;
        bool bLoads;
    };
    // These make patches that overwrite one field. They capture the offset and the value by copy,
    // because the patch runs long after the call that made it has returned.
    const auto f32 = [](size_t nOffset, float f)
    { return [=](std::string& s) { PatchF32(s, nOffset, f); }; };
    const auto i32 = [](size_t nOffset, int32_t n)
    { return [=](std::string& s) { PatchI32(s, nOffset, n); }; };
    // Each limit is tried on both sides: 0.001 and 10 are accepted as nozzle diameters but 0.0005
    // and 10.5 are not, and 100000 layers are accepted but 100001 are not. NaN compares false with
    // any bound, so it is refused only by a test that asks whether the value lies inside the
    // range. A layer count of 100000 loads although the file has far fewer layers, so the header's
    // count does not control how many are read.
    const Case cases[] = {
        {"nozzle diameter 0.0005", f32(kOffsetNozzleDiameter, 0.0005f), false},
        {"nozzle diameter 0.001", f32(kOffsetNozzleDiameter, 0.001f), true},
        {"nozzle diameter 10", f32(kOffsetNozzleDiameter, 10.0f), true},
        {"nozzle diameter 10.5", f32(kOffsetNozzleDiameter, 10.5f), false},
        {"nozzle diameter NaN", f32(kOffsetNozzleDiameter, std::nanf("")), false},
        {"layer count 0", i32(kOffsetLayerCount, 0), false},
        {"layer count 1", i32(kOffsetLayerCount, 1), true},
        {"layer count 100000", i32(kOffsetLayerCount, 100000), true},
        {"layer count 100001", i32(kOffsetLayerCount, 100001), false},
        {"thickness 0.001", f32(kOffsetLayerThickness, 0.001f), true},
        {"thickness 100", f32(kOffsetLayerThickness, 100.0f), true},
        {"thickness 150", f32(kOffsetLayerThickness, 150.0f), false},
        {"print time infinite", f32(168, std::numeric_limits<float>::infinity()), false},
        {"version 101", i32(kOffsetVersion, 101), false},
        {"257 serial numbers", i32(kOffsetSerialCount, 257), false},
        {"257 model codes", i32(kOffsetModelCount, 257), false},
        {"0 materials", i32(kOffsetMaterialCount, 0), false},
        {"257 materials", i32(kOffsetMaterialCount, 257), false},
        {"negative serial count reads no entries", i32(kOffsetSerialCount, -5), true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.szName);
        // Each case starts from a fresh copy of the valid bytes, so the patches do not add up.
        std::string strBytes = strValid;
        c.patch(strBytes);
        std::string strOutput;
        // The header-only load and the full load must agree: a bad header fails both, and a good
        // one leaves the rest of the file readable.
        EXPECT_EQ(LoadBytes(dir, strBytes, 1, false, &strOutput),
                  c.bLoads ? kTaskLoadOk : kTaskLoadFailed);
        EXPECT_EQ(strOutput, c.bLoads ? "" : "Can't read taks info\n");
        EXPECT_EQ(LoadBytes(dir, strBytes, 0), c.bLoads ? kTaskLoadOk : kTaskLoadFailed);
    }

    // The largest lists a reader takes.
    task->m_TaskInfo.SerialNumbers.assign(256, 5);
    task->m_TaskInfo.PrinterModels.assign(256, 10110);
    // The three material lists have to keep the same length, as the writer refuses uneven ones.
    // 256 entries are the most that both sides take; the cases above refuse 257.
    task->m_TaskInfo.Mats.assign(256, task->m_TaskInfo.Mats[0]);
    task->m_TaskInfo.MatUsage.assign(256, 1.0f);
    task->m_TaskInfo.NozzleOffset.assign(256, NozzleOffsetRecord());
    const std::string strPath = dir.File("lists.tsk");
    ASSERT_EQ(SaveTask(*task, strPath), kTaskSaveOk);
    auto loaded = LoadTask(strPath);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->m_TaskInfo.SerialNumbers.size(), 256u);
    EXPECT_EQ(loaded->m_TaskInfo.Mats.size(), 256u);
}

TEST(TaskFile, NamesWithoutTerminatorAreCutAtTheirField)
{
    TempDir dir;
    auto task = MakeTask();
    std::string strBytes = Saved(*task, dir);
    // Fills the whole 64-byte field and leaves no room for a terminator. The loader has to give up
    // the last byte for one, so 63 characters remain. Otherwise the task name would run on into
    // the user name, which starts right behind it.
    std::memset(&strBytes[kOffsetTaskName], 'A', 64);
    std::memset(&strBytes[kOffsetTaskName + 64], 'U', 64);
    // The same for a material name with a field of 24 bytes, of which 23 characters remain.
    std::memset(&strBytes[kOffsetFirstMaterial], 'M', 24);
    const std::string strPath = dir.File("names.tsk");
    ASSERT_TRUE(WriteWholeFile(strPath, strBytes));
    auto loaded = LoadTask(strPath);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(std::string(loaded->m_TaskInfo.szTaskName), std::string(63, 'A'));
    EXPECT_EQ(std::string(loaded->m_TaskInfo.szUserName), std::string(63, 'U'));
    EXPECT_EQ(std::string(loaded->m_TaskInfo.Mats[0].szName), std::string(23, 'M'));
}

TEST_P(TaskFileVersion, EveryCutOfAFileFailsAndTheHeaderLoadsOnceComplete)
{
    const int nVersion = GetParam();
    TempDir dir;
    // The task is kept tiny because each possible length of the file is written once and loaded
    // three times, so the work grows quickly with the size.
    auto task = MakeTask({2, 2, 3, 1});
    const std::string strFile = Saved(*task, dir, nVersion);
    ASSERT_GT(strFile.size(), PrintParamsEnd(nVersion));
    const std::string strPath = dir.File("cut.tsk");
    testing::internal::CaptureStdout();  // one message per failed load
    // The loop stops before the full length, so each file it writes lacks at least one byte. The
    // complete file is loaded once at the end to show that the cuts alone caused the failures.
    for (size_t nCut = 0; nCut < strFile.size(); ++nCut)
    {
        ASSERT_TRUE(WriteWholeFile(strPath, strFile.substr(0, nCut)));
        // No output is passed here, since stdout is already captured around the whole loop and
        // captures cannot be nested.
        EXPECT_EQ(LoadPath(strPath, 0), kTaskLoadFailed) << "cut at " << nCut;
        EXPECT_EQ(LoadPath(strPath, 0, true), kTaskLoadFailed) << "keep-file, cut at " << nCut;
        // A header-only load needs nothing beyond the print parameters, so it succeeds from the
        // cut at which they are complete, even though the layers are missing.
        const int nExpected = nCut >= PrintParamsEnd(nVersion) ? kTaskLoadOk : kTaskLoadFailed;
        EXPECT_EQ(LoadPath(strPath, 1), nExpected) << "header only, cut at " << nCut;
    }
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(LoadBytes(dir, strFile, 0), kTaskLoadOk);
}

TEST(TaskFile, HugeCountsInAFewBytesAreRefusedWithoutAllocating)
{
    // Without the hooks the maximum would stay at 0 and the size check would pass whatever the
    // loader did.
    if (!LargestAllocation::Available())
        GTEST_SKIP() << "needs a sanitizer runtime to watch allocations";
    TempDir dir;
    auto task = MakeTask();
    const std::string strValid = Saved(*task, dir);
    // A real header up to the end of the print parameters lets the load reach the lists and counts
    // added behind it.
    const std::string strHead = strValid.substr(0, PrintParamsEnd(kTaskFileVersion));
    const auto withTail = [&](const std::function<void(ByteWriter&)>& tail)
    {
        std::string strBytes = strHead;
        ByteWriter out(strBytes);
        tail(out);
        return strBytes;
    };
    // A list without entries is just a count of 0, so this steps over the script lists that stand
    // before the next count of interest.
    const auto emptyLists = [](ByteWriter& out, int nLists)
    {
        for (int i = 0; i < nLists; ++i)
            out.I32(0);
    };
    // Each file claims far more than its few bytes can hold. 16777215 is the largest path count
    // taken, so the second file has to fail on the missing data, while 16777216 in the third is
    // refused by the limit itself.
    const std::string files[] = {
        // A script list of two thousand million lines, then nothing.
        withTail([](ByteWriter& out) { out.I32(0x7FFFFFFF).I32(127).Bytes("abc", 3); }),
        // Two thousand million layers, one of 16777215 paths of 16777215 points.
        withTail(
            [&](ByteWriter& out)
            {
                emptyLists(out, 2);
                out.I32(0x7FFFFFFF);
                emptyLists(out, 3);
                out.F32(1).I32(0).I32(0).I32(0).F32(0).F32(0).I32(16777215);
                emptyLists(out, 2);
                out.I32(1).I32(0).F32(1).I32(0).I32(0).F32(10).F32(10).I32(200).F32(0).F32(0);
                out.I32(16777215);
                for (int i = 0; i < 8; ++i)
                    out.F32(0);
                out.Bytes("0123456789abc", 13);
            }),
        // A path count beyond the limit.
        withTail(
            [&](ByteWriter& out)
            {
                emptyLists(out, 2);
                out.I32(1);
                emptyLists(out, 3);
                out.F32(1).I32(0).I32(0).I32(0).F32(0).F32(0).I32(16777216);
            }),
    };
    for (const std::string& strBytes : files)
    {
        for (bool bKeepFile : {false, true})
        {
            // A new watcher for each load starts again from 0, so an earlier load cannot hide or
            // cause a failure.
            LargestAllocation largest;
            EXPECT_EQ(LoadBytes(dir, strBytes, 0, bKeepFile), kTaskLoadFailed);
            // The bound is 1 MiB. Even one byte for each of the 16777215 claimed points would be
            // about 16 times as much, so memory may grow only with the data actually read.
            EXPECT_LT(largest.Bytes(), size_t(1) << 20);
        }
    }
}

TEST(TaskFile, VersionFrom105ChecksLayerBoxesAgainstTheRanges)
{
    TempDir dir;
    for (int nVersion : {104, 105})
    {
        SCOPED_TRACE(nVersion);
        auto task = MakeTask({2, 2, 3, 1});
        std::string strBytes = Saved(*task, dir, nVersion);
        // The smallest x is known only after the save, which works out the ranges from the layers.
        // Patching the file afterwards makes the layers stick out beyond the stored maximum.
        PatchF32(strBytes, 180, task->m_TaskInfo.dSizeX[0]);  // maximum x = minimum x
        // Created after the save, so that it counts only what the load reports.
        AssertRecorder reports;
        EXPECT_EQ(LoadBytes(dir, strBytes, 0), kTaskLoadOk)
            << "the check reports, it does not refuse";
        // Version 105 reports once for each of the three layers, two in the model and one
        // auxiliary; version 104 does not check them.
        EXPECT_EQ(reports.Count("max[0] < ( m_TaskInfo.dSizeX[1] + 0.1 )"),
                  nVersion == 105 ? 3 : 0);
        EXPECT_EQ(reports.Total(), reports.Count("max[0] < ( m_TaskInfo.dSizeX[1] + 0.1 )"));
    }
}

TEST(TaskFile, SaveRefusesWhatNoReaderTakesAndKeepsTheOldFile)
{
    struct Case
    {
        const char* szName;
        std::function<void(CPrintTask&)> change;
        int nVersion;
    };
    // Each case changes one thing in a good task or asks for a version that cannot be written.
    // They cover script lines at the model, layer and path level, values that are not finite or
    // are too large, and header lists that the loader would refuse. A line of 128 bytes is one too
    // long; the next test stores one of 127.
    const Case cases[] = {
        {"version 101", [](CPrintTask&) {}, 101},
        {"a script line of 128 bytes",
         [](CPrintTask& t) { t.m_ScanModel.m_EndScript.push_back(std::string(128, 'x')); }, 104},
        {"a layer script line of 128 bytes",
         [](CPrintTask& t)
         { t.m_ScanModel.m_LayerList[1]->m_SwitchScript = {std::string(128, 'x')}; },
         104},
        {"a path script line of 128 bytes",
         [](CPrintTask& t)
         { t.m_AuxiModel.m_LayerList[0]->m_PathList[0]->m_EndScript = {std::string(200, 'x')}; },
         103},
        {"a NaN coordinate",
         [](CPrintTask& t)
         { t.m_ScanModel.m_LayerList[0]->m_PathList[1]->m_vecList[1].x() = std::nanf(""); },
         104},
        {"an infinite extrusion",
         [](CPrintTask& t)
         {
             t.m_ScanModel.m_LayerList[0]->m_PathList[0]->m_vecList[2].a() =
                 std::numeric_limits<float>::infinity();
         },
         102},
        {"a coordinate of 2e6 mm",
         [](CPrintTask& t)
         { t.m_ScanModel.m_LayerList[1]->m_PathList[0]->m_vecList[0].y() = 2e6f; },
         104},
        {"a speed of 3e38",
         [](CPrintTask& t)
         { t.m_ScanModel.m_LayerList[0]->m_PathList[0]->m_vecList[0].speed() = 3e38f; },
         104},
        {"no materials",
         [](CPrintTask& t)
         {
             t.m_TaskInfo.Mats.clear();
             t.m_TaskInfo.MatUsage.clear();
             t.m_TaskInfo.NozzleOffset.clear();
         },
         104},
        {"uneven material lists", [](CPrintTask& t) { t.m_TaskInfo.MatUsage.push_back(1.0f); },
         104},
        {"a nozzle diameter of 0", [](CPrintTask& t) { t.m_TaskInfo.fNozzleDiameter = 0; }, 104},
        // The filament factor of a "Mat Dia" of 0.
        {"an infinite print parameter",
         [](CPrintTask& t)
         { t.m_PrintParams.fFilamentFactor = std::numeric_limits<float>::infinity(); },
         104},
        {"a NaN raft speed", [](CPrintTask& t) { t.m_PrintParams.fRaftSpeed[3] = std::nanf(""); },
         102},
        {"257 model codes", [](CPrintTask& t) { t.m_TaskInfo.PrinterModels.assign(257, 1); }, 104},
    };
    TempDir dir;
    const std::string strPath = dir.File("kept.tsk");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.szName);
        // The file gets its old contents back before each case, so the check at the end shows that
        // this failing save did not truncate or remove it.
        ASSERT_TRUE(WriteWholeFile(strPath, "old"));
        auto task = MakeTask();
        c.change(*task);
        testing::internal::CaptureStdout();
        EXPECT_EQ(SaveTask(*task, strPath, c.nVersion), kTaskSaveFailed);
        // Only part of the message is looked for, so text before or after it may vary.
        EXPECT_NE(testing::internal::GetCapturedStdout().find("Can't save task"),
                  std::string::npos);
        EXPECT_EQ(ReadWholeFile(strPath), "old");
    }
    auto task = MakeTask();
    // The save does not create a missing folder.
    EXPECT_EQ(SaveTask(*task, dir.File("missing/task.tsk")), kTaskSaveFailed);
}

TEST(TaskFile, SaveLeavesOutPathsWithoutPointsAndLayersWithoutPaths)
{
    TempDir dir;
    auto task = MakeTask({3, 2, 3, 1});
    // The first layer keeps its second path and is stored with one path; the second layer loses
    // all its paths and is left out.
    task->m_ScanModel.m_LayerList[0]->m_PathList[0]->m_vecList.clear();
    task->m_ScanModel.m_LayerList[1]->ClearPaths();
    // A line of 127 bytes is the longest one allowed, and an empty line has to survive as an entry
    // of its own.
    task->m_ScanModel.m_LayerList[2]->m_PathList[0]->m_StartScript = {std::string(127, 'y'), ""};
    const std::string strPath = dir.File("task.tsk");
    AssertRecorder reports;
    ASSERT_EQ(SaveTask(*task, strPath), kTaskSaveOk);
    EXPECT_EQ(reports.Count("nPoint>0"), 1);
    auto loaded = LoadTask(strPath);
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->m_ScanModel.m_LayerList.size(), 2u);
    EXPECT_EQ(loaded->m_ScanModel.m_LayerList[0]->m_PathList.size(), 1u);
    // The third layer is now second in the list but still has number 3: the number comes from its
    // own record and not from its position.
    EXPECT_EQ(loaded->m_ScanModel.m_LayerList[1]->GetLayerNumber(), 3);
    EXPECT_EQ(loaded->m_ScanModel.m_LayerList[1]->m_PathList[0]->m_StartScript,
              (ScriptLines{std::string(127, 'y'), ""}));
}

TEST(TaskFile, PointFlagsAboveEightBitsAreReportedAtVersion104)
{
    TempDir dir;
    auto task = MakeTask({1, 1, 3, 0});
    task->m_ScanModel.m_LayerList[0]->m_PathList[0]->m_vecList[1].Flag() = 0x102;
    const std::string strPath = dir.File("task.tsk");
    AssertRecorder reports;
    ASSERT_EQ(SaveTask(*task, strPath, 104), kTaskSaveOk);
    // The report does not stop the save. Only the low eight bits are stored, so 0x102 comes back
    // as 0x02.
    EXPECT_EQ(reports.Count("!(min.Flag() &0xFFFFFF00)"), 1);
    auto loaded = LoadTask(strPath);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->m_ScanModel.m_LayerList[0]->m_PathList[0]->m_vecList[1].Flag(), 0x02);
    // This value belongs to the whole program and may have grown in earlier tests, so only a lower
    // bound can be checked.
    EXPECT_GE(LargestExtrusionRange(), 0.02f) << "the writer tracks the largest extrusion range";
}

TEST(TaskFile, TextFormWritesItsLinesAroundTheLayerRecords)
{
    TempDir dir;
    auto task = MakeTask({2, 1, 3, 1});
    task->m_PrintParams.fSupportTempTune = 5.0f;
    const std::string strPath = dir.File("task.txt");
    // The second argument selects the text form.
    ASSERT_EQ(task->SaveFile(Utf8ToWidePath(strPath), 1, 104), kTaskSaveOk);
    const std::string strText = ReadWholeFile(strPath);
    // Searching backwards from position 0 can match only at the start, so this checks what the
    // file begins with without looking through the rest.
    EXPECT_EQ(strText.rfind(";Task Name: cube\n;User Name: tester\nM83\n"
                            "M206 X0.0 Y0.0 Z-50.0\t;the offset of xyz, Z = nozzle height\n"
                            "M109 S215.0\n",
                            0),
              0u);
    // Only the two model layers are counted, not the auxiliary one.
    EXPECT_NE(strText.find(";Total Layers: 2\n"), std::string::npos);
    EXPECT_NE(strText.find("SET 187 2 \t;Beep 0.256s\nLINE 20 Z40\nM2\n"), std::string::npos);
}

TEST(TaskFile, AStopIsAFailureAndProgressReachesTheEnd)
{
    TempDir dir;
    auto task = MakeTask({4, 1, 3, 1});
    const std::string strPath = dir.File("task.tsk");
    ASSERT_EQ(SaveTask(*task, strPath), kTaskSaveOk);
    for (bool bKeepFile : {false, true})
    {
        CPrintTask loaded;
        loaded.m_nKeepFile = bKeepFile;
        // The stop is already set when the load begins, so the outcome does not depend on timing
        // between threads.
        std::atomic<int> nStop{1};
        std::atomic<int> nProgress{0};
        testing::internal::CaptureStdout();
        EXPECT_EQ(loaded.LoadFile(Utf8ToWidePath(strPath), 0, &nStop, &nProgress), kTaskLoadFailed);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(loaded.m_pOpenFile, nullptr);
        // The same task is loaded again after the stop, which shows that a failed load leaves it
        // usable.
        nStop = 0;
        EXPECT_EQ(loaded.LoadFile(Utf8ToWidePath(strPath), 0, &nStop, &nProgress), kTaskLoadOk);
        EXPECT_EQ(nProgress.load(), 100);
        // Only a keep-file load still holds the file after it succeeds.
        EXPECT_EQ(loaded.m_pOpenFile != nullptr, bKeepFile);
    }
}
