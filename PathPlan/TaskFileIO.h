#pragma once

// Byte access to task files: the open file that a task in keep-file mode
// shares with its copies and its file-backed layers, a buffered reader that
// reads it by position, and a buffered writer over a SafeFileWriter.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/binio.h"

class SafeFileWriter;

// A task file open for reading. Held by shared pointer: it closes when the
// last task or layer that refers to it lets go. Reads are positional (pread),
// so any number of threads may read one file at once.
class SharedTaskFile
{
public:
    // Opens a regular file by wide-character path; null when it cannot.
    static std::shared_ptr<SharedTaskFile> Open(const std::u16string& strPath);
    ~SharedTaskFile();
    SharedTaskFile(const SharedTaskFile&) = delete;
    SharedTaskFile& operator=(const SharedTaskFile&) = delete;

    // Size when it was opened; reads never go past it.
    int64_t Size() const { return m_nSize; }
    // Reads up to nBytes at nPos; the number of bytes read (0 at the end or
    // on an error).
    size_t ReadAt(int64_t nPos, void* pOut, size_t nBytes) const;

private:
    SharedTaskFile(FILE* pFile, int64_t nSize) : m_pFile(pFile), m_nSize(nSize) {}

    FILE* m_pFile;
    int64_t m_nSize;
};

// A cursor over a SharedTaskFile with a buffer of its own. Every read checks
// the bytes left in the file; once a read fails the reader stays failed.
class TaskFileReader
{
public:
    // The most Take may ask for at once.
    static constexpr size_t kMaxTake = 128 * 1024;

    TaskFileReader(const SharedTaskFile& file, int64_t nPos);

    bool Ok() const { return m_bOk; }
    int64_t Tell() const { return m_nPos; }
    int64_t Remaining() const { return m_bOk ? m_File.Size() - m_nPos : 0; }
    // Whether nCount records of nSize bytes lie between here and the end.
    bool HasRecords(int64_t nCount, size_t nSize) const
    {
        return m_bOk && nCount >= 0 && (nSize == 0 || nCount <= Remaining() / int64_t(nSize));
    }
    bool Seek(int64_t nPos);
    bool Skip(int64_t nBytes);
    // The next nBytes (at most kMaxTake), valid until the next call; null
    // when the file ends first.
    const unsigned char* Take(size_t nBytes);
    bool ReadI32(int32_t& nValue);

private:
    const SharedTaskFile& m_File;
    std::vector<unsigned char> m_Buffer;
    int64_t m_nBufferPos = 0;  // file offset of m_Buffer[0]
    size_t m_nBuffered = 0;
    size_t m_nBlock = 0;  // bytes the last refill asked for
    int64_t m_nPos;
    bool m_bOk = true;
};

// Collects little-endian fields in a buffer and passes it to the file in
// large blocks. A failed write shows in Ok() and in the file's Commit.
class TaskFileWriter
{
public:
    explicit TaskFileWriter(SafeFileWriter& file);
    TaskFileWriter(const TaskFileWriter&) = delete;
    TaskFileWriter& operator=(const TaskFileWriter&) = delete;

    ByteWriter& Out() { return m_Out; }
    // nBytes at the end of the buffer, to be filled in place.
    unsigned char* Append(size_t nBytes);
    // Passes the buffer on once it has grown past a block; call at record
    // boundaries.
    void FlushIfFull();
    bool Flush();
    bool Ok() const;

private:
    SafeFileWriter& m_File;
    std::string m_Buffer;
    ByteWriter m_Out;
};
