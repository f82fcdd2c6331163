#pragma once

// Fixtures of the task-file transfer tests: file contents, small ZIP
// archives built by hand, the blocks the printer received and a progress
// text that records every value it is given.

#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "comm/commprogress.h"

// n bytes of a fixed pseudo-random pattern (every seed another).
std::string PatternBytes(size_t n, uint32_t nSeed);

// A ZIP archive of stored (uncompressed) entries, built field by field.
std::string StoredZip(const std::vector<std::pair<std::string, std::string>>& entries);
// A one-entry archive of exactly nTotal bytes (at least 108); its entry
// named strName holds the returned data.
std::string StoredZipOfSize(size_t nTotal, const std::string& strName, std::string& data);

struct SentBlock
{
    size_t nFrameLen = 0;  // as the printer received it (before any padding)
    uint32_t nData = 0;
    uint32_t nCrc = 0;
    std::string data;
};
// The 'E' '>' frames of a printer's log, in order.
std::vector<SentBlock> SentBlocks(const std::vector<std::string>& log);
// The data lengths of the blocks; checks (as test expectations) that each
// carries a valid CRC over the file's bytes at its place, a frame sent
// again standing at the same place as the one before.
std::vector<uint32_t> CheckedBlockLengths(const std::vector<SentBlock>& blocks,
                                          const std::string& file);
// The frames of the log whose first bytes are strPrefix.
std::vector<std::string> SentWith(const std::vector<std::string>& log,
                                  const std::string& strPrefix);

class RecordingProgress : public ProgressText
{
public:
    RecordingProgress() : ProgressText(m_strText, m_Lock) {}
    void Set(const std::string& strText) override;

    std::vector<std::string> Texts() const;
    // Runs after the nth text (counting from 1) is set.
    void After(int nText, std::function<void()> fn);

private:
    std::string m_strText;
    std::mutex m_Lock;
    mutable std::mutex m_RecordLock;
    std::vector<std::string> m_Texts;
    int m_nAfter = 0;
    std::function<void()> m_After;
};
