#pragma once

// The motion program of a print job. List mode (capacity 0) keeps every record
// in chunked storage, so a long program never needs a second copy of itself
// while it grows. Ring mode (capacity of at least kMinRingCapacity) keeps the
// records in a fixed ring written by one producer thread and read by one
// consumer thread, so a long program streams in constant memory.
//
// Either side of a ring can give up: Cancel() wakes every wait, a cancelled
// Push returns false and a cancelled Pop returns kPopCancelled, so a consumer
// that died cannot leave its producer waiting forever. Cancel() and any
// failure also raise the error flag, which tells callers to send nothing. A
// caller's stop flag (foundation/stopflag.h) set on the buffer cancels it the
// same way once it reads non-zero.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <mutex>
#include <vector>

#include "PathPlan/MotionCmd.h"
#include "foundation/stopflag.h"

class CMotionCmdBuffer
{
public:
    // A ring must keep this many records beyond its margin, so that the
    // producer never overwrites a record that has not been taken yet.
    static constexpr int kMinRingCapacity = 100;
    static constexpr int kResetRefused = -1;  // Reset: capacity 1 to 99, negative, or no memory

    static constexpr int kPopTaken = 1;
    static constexpr int kPopFinished = 0;  // finished and nothing left
    static constexpr int kPopCancelled = -1;

    CMotionCmdBuffer();
    ~CMotionCmdBuffer();
    CMotionCmdBuffer(const CMotionCmdBuffer&) = delete;
    CMotionCmdBuffer& operator=(const CMotionCmdBuffer&) = delete;

    // Empties the buffer and selects the mode: 0 list mode, otherwise a ring
    // of that many records whose margin is at most capacity - 100 (a negative
    // margin counts as 0). Returns the capacity, or kResetRefused with the
    // buffer left as it was. Clears the finished, cancel and error flags.
    int Reset(int capacity, int margin);
    // Appends one record; in ring mode waits while the ring is full. False
    // when the buffer is cancelled (the record is dropped) or out of memory.
    bool Push(const MotionCmd& cmd);
    // Pushes the records in order, as Push one by one; false when one was
    // refused (the rest are dropped).
    bool Push(const MotionCmd* pCmds, size_t nCount);
    // Takes the next record: kPopTaken, kPopFinished, or kPopCancelled. In
    // ring mode waits while nothing is left and the program is not finished.
    // A list is used by one thread, which cannot wait for itself: once every
    // record is taken Pop returns kPopFinished.
    int Pop(MotionCmd& cmd);
    // Steps the taking position back so that records are taken again; returns
    // the steps made (0 for a count beyond the ring's margin or below 1).
    int Rewind(int count);
    // Frees all storage and returns to an empty list; the flags are cleared.
    void Release();
    // Pushes every record of the table, or one CALLCOMMAND of the stored
    // program when the table is empty. False when a push was refused.
    bool PushProgram(int number, const std::vector<MotionCmd>& table);

    // The producer's mark that the program is complete.
    void SetFinished();
    bool IsFinished() const { return m_nFinished.load() != 0; }
    // Stops every wait for good (until Reset) and raises the error flag.
    void Cancel();
    // The caller's stop flag, or null for none (the default). Once it reads
    // non-zero the buffer is cancelled as by Cancel(); a Push or Pop waiting
    // on the ring looks at it every kStopPollMilliseconds. The flag stays set
    // on the buffer through Reset and Release.
    void SetStopFlag(const std::atomic<int>* pStop) { m_pStop = pStop; }
    static constexpr int kStopPollMilliseconds = 10;
    bool IsCancelled() const { return m_bCancelled.load() || IsStopRequested(m_pStop); }
    // Raised on cancel or failure; callers send nothing from such a buffer.
    void SetError() { m_bError.store(true); }
    bool HasError() const { return m_bError.load() || IsStopRequested(m_pStop); }

    int Capacity() const { return m_nCapacity; }
    int Margin() const { return m_nMargin; }
    bool IsRing() const { return m_nCapacity > 0; }
    int64_t Taken() const { return m_nTaken.load(); }
    int64_t Added() const { return m_nAdded.load(); }
    size_t ListPosition() const { return m_nListPos; }

    // List mode: the program as a table. A ring shows as an empty table.
    size_t size() const { return m_nListSize; }
    bool empty() const { return m_nListSize == 0; }
    const MotionCmd& operator[](size_t i) const
    {
        return m_Chunks[i >> kChunkShift][i & kChunkMask];
    }
    MotionCmd& operator[](size_t i) { return m_Chunks[i >> kChunkShift][i & kChunkMask]; }
    // Empties the table (and its taking position); the storage is freed.
    void clear();

