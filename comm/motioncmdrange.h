#pragma once

// The motion commands a classic printer is to receive, seen in place: a
// job's motion program (its chunked command table) or a plain list. The
// streaming and storing operations read the commands through it and empty
// it when they are done, so a program of millions of records is never
// copied on its way to the printer.

#include <cstddef>
#include <vector>

#include "PathPlan/MotionCmd.h"
#include "PathPlan/MotionCmdBuffer.h"

class MotionCmdRange
{
public:
    // No commands.
    MotionCmdRange() = default;
    explicit MotionCmdRange(std::vector<MotionCmd>& list) : m_pList(&list) {}
    // A program in list mode; a ring shows as empty.
    explicit MotionCmdRange(CMotionCmdBuffer& program) : m_pProgram(&program) {}

    size_t size() const
    {
        if (m_pList != nullptr)
            return m_pList->size();
        return m_pProgram != nullptr ? m_pProgram->size() : 0;
    }
    bool empty() const { return size() == 0; }
    const MotionCmd& operator[](size_t i) const
    {
        return m_pList != nullptr ? (*m_pList)[i] : (*m_pProgram)[i];
    }
    // Empties what the range shows (and frees its storage).
    void clear()
    {
        if (m_pList != nullptr)
            std::vector<MotionCmd>().swap(*m_pList);
        else if (m_pProgram != nullptr)
            m_pProgram->clear();
    }

private:
    std::vector<MotionCmd>* m_pList = nullptr;
    CMotionCmdBuffer* m_pProgram = nullptr;
};
