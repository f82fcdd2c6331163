/*
 * Passes motion commands from a producer to a consumer, through a growing list of chunks or, when
 * Reset gets a positive capacity, through a fixed ring. In the ring, m_nAdded and m_nTaken are
 * running totals, and a record's slot is its number modulo the capacity. One thread may push while
 * another pops; each writes its own total and sleeps when the ring is full or empty. Reset,
 * Release and clear free storage without locking, so neither side may be active during them.
 * Cancellation lasts until Reset or Release.
 */
#include "PathPlan/MotionCmdBuffer.h"

#include <algorithm>
#include <chrono>
#include <new>

CMotionCmdBuffer::CMotionCmdBuffer() = default;

CMotionCmdBuffer::~CMotionCmdBuffer()
{
    Release();
}

// Leaves the capacity, totals and flags alone; Reset and Release set them right after.
void CMotionCmdBuffer::FreeStorage()
{
    m_Chunks.clear();
    m_Chunks.shrink_to_fit();
    m_nListSize = 0;
    m_nListPos = 0;
    m_Ring.reset();
}

int CMotionCmdBuffer::Reset(int capacity, int margin)
{
    if (capacity < 0 || (capacity > 0 && capacity < kMinRingCapacity))
        return kResetRefused;
    // The new ring is allocated before the old storage is freed, so a refused Reset leaves the
    // buffer as it was.
    std::unique_ptr<MotionCmd[]> ring;
    if (capacity > 0)
    {
        ring.reset(new (std::nothrow) MotionCmd[static_cast<size_t>(capacity)]);
        if (!ring)
            return kResetRefused;
        // Slots are never read before they are written; they are filled all
        // the same, as every record is.
        for (int i = 0; i < capacity; ++i)
            ring[i] = NewMotionCmd(0);
    }
    FreeStorage();
    m_Ring = std::move(ring);
    m_nCapacity = capacity;
    // The margin is cut so that the producer can always use at least kMinRingCapacity slots.
    m_nMargin = capacity > 0 ? std::clamp(margin, 0, capacity - kMinRingCapacity) : 0;
    m_nTaken.store(0);
    m_nAdded.store(0);
    m_nFinished.store(0);
    m_bCancelled.store(false);
    m_bError.store(false);
    return capacity;
}

void CMotionCmdBuffer::Release()
{
    FreeStorage();
    m_nCapacity = 0;
    m_nMargin = 0;
    m_nTaken.store(0);
    m_nAdded.store(0);
    m_nFinished.store(0);
    m_bCancelled.store(false);
    m_bError.store(false);
}

// Empties the list only; the ring, its totals and a cancellation stay.
void CMotionCmdBuffer::clear()
{
    m_Chunks.clear();
    m_Chunks.shrink_to_fit();
    m_nListSize = 0;
    m_nListPos = 0;
}

// Turns the caller's stop request into a lasting cancellation, so later calls fail even if the
// request is withdrawn. Must not be called with m_WaitMutex held, because Cancel locks it.
bool CMotionCmdBuffer::StopWhenAsked()
{
    if (IsStopRequested(m_pStop) && !m_bCancelled.load())
        Cancel();
    return m_bCancelled.load();
}

// Returns without telling why the wait ended, so callers check for cancellation and look at their
// condition again.
template <typename Ready>
void CMotionCmdBuffer::WaitUntil(std::condition_variable& condition, std::atomic<bool>& waiting,
                                 Ready bReady)
{
    std::unique_lock<std::mutex> lock(m_WaitMutex);
    waiting.store(true);
    // Reads the stop request directly instead of through StopWhenAsked, which could call Cancel
    // and lock the mutex already held here.
    auto bDone = [&] { return m_bCancelled.load() || bReady() || IsStopRequested(m_pStop); };
    if (m_pStop)
    {
        // Nobody notifies when the caller's flag changes: it is looked at.
        const auto poll = std::chrono::milliseconds(kStopPollMilliseconds);
        while (!condition.wait_for(lock, poll, bDone))
        {
        }
    }
    else
    {
        condition.wait(lock, bDone);
    }
    waiting.store(false);
}

bool CMotionCmdBuffer::Push(const MotionCmd& cmd)
{
    if (StopWhenAsked())
        return false;
    return IsRing() ? PushToRing(cmd) : AppendToList(cmd);
}

bool CMotionCmdBuffer::Push(const MotionCmd* pCmds, size_t nCount)
{
    if (StopWhenAsked())
        return false;
    if (!IsRing())
        return AppendToList(pCmds, nCount);
    // Each record becomes visible to the consumer as it is added, so those before a failure may
    // already have been taken.
    for (size_t i = 0; i < nCount; ++i)
        if (!PushToRing(pCmds[i]))
            return false;
    return true;
}

// Finds the chunk for record number m_nListSize and allocates one only when that number starts a
// new chunk. If chunks held 1024 records, record 2050 would go to chunk 2, slot 2. The size is not
// advanced here. Growing m_Chunks moves only pointers, so stored records keep their addresses.
MotionCmd* CMotionCmdBuffer::ChunkForNext()
{
    const size_t nChunk = m_nListSize >> kChunkShift;
    if (nChunk == m_Chunks.size())
    {
        std::unique_ptr<MotionCmd[]> chunk(new (std::nothrow) MotionCmd[kChunkRecords]);
        if (!chunk)
        {
            SetError();
            return nullptr;
        }
        m_Chunks.push_back(std::move(chunk));
    }
    return m_Chunks[nChunk].get();
}

bool CMotionCmdBuffer::AppendToList(const MotionCmd& cmd)
{
    MotionCmd* pChunk = ChunkForNext();
    if (!pChunk)
        return false;
    pChunk[m_nListSize & kChunkMask] = cmd;
    ++m_nListSize;
    return true;
}

