/*
 * Spreads the work on layers over several threads and returns when all of it has ended.
 * RunLayerWorkers deals the layers out as jobs, and RunJobsOnThreads starts them through a
 * replaceable starter guarded by a mutex, running on the calling thread whatever could not start.
 */
#include "engine/EngineThreads.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <utility>

#include "foundation/assertreport.h"

namespace
{
std::mutex s_StarterMutex;
ThreadStarter s_Starter;

// Returns a copy, so the lock is not held while threads start and a later replacement leaves a
// running batch alone.
ThreadStarter CurrentStarter()
{
    std::lock_guard<std::mutex> lock(s_StarterMutex);
    return s_Starter;
}

std::thread StartThread(const ThreadStarter& starter, const std::function<void()>& job)
{
    try
    {
        return starter ? starter(job) : std::thread(job);
    }
    catch (const std::exception&)
    {
        // A thread that is not joinable tells RunJobsOnThreads that the start failed.
        return std::thread();
    }
}
}  // namespace

int DefaultLayerThreadCount()
{
    const unsigned nCores = std::thread::hardware_concurrency();
    // hardware_concurrency may return 0, which the lower bound catches.
    return static_cast<int>(std::clamp<unsigned>(nCores, kMinLayerThreads, kMaxLayerThreads));
}

ThreadStarter SetThreadStarter(ThreadStarter starter)
{
    std::lock_guard<std::mutex> lock(s_StarterMutex);
    std::swap(s_Starter, starter);
    return starter;
}

void RunJobsOnThreads(const std::vector<std::function<void()>>& jobs)
{
    const ThreadStarter starter = CurrentStarter();
    std::vector<std::thread> threads;
    threads.reserve(jobs.size());
    std::vector<const std::function<void()>*> leftOver;
    for (const std::function<void()>& job : jobs)
    {
        std::thread thread = StartThread(starter, job);
        if (thread.joinable())
            threads.push_back(std::move(thread));
        else
            leftOver.push_back(&job);
    }
    // Run only after every start was tried, so they hold up no other job.
    for (const std::function<void()>* job : leftOver)
    {
        HvReportAssertion("thread.joinable() && \"a worker thread could not start\"", __FILE__,
                          __LINE__);
        (*job)();
    }
    for (std::thread& thread : threads)
        thread.join();
}

void RunLayerWorkers(size_t nLayers, int nWorkers, const std::atomic<int>* pCancel,
                     const std::function<void(size_t)>& op)
{
    if (nLayers == 0 || nWorkers <= 0)
        return;
    const size_t nStride = std::min(static_cast<size_t>(nWorkers), nLayers);
    std::vector<std::function<void()>> jobs;
    jobs.reserve(nStride);
    for (size_t k = 0; k < nStride; ++k)
    {
        // op is captured by reference, which holds because the threads are joined before this
        // function returns. With 10 layers and 4 workers, worker 1 takes layers 1, 5 and 9.
        jobs.emplace_back(
            [k, nStride, nLayers, pCancel, &op]()
            {
                for (size_t i = k; i < nLayers; i += nStride)
                {
                    if (pCancel && pCancel->load(std::memory_order_acquire) != 0)
                        return;
                    op(i);
                }
            });
    }
    RunJobsOnThreads(jobs);
}
