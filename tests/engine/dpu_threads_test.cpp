/*
 * Checks how DPU spreads layer work over threads: which worker takes which layer, how a cancel
 * stops them, and what happens when a thread can't start. Thread_LayerFunc() runs an operation for
 * each layer of the sliced profile list, so most tests only size that list and pass in a recording
 * operation. TestStarter replaces the hook through which threads are started, to count starts or
 * refuse some. Other tests cover the region steps that start threads, and two engines that plan
 * the same mesh at once.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "engine/EngineThreads.h"
#include "engine/dpu.h"
#include "tests/engine/engine_fixtures.h"
#include "tests/support/assert_recorder.h"

namespace
{
// Records the layer indices a layer operation is called with, in order.
class LayerRecorder
{
public:
    std::function<int(size_t)> Operation()
    {
        // The operation holds a pointer to this recorder, so the recorder must outlive the run
        // that uses it.
        return [this](size_t i)
        {
            // Several workers append at the same time, and push_back() on a shared vector needs
            // the lock.
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Calls.push_back(i);
            return 0;
        };
    }
    std::vector<size_t> Calls() const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Calls;
    }
    // How often each layer below nLayers was called.
    std::vector<int> Counts(size_t nLayers) const
    {
        std::vector<int> counts(nLayers, 0);
        for (size_t i : Calls())
        {
            // An index past the end is left out instead of written out of bounds. The tests also
            // compare the number of calls, which would reveal it.
            if (i < nLayers)
                ++counts[i];
        }
        return counts;
    }

private:
    mutable std::mutex m_Mutex;
    std::vector<size_t> m_Calls;
};

// Counts starts, and refuses the starts it is told to.
class TestStarter
{
public:
    // Puts its own starter in place for the whole process and remembers the previous one. Two
    // starters in one scope work because the later one is destroyed first and hands back the
    // earlier.
    explicit TestStarter(std::function<bool(int)> refuse = nullptr) : m_Refuse(std::move(refuse))
    {
        m_Previous = SetThreadStarter(
            [this](const std::function<void()>& job)
            {
                // The count goes up before the refusal is decided, so refused starts are included
                // and n begins at 0.
                const int n = m_nStarts++;
                // Throws what std::thread itself throws when the system has no thread left, so the
                // engine sees an ordinary failure.
                if (m_Refuse && m_Refuse(n))
                    throw std::system_error(
                        std::make_error_code(std::errc::resource_unavailable_try_again));
                return std::thread(job);
            });
    }
    ~TestStarter() { SetThreadStarter(m_Previous); }
    int Starts() const { return m_nStarts; }

private:
    std::function<bool(int)> m_Refuse;
    std::atomic<int> m_nStarts{0};
    ThreadStarter m_Previous;
};

// The size of the sliced profile list decides how many layers the workers run through; the layers
// themselves can stay empty.
void SetLayerCount(DPU& dpu, size_t nLayers)
{
    dpu.m_LayerData[LMN_Sliced].resize(nLayers);
}

TEST(LayerWorkers, OneWorkerTakesTheLayersInOrder)
{
    DPU dpu;
    dpu.SetThreadCount(1);
    SetLayerCount(dpu, 5);
    LayerRecorder recorder;
    TestStarter starts;
    dpu.Thread_LayerFunc(recorder.Operation());
    EXPECT_EQ(recorder.Calls(), (std::vector<size_t>{0, 1, 2, 3, 4}));
    // Even a single worker gets a thread of its own.
    EXPECT_EQ(starts.Starts(), 1);
}

struct SpreadCase
{
    int nThreads;
    size_t nLayers;
};

class LayerSpreadTest : public testing::TestWithParam<SpreadCase>
{
};

TEST_P(LayerSpreadTest, EveryLayerOnce)
{
    DPU dpu;
    dpu.SetThreadCount(GetParam().nThreads);
    SetLayerCount(dpu, GetParam().nLayers);
    LayerRecorder recorder;
    dpu.Thread_LayerFunc(recorder.Operation());
    EXPECT_EQ(recorder.Calls().size(), GetParam().nLayers);
    // Together with the number of calls this shows that each layer ran exactly once and no index
    // lay outside the range.
    EXPECT_EQ(recorder.Counts(GetParam().nLayers), std::vector<int>(GetParam().nLayers, 1));
}

// Covers no layers, fewer layers than workers (5 on 64) and more layers than workers (100 on 3).
INSTANTIATE_TEST_SUITE_P(Counts, LayerSpreadTest,
                         testing::Values(SpreadCase{1, 0}, SpreadCase{1, 5}, SpreadCase{1, 100},
                                         SpreadCase{3, 0}, SpreadCase{3, 5}, SpreadCase{3, 100},
                                         SpreadCase{8, 0}, SpreadCase{8, 5}, SpreadCase{8, 100},
                                         SpreadCase{64, 0}, SpreadCase{64, 5},
                                         SpreadCase{64, 100}));

TEST(LayerWorkers, WorkerKTakesEveryNthLayer)
{
    std::vector<std::vector<size_t>> taken(3);
    std::mutex mutex;
    std::map<std::thread::id, size_t> workers;
    RunLayerWorkers(10, 3, nullptr,
                    [&](size_t i)
                    {
                        std::lock_guard<std::mutex> lock(mutex);
                        // emplace() keeps the first entry of a thread, so a worker is filed under
                        // the list of its first layer. If it later took a layer of another worker,
                        // that layer would land in the wrong list.
                        const auto worker = workers.emplace(std::this_thread::get_id(), i % 3);
                        taken[worker.first->second].push_back(i);
                    });
    EXPECT_EQ(taken[0], (std::vector<size_t>{0, 3, 6, 9}));
    EXPECT_EQ(taken[1], (std::vector<size_t>{1, 4, 7}));
    EXPECT_EQ(taken[2], (std::vector<size_t>{2, 5, 8}));
    EXPECT_EQ(workers.size(), 3u);
}

TEST(LayerWorkers, NoLayersStartNoWorker)
{
    DPU dpu;
    TestStarter starts;
    LayerRecorder recorder;
    dpu.Thread_LayerFunc(recorder.Operation());  // no "Sliced profile" at all
    // Now the list exists but is empty, the second way to have no layers.
    SetLayerCount(dpu, 0);
    dpu.Thread_LayerFunc(recorder.Operation());
    EXPECT_TRUE(recorder.Calls().empty());
    EXPECT_EQ(starts.Starts(), 0);
}

TEST(LayerWorkers, ACancelBeforeTheStepComputesNothing)
{
    DPU dpu;
    dpu.SetThreadCount(4);
    SetLayerCount(dpu, 20);
    // The flag is already set when the step begins, so not even the first layer of a worker may
    // run.
    std::atomic<int> cancel{1};
    dpu.m_pCancel = &cancel;
    LayerRecorder recorder;
    dpu.Thread_LayerFunc(recorder.Operation());
    EXPECT_TRUE(recorder.Calls().empty());
    // The steps return 0 under a cancel too, so the result alone doesn't tell that they were cut
    // short.
    EXPECT_EQ(dpu.RunHatchRegions(), 0);
    EXPECT_EQ(dpu.RunProfileRegions(), 0);
}

TEST(LayerWorkers, ACancelFromAnotherThreadStopsTheWorkers)
{
    DPU dpu;
    dpu.SetThreadCount(8);
    // With eight workers and at least 200 microseconds a layer, all 2000 layers would need 50 ms
    // or more. The cancel comes after 50 calls, long before the end.
    SetLayerCount(dpu, 2000);
    std::atomic<int> cancel{0};
    dpu.m_pCancel = &cancel;
    std::atomic<int> nCalls{0};
    std::thread canceller(
        [&]()
        {
            while (nCalls.load() < 50)
                std::this_thread::yield();
            cancel.store(1);
        });
    dpu.Thread_LayerFunc(
        [&](size_t)
        {
            ++nCalls;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            return 0;
        });
    // Joined before the local flag and counter go out of scope, since the thread uses both.
    canceller.join();
    EXPECT_GE(nCalls.load(), 50);
    EXPECT_LT(nCalls.load(), 2000);
}

TEST(LayerWorkers, ABuildOnEightWorkersCancelledFromAnotherThread)
{
    CMesh mesh = MakeBlock(0, 0, 0, 10, 10, 40);
    CParamTree tree = MakeEngineTree();
    DPU dpu;
    dpu.SetThreadCount(8);
    PrepareEngine(dpu, mesh, tree);
    std::atomic<int> cancel{0};
    dpu.m_pCancel = &cancel;
    AssertRecorder reports;
    std::atomic<bool> bDone{false};
    std::thread canceller(
        [&]()
        {
            std::this_thread::sleep_for(std::chrono::microseconds(300));
            cancel.store(1);
            bDone = true;
        });
    int nResult = 0;
    // Bounded: builds until the cancel lands during one.
    for (int nRun = 0; nRun < 1000 && nResult != -9; ++nRun)
    {
        dpu.Clear(32);
        nResult = dpu.BuildModelPath(2, 11, 0);
    }
    canceller.join();
    EXPECT_TRUE(bDone);
    EXPECT_EQ(nResult, -9);
}

TEST(LayerWorkers, AWorkerThatCannotStartRunsOnTheCallingThread)
{
    DPU dpu;
    dpu.SetThreadCount(4);
    SetLayerCount(dpu, 30);
    AssertRecorder reports;
    // Of the starts 0 to 3 the odd ones are refused. Two workers are missing and two reports are
    // made, yet all 30 layers still have to be computed.
    TestStarter starts([](int n) { return n % 2 == 1; });
    LayerRecorder recorder;
    dpu.Thread_LayerFunc(recorder.Operation());
    EXPECT_EQ(recorder.Counts(30), std::vector<int>(30, 1));
    EXPECT_EQ(starts.Starts(), 4);
    EXPECT_EQ(reports.Count("thread.joinable() && \"a worker thread could not start\""), 2);

    // No thread starts at all now, and the calling thread has to do the layers of all four
    // workers.
    TestStarter none([](int) { return true; });
    LayerRecorder all;
    dpu.Thread_LayerFunc(all.Operation());
    EXPECT_EQ(all.Calls().size(), 30u);
    EXPECT_EQ(dpu.Slice_V2(), 1);
}

TEST(RegionSlicing, SliceV2EmptiesTheLevelSolids)
{
    DPU dpu;
    // One level holds a solid and the next line adds an empty one; Slice_V2() must remove both
    // entries.
    dpu.m_LevelMeshes[4097] = MakeBlock(0, 0, 0, 1, 1, 1);
    dpu.m_LevelMeshes[4099];
    TestStarter starts;
    EXPECT_EQ(dpu.Slice_V2(), 1);
    EXPECT_TRUE(dpu.m_LevelMeshes.empty());
    // The count is a running total: Slice_V2() starts 6 threads and Slice() 3 more, which makes 9.
    EXPECT_EQ(starts.Starts(), 6);
    EXPECT_EQ(dpu.Slice(), 0);
    EXPECT_EQ(starts.Starts(), 9);
}

TEST(SupportRegions, SupportsOffStartNoThread)
{
    DPU dpu;
    SetLayerCount(dpu, 10);
    // With supports off both versions return 0 before any thread starts, although there are ten
    // layers.
    dpu.m_SliceBlock.m_nSupportEnable = 0;
    TestStarter starts;
    EXPECT_EQ(dpu.BuildSupportRegions(), 0);
    EXPECT_EQ(dpu.BuildSupportRegions_V3(), 0);
    EXPECT_EQ(starts.Starts(), 0);

    dpu.m_SliceBlock.m_nSupportEnable = 1;
    dpu.SetThreadCount(2);
    EXPECT_EQ(dpu.BuildSupportRegions(), 0);
    // With two threads the first version starts 4 and the second 6 more, so the total reaches 10.
    EXPECT_EQ(starts.Starts(), 4);
    EXPECT_EQ(dpu.BuildSupportRegions_V3(), 0);
    EXPECT_EQ(starts.Starts(), 10);
}

// Adaptive planning sweeps the shared mesh: two engines on two threads plan
// one after the other and get the plan of one alone.
TEST(OneBuildAtATime, TwoEnginesPlanTheirSharedMesh)
{
    CMesh mesh = MakeBlock(0, 0, 0, 10, 10, 30);
    CParamTree tree = MakeModelOnlyTree();
    SetValue(tree, "Max Slice Thick", 0.3);
    DPU reference;
    PrepareEngine(reference, mesh, tree);
    // The expected plan is made before the threads exist, while nothing else uses the mesh.
    const std::vector<double> tops = PlanTops(reference);
    std::vector<double> planned[2];
    std::thread threads[2];
    for (int k = 0; k < 2; ++k)
    {
        // k is captured by value, because the loop changes it while the threads are running.
        threads[k] = std::thread(
            [&, k]()
            {
                for (int nRun = 0; nRun < 20; ++nRun)
                {
                    DPU dpu(reference);
                    PrepareEngine(dpu, mesh, tree);
                    dpu.BuildModelPath(1, 3, 0);
                    // Each thread writes only its own element and the results are read after the
                    // join, so no lock is needed. The plan of the last of the 20 runs is the one
                    // compared.
                    planned[k] = PlanTops(dpu);
                }
            });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(planned[0], tops);
    EXPECT_EQ(planned[1], tops);
}

TEST(LayerWorkers, TheMachineCountIsClamped)
{
    const int n = DefaultLayerThreadCount();
    // The number depends on the machine, so only its limits can be checked.
    EXPECT_GE(n, 1);
    EXPECT_LE(n, 64);
}
}  // namespace
