#pragma once

// The agent's worker threads. Each long printer operation runs on a thread
// of its own; the agent keeps every one so that it can join them (in its
// destructor, and in tests) instead of leaving them detached with a pointer
// to an agent that may be gone.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class AgentWorkers
{
public:
    AgentWorkers() = default;
    ~AgentWorkers() { JoinAll(); }
    AgentWorkers(const AgentWorkers&) = delete;
    AgentWorkers& operator=(const AgentWorkers&) = delete;

    // Runs fn on a new thread; threads that have ended are joined first.
    void Start(std::function<void()> fn);
    // Waits for every thread started so far.
    void JoinAll();
    // Threads not yet ended.
    int Running() const;

private:
    struct Worker
    {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> pDone;
    };
    void JoinEndedLocked();

    mutable std::mutex m_mutex;
    std::vector<Worker> m_Workers;
};
