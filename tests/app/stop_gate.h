#pragma once

// Holds a path build's worker at one point until the test, on the GUI
// thread, has pressed Stop: the stop then comes exactly there, however fast
// or loaded the machine is.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "document/CDataDoc.h"

// Hook() goes into BuildControl::onPoint before the build starts; the test
// waits for Reached(), presses Stop, then calls Release().
class StopGate
{
public:
    explicit StopGate(BuildPoint point) : m_point(point) {}

    std::function<void(BuildPoint)> Hook()
    {
        return [this](BuildPoint reached)
        {
            if (reached != m_point)
                return;
            std::unique_lock<std::mutex> lock(m_mutex);
            m_bReached = true;
            // Bounded: a test that never presses lets the build go on.
            m_cv.wait_for(lock, std::chrono::seconds(60), [this] { return m_bPressed; });
        };
    }
    bool Reached()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_bReached;
    }
    void Release()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_bPressed = true;
        }
        m_cv.notify_all();
    }

private:
    BuildPoint m_point;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_bReached = false;
    bool m_bPressed = false;
};
