/*
 * Runs each task on its own thread with a done flag beside it, which lets Start join ended threads
 * without waiting for busy ones. One mutex guards the list. JoinAll takes the list out before
 * joining, so a worker can still call Start meanwhile.
 */
#include "companion/agentworkers.h"

void AgentWorkers::Start(std::function<void()> fn)
{
    // Held by both the thread and its list entry, so it outlives whichever goes first.
    auto pDone = std::make_shared<std::atomic<bool>>(false);
    std::lock_guard<std::mutex> guard(m_mutex);
    JoinEndedLocked();
    m_Workers.push_back({std::thread(
                             [fn = std::move(fn), pDone]
                             {
                                 fn();
                                 pDone->store(true);
                             }),
                         pDone});
}

// The caller must hold m_mutex. The flag is set after fn returns, so join hardly waits.
void AgentWorkers::JoinEndedLocked()
{
    for (auto it = m_Workers.begin(); it != m_Workers.end();)
    {
        if (it->pDone->load())
        {
            it->thread.join();
            it = m_Workers.erase(it);
        }
        else
        {
            ++it;
        }
    }
}

void AgentWorkers::JoinAll()
{
    // A worker may start another one (a refresh after a setting): join
    // until none is left, without holding the lock while joining.
    for (;;)
    {
        std::vector<Worker> workers;
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            workers.swap(m_Workers);
        }
        if (workers.empty())
            return;
        for (Worker& worker : workers)
            worker.thread.join();
    }
}

int AgentWorkers::Running() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    int n = 0;
    for (const Worker& worker : m_Workers)
        n += worker.pDone->load() ? 0 : 1;
    return n;
}
