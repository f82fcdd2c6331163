#pragma once

// Writes a user's file safely: the bytes go to a temporary file in the same
// folder, which replaces the target only when every write and the close have
// succeeded. A failed save therefore leaves the old file whole, and nothing
// is reported as written that is not on disk.

#include <cstddef>
#include <cstdio>
#include <string>

class SafeFileWriter
{
public:
    explicit SafeFileWriter(const std::string& strTargetUtf8);
    explicit SafeFileWriter(const std::u16string& strTargetWide);
    ~SafeFileWriter();  // discards the temporary file unless committed
    SafeFileWriter(const SafeFileWriter&) = delete;
    SafeFileWriter& operator=(const SafeFileWriter&) = delete;

    // False when the temporary file could not be created (for example the
    // folder does not exist or is not writable).
    bool IsOpen() const { return m_pFile != nullptr; }
    // The open temporary file, for writers that stream through stdio. A
    // failed write is caught by Commit through the stream's error flag.
    FILE* File() const { return m_pFile; }
    bool Write(const void* pData, size_t nBytes);
    bool Write(const std::string& strBytes) { return Write(strBytes.data(), strBytes.size()); }
    // True once something failed; Commit will then refuse.
    bool Failed() const { return m_bFailed || !m_pFile; }

    // Flushes, closes and renames the temporary file over the target. False,
    // with the target untouched, when anything failed on the way.
    bool Commit();
    // Drops the temporary file; the target stays as it was.
    void Discard();

    const std::string& TargetPath() const { return m_strTarget; }

private:
    std::string m_strTarget;
    std::string m_strTemp;
    FILE* m_pFile = nullptr;
    bool m_bFailed = false;
};