    class const_iterator
    {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = MotionCmd;
        using difference_type = std::ptrdiff_t;
        using pointer = const MotionCmd*;
        using reference = const MotionCmd&;

        const_iterator() = default;
        const_iterator(const CMotionCmdBuffer* pBuffer, size_t i) : m_pBuffer(pBuffer), m_i(i) {}
        reference operator*() const { return (*m_pBuffer)[m_i]; }
        pointer operator->() const { return &(*m_pBuffer)[m_i]; }
        reference operator[](difference_type n) const { return (*m_pBuffer)[m_i + n]; }
        const_iterator& operator++() { return ++m_i, *this; }
        const_iterator operator++(int)
        {
            const_iterator t = *this;
            return ++m_i, t;
        }
        const_iterator& operator--() { return --m_i, *this; }
        const_iterator operator--(int)
        {
            const_iterator t = *this;
            return --m_i, t;
        }
        const_iterator& operator+=(difference_type n) { return m_i += n, *this; }
        const_iterator& operator-=(difference_type n) { return m_i -= n, *this; }
        friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
        friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
        friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b)
        {
            return static_cast<difference_type>(a.m_i) - static_cast<difference_type>(b.m_i);
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b)
        {
            return a.m_i == b.m_i;
        }
        friend bool operator!=(const const_iterator& a, const const_iterator& b)
        {
            return a.m_i != b.m_i;
        }
        friend bool operator<(const const_iterator& a, const const_iterator& b)
        {
            return a.m_i < b.m_i;
        }
        friend bool operator>(const const_iterator& a, const const_iterator& b)
        {
            return a.m_i > b.m_i;
        }
        friend bool operator<=(const const_iterator& a, const const_iterator& b)
        {
            return a.m_i <= b.m_i;
        }
        friend bool operator>=(const const_iterator& a, const const_iterator& b)
        {
            return a.m_i >= b.m_i;
        }

    private:
        const CMotionCmdBuffer* m_pBuffer = nullptr;
        size_t m_i = 0;
    };
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, m_nListSize); }

    // The records of chunk k, for walks that go a chunk at a time.
    static constexpr size_t kChunkShift = 15;  // 32768 records (640 KiB) per chunk
    static constexpr size_t kChunkRecords = size_t{1} << kChunkShift;
    static constexpr size_t kChunkMask = kChunkRecords - 1;

private:
    bool AppendToList(const MotionCmd& cmd);
    bool AppendToList(const MotionCmd* pCmds, size_t nCount);
    // The list's chunk for record m_nListSize, allocated when needed; null
    // when memory is short.
    MotionCmd* ChunkForNext();
    bool PushToRing(const MotionCmd& cmd);
    int PopFromRing(MotionCmd& cmd);
    // Cancels the buffer when the stop flag is up; whether it is cancelled.
    bool StopWhenAsked();
    // Waits on condition (with m_WaitMutex) until bReady() holds, the buffer
    // is cancelled or the stop flag is up; waiting is raised meanwhile.
    template <typename Ready>
    void WaitUntil(std::condition_variable& condition, std::atomic<bool>& waiting, Ready bReady);
    void FreeStorage();
    void WakeConsumer();
    void WakeProducer();

    // List mode.
    std::vector<std::unique_ptr<MotionCmd[]>> m_Chunks;
    size_t m_nListSize = 0;
    size_t m_nListPos = 0;

    // Ring mode. Added and finished are written only by the producer, taken
    // only by the consumer; each side reads the other's counter. The records
    // of a slot are written before added is raised and read after it is seen.
    std::unique_ptr<MotionCmd[]> m_Ring;
    int m_nCapacity = 0;
    int m_nMargin = 0;
    std::atomic<int64_t> m_nTaken{0};
    std::atomic<int64_t> m_nAdded{0};
    std::atomic<int> m_nFinished{0};
    std::atomic<bool> m_bCancelled{false};
    std::atomic<bool> m_bError{false};
    const std::atomic<int>* m_pStop = nullptr;

    // Waiting: a side that must wait raises its flag and sleeps on its
    // condition; the other side takes the mutex to wake it only when the flag
    // is up, so the common case of a ring that is neither full nor empty
    // takes no lock at all.
    std::mutex m_WaitMutex;
    std::condition_variable m_SpaceAvailable;
    std::condition_variable m_DataAvailable;
    std::atomic<bool> m_bProducerWaiting{false};
    std::atomic<bool> m_bConsumerWaiting{false};
};
