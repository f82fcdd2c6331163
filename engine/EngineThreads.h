#pragma once

// The worker scheme of the engine's steps: a fixed set of jobs on one thread
// each (region slicing), and one per-layer operation spread over N workers
// (worker k takes the layers k, k + N, k + 2N, ...). Both return only when
// every job has ended; the threads are joined, never detached.
//
// A worker writes only its own layers and reads what earlier steps
// finished, so the result is the same for every worker count. A thread that
// cannot start is reported and its job runs on the calling thread.

#include <atomic>
#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

// The layer workers of an engine: at least one, at most 64.
constexpr int kMinLayerThreads = 1;
constexpr int kMaxLayerThreads = 64;

// The machine's core count clamped to kMinLayerThreads..kMaxLayerThreads.
int DefaultLayerThreadCount();

// Starts a thread that runs the job; a failure throws std::system_error or
// gives a thread that is not joinable. Tests swap it to count or refuse
// starts.
using ThreadStarter = std::function<std::thread(const std::function<void()>& job)>;

// Installs a starter for every later step of every engine and returns the
// previous one; an empty starter restores std::thread.
ThreadStarter SetThreadStarter(ThreadStarter starter);

// Runs every job on a thread of its own and returns when all have ended.
void RunJobsOnThreads(const std::vector<std::function<void()>>& jobs);

// Calls op(i) for every i below nLayers on up to nWorkers workers: worker k
// takes k, k + nWorkers, ... in ascending order and stops taking layers once
// *pCancel is non-zero. No worker starts for 0 layers.
void RunLayerWorkers(size_t nLayers, int nWorkers, const std::atomic<int>* pCancel,
                     const std::function<void(size_t)>& op);