bool CMotionCmdBuffer::AppendToList(const MotionCmd* pCmds, size_t nCount)
{
    while (nCount > 0)
    {
        MotionCmd* pChunk = ChunkForNext();
        if (!pChunk)
            return false;
        const size_t nAt = m_nListSize & kChunkMask;
        // Copies up to the end of the current chunk; the loop continues in the next. With 10 slots
        // left, 25 records start with a copy of 10.
        const size_t n = std::min(nCount, kChunkRecords - nAt);
        std::copy(pCmds, pCmds + n, pChunk + nAt);
        m_nListSize += n;
        pCmds += n;
        nCount -= n;
    }
    return true;
}

bool CMotionCmdBuffer::PushToRing(const MotionCmd& cmd)
{
    const int64_t added = m_nAdded.load(std::memory_order_relaxed);  // only this side writes it
    // Slots in the margin are withheld so that Rewind can return to records already taken. A ring
    // of 100 with margin 20 lets the producer get 80 records ahead.
    const int64_t window = m_nCapacity - m_nMargin;
    auto hasSpace = [&] { return added < m_nTaken.load() + window; };
    if (!hasSpace())
        WaitUntil(m_SpaceAvailable, m_bProducerWaiting, hasSpace);
    // The wait may have ended by cancellation with no space free; storing then could overwrite a
    // record not yet taken.
    if (StopWhenAsked())
        return false;
    m_Ring[static_cast<size_t>(added % m_nCapacity)] = cmd;
    // Raised only after the record is complete, since the consumer may read the slot as soon as it
    // sees the new total.
    m_nAdded.store(added + 1);
    WakeConsumer();
    return true;
}

int CMotionCmdBuffer::Pop(MotionCmd& cmd)
{
    // Cancellation comes before remaining data: records still stored are not delivered.
    if (StopWhenAsked())
        return kPopCancelled;
    if (IsRing())
        return PopFromRing(cmd);
    if (m_nListPos >= m_nListSize)
        return kPopFinished;
    cmd = (*this)[m_nListPos++];
    return kPopTaken;
}

int CMotionCmdBuffer::PopFromRing(MotionCmd& cmd)
{
    const int64_t taken = m_nTaken.load(std::memory_order_relaxed);  // only this side writes it
    auto hasData = [&] { return taken < m_nAdded.load(); };
    if (!hasData())
    {
        // Added is raised before finished, so once finished is seen a second
        // look at added is final.
        if (m_nFinished.load() && !hasData())
            return kPopFinished;
        WaitUntil(m_DataAvailable, m_bConsumerWaiting,
                  [&] { return hasData() || m_nFinished.load(); });
        if (StopWhenAsked())
            return kPopCancelled;
        // Finished counts only once the ring is empty, so whatever was pushed before SetFinished
        // is still delivered.
        if (!hasData())
            return kPopFinished;
    }
    cmd = m_Ring[static_cast<size_t>(taken % m_nCapacity)];
    // Raised after the copy, because it lets the producer move on towards reusing slots.
    m_nTaken.store(taken + 1);
    WakeProducer();
    return kPopTaken;
}

// Steps the reading position back and returns the steps made. In a ring this belongs to the
// consumer's side, as it rewrites m_nTaken. A count above the margin is refused, but one beyond
// the start is shortened: after 3 records taken, a permitted count of 5 goes back 3.
int CMotionCmdBuffer::Rewind(int count)
{
    if (count <= 0)
        return 0;
    if (IsRing())
    {
        if (count > m_nMargin)
            return 0;
        const int64_t taken = m_nTaken.load();
        const int64_t steps = std::min<int64_t>(taken, count);
        m_nTaken.store(taken - steps);
        return static_cast<int>(steps);
    }
    const size_t steps = std::min(m_nListPos, static_cast<size_t>(count));
    m_nListPos -= steps;
    return static_cast<int>(steps);
}

bool CMotionCmdBuffer::PushProgram(int number, const std::vector<MotionCmd>& table)
{
    // An empty table stands for a program called by its number; otherwise the records themselves
    // are inserted.
    if (table.empty())
        return Push(MakeCallCommand(number));
    for (const MotionCmd& cmd : table)
        if (!Push(cmd))
            return false;
    return true;
}

// Must follow the last Push, because a consumer that finds the ring empty then stops for good.
// Popping from the list does not look at this flag.
void CMotionCmdBuffer::SetFinished()
{
    m_nFinished.store(1);
    WakeConsumer();
}

void CMotionCmdBuffer::Cancel()
{
    m_bCancelled.store(true);
    m_bError.store(true);
    // A waiter holds this mutex from checking the flags until it sleeps, so the notification
    // cannot fall between the two.
    std::lock_guard<std::mutex> lock(m_WaitMutex);
    m_SpaceAvailable.notify_all();
    m_DataAvailable.notify_all();
}

// A waiter raises its flag before it looks at the counters a last time, and
// this side changes the counter before it looks at the flag (both sequentially
// consistent), so at least one of them sees the other: no wake-up is lost.
void CMotionCmdBuffer::WakeConsumer()
{
    // Checking the flag first spares the mutex for every record pushed while the consumer is busy.
    if (m_bConsumerWaiting.load())
    {
        std::lock_guard<std::mutex> lock(m_WaitMutex);
        m_DataAvailable.notify_one();
    }
}

void CMotionCmdBuffer::WakeProducer()
{
    if (m_bProducerWaiting.load())
    {
        std::lock_guard<std::mutex> lock(m_WaitMutex);
        m_SpaceAvailable.notify_one();
    }
}
