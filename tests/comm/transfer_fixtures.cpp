/*
 * Makes test data for the transfer tests and checks what the printer logged. Patterned bytes go
 * into hand-built archives whose exact size fixes how they split into blocks. After a transfer,
 * the log is filtered by prefix, the block frames are taken apart, and each block is compared with
 * the file at its place. The recording progress text keeps its values under a lock of its own and
 * can run a callback at a chosen one, which lets a test act in the middle of a transfer.
 */
#include "tests/comm/transfer_fixtures.h"

#include <gtest/gtest.h>

#include "comm/taskfiles.h"
#include "foundation/binio.h"

// A xorshift generator whose low byte is the output. Multiplying by an odd constant never merges
// two 32-bit seeds, so different seeds start from different states.
std::string PatternBytes(size_t n, uint32_t nSeed)
{
    std::string out(n, '\0');
    uint32_t x = nSeed * 2654435761u + 12345u;
    for (size_t i = 0; i < n; ++i)
    {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out[i] = static_cast<char>(x & 0xFF);
    }
    return out;
}

std::string StoredZip(const std::vector<std::pair<std::string, std::string>>& entries)
{
    std::string local;
    std::string central;
    for (const auto& [strName, data] : entries)
    {
        const uint32_t nCrc = Crc32(0, data.data(), data.size());
        // Taken before the header is appended, so it points at this entry's local header. After
        // "a.tsk" with 3 data bytes, the next entry starts at 30 + 5 + 3 = 38.
        const uint32_t nOffset = static_cast<uint32_t>(local.size());
        ByteWriter(local)
            .U32(0x04034b50)
            .U16(10)      // version needed
            .U16(0)       // flags
            .U16(0)       // stored
            .U16(0)       // time
            .U16(0x5865)  // date
            .U32(nCrc)
            .U32(static_cast<uint32_t>(data.size()))
            .U32(static_cast<uint32_t>(data.size()))
            .U16(static_cast<uint16_t>(strName.size()))
            .U16(0);
        local += strName + data;
        ByteWriter(central)
            .U32(0x02014b50)
            .U16(20)
            .U16(10)
            .U16(0)
            .U16(0)
            .U16(0)
            .U16(0x5865)
            .U32(nCrc)
            .U32(static_cast<uint32_t>(data.size()))
            .U32(static_cast<uint32_t>(data.size()))
            .U16(static_cast<uint16_t>(strName.size()))
            .U16(0)
            .U16(0)
            .U16(0)
            .U16(0)
            .U32(0)
            .U32(nOffset);
        central += strName;
    }
    // The central directory follows the local entries directly, so its offset is the size of the
    // local part.
    std::string out = local + central;
    ByteWriter(out)
        .U32(0x06054b50)
        .U16(0)
        .U16(0)
        .U16(static_cast<uint16_t>(entries.size()))
        .U16(static_cast<uint16_t>(entries.size()))
        .U32(static_cast<uint32_t>(central.size()))
        .U32(static_cast<uint32_t>(local.size()))
        .U16(0);
    return out;
}

std::string StoredZipOfSize(size_t nTotal, const std::string& strName, std::string& data)
{
    // Local header 30, central entry 46, end record 22, the name twice.
    const size_t nOverhead = 98 + 2 * strName.size();
    // For "a.tsk" the overhead is 98 + 10 = 108, so 10000 bytes leave 9892 for the data. A total
    // below the overhead gives empty data and an archive larger than asked for.
    data = PatternBytes(nTotal > nOverhead ? nTotal - nOverhead : 0, static_cast<uint32_t>(nTotal));
    return StoredZip({{strName, data}});
}

// A frame is two command bytes, the data length, the CRC and then the data from byte 10. Shorter
// frames make substr throw.
std::vector<SentBlock> SentBlocks(const std::vector<std::string>& log)
{
    std::vector<SentBlock> blocks;
    for (const std::string& frame : SentWith(log, "E>"))
    {
        SentBlock block;
        ByteReader in(frame.data(), frame.size());
        in.Skip(2);
        block.nData = in.U32();
        block.nCrc = in.U32();
        block.data = frame.substr(10, block.nData);
        // A 64-byte frame whose data ends earlier was padded: 20 data bytes give a true length of
        // 30. With 54 the frame is exactly full.
        block.nFrameLen =
            frame.size() == 64 && 10 + block.nData < 64 ? 10 + block.nData : frame.size();
        blocks.push_back(block);
    }
    return blocks;
}

std::vector<std::string> SentWith(const std::vector<std::string>& log, const std::string& strPrefix)
{
    std::vector<std::string> out;
    for (const std::string& frame : log)
        if (frame.compare(0, strPrefix.size(), strPrefix) == 0)
            out.push_back(frame);
    return out;
}

void RecordingProgress::Set(const std::string& strText)
{
    ProgressText::Set(strText);
    // The callback is copied under the lock but called after its release, so it may itself call
    // Texts or After without a deadlock.
    std::function<void()> fn;
    {
        std::lock_guard<std::mutex> guard(m_RecordLock);
        m_Texts.push_back(strText);
        if (static_cast<int>(m_Texts.size()) == m_nAfter)
            fn = m_After;
    }
    if (fn)
        fn();
}

std::vector<std::string> RecordingProgress::Texts() const
{
    std::lock_guard<std::mutex> guard(m_RecordLock);
    return m_Texts;
}

// Must be called before the nth text arrives, because Set tests for equality and a count already
// passed never matches. A second call replaces the first.
void RecordingProgress::After(int nText, std::function<void()> fn)
{
    std::lock_guard<std::mutex> guard(m_RecordLock);
    m_nAfter = nText;
    m_After = std::move(fn);
}

std::vector<uint32_t> CheckedBlockLengths(const std::vector<SentBlock>& blocks,
                                          const std::string& file)
{
    std::vector<uint32_t> lengths;
    size_t nOffset = 0;
    for (size_t i = 0; i < blocks.size(); ++i)
    {
        const SentBlock& b = blocks[i];
        lengths.push_back(b.nData);
        // Equal data means a repeat, so the offset steps back: with 4084 bytes sent twice it goes
        // 0, 4084, back to 0, then 4084. Neighbouring blocks of the file must therefore differ.
        if (i > 0 && b.data == blocks[i - 1].data)
            nOffset -= b.nData;
        EXPECT_EQ(b.nCrc, Crc32(0, b.data.data(), b.data.size()));
        // The min keeps substr from throwing when the blocks run past the end of the file.
        EXPECT_EQ(b.data, file.substr(std::min(nOffset, file.size()), b.nData));
        nOffset += b.nData;
    }
    return lengths;
}
