#include "PathPlan/TaskFileIO.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "foundation/safefile.h"
#include "foundation/widepath.h"

namespace
{
// Bytes a refill reads. A reader that reads on through a file doubles its
// block up to kReadBlock, so that a full load makes few system calls; one
// that starts or jumps (a new reader for one layer of a keep-file task, a
// skip over points) reads kFirstReadBlock, as a layer's record is a few
// kilobytes and reading (and zeroing) far beyond it would cost more than
// the layer's points.
constexpr size_t kReadBlock = TaskFileReader::kMaxTake;
constexpr size_t kFirstReadBlock = 16 * 1024;
// Bytes the writer collects before it passes them to the file.
constexpr size_t kWriteBlock = 1024 * 1024;
}  // namespace

// ---------------------------------------------------------------------------
// SharedTaskFile

std::shared_ptr<SharedTaskFile> SharedTaskFile::Open(const std::u16string& strPath)
{
    int64_t nSize = 0;
    FILE* pFile = OpenRegularFileForRead(strPath, &nSize);
    if (!pFile)
        return nullptr;
    return std::shared_ptr<SharedTaskFile>(new SharedTaskFile(pFile, nSize));
}

SharedTaskFile::~SharedTaskFile()
{
    std::fclose(m_pFile);
}

size_t SharedTaskFile::ReadAt(int64_t nPos, void* pOut, size_t nBytes) const
{
    if (nPos < 0 || nPos >= m_nSize)
        return 0;
    nBytes = size_t(std::min<int64_t>(int64_t(nBytes), m_nSize - nPos));
    // The stream's own buffer and position are never used: every read
    // names its offset, which is what lets threads share the file.
    const int fd = fileno(m_pFile);
    size_t nDone = 0;
    while (nDone < nBytes)
    {
        const ssize_t n = pread(fd, static_cast<char*>(pOut) + nDone, nBytes - nDone,
                                off_t(nPos + int64_t(nDone)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        nDone += size_t(n);
    }
    return nDone;
}

// ---------------------------------------------------------------------------
// TaskFileReader

TaskFileReader::TaskFileReader(const SharedTaskFile& file, int64_t nPos) : m_File(file), m_nPos(0)
{
    Seek(nPos);
}

bool TaskFileReader::Seek(int64_t nPos)
{
    if (!m_bOk || nPos < 0 || nPos > m_File.Size())
        return m_bOk = false;
    m_nPos = nPos;
    return true;
}

bool TaskFileReader::Skip(int64_t nBytes)
{
    if (!m_bOk || nBytes < 0 || nBytes > Remaining())
        return m_bOk = false;
    m_nPos += nBytes;
    return true;
}

const unsigned char* TaskFileReader::Take(size_t nBytes)
{
    if (!m_bOk || nBytes > kMaxTake || int64_t(nBytes) > Remaining())
    {
        m_bOk = false;
        return nullptr;
    }
    const bool bBuffered =
        m_nPos >= m_nBufferPos && m_nPos + int64_t(nBytes) <= m_nBufferPos + int64_t(m_nBuffered);
    if (!bBuffered)
    {
        const bool bOnward =
            m_nBlock > 0 && m_nPos >= m_nBufferPos && m_nPos <= m_nBufferPos + int64_t(m_nBuffered);
        m_nBlock = std::max(nBytes, bOnward ? std::min(2 * m_nBlock, kReadBlock) : kFirstReadBlock);
        if (m_Buffer.size() < m_nBlock)
            m_Buffer.resize(m_nBlock);
        m_nBufferPos = m_nPos;
        m_nBuffered = m_File.ReadAt(m_nPos, m_Buffer.data(), m_nBlock);
        if (m_nBuffered < nBytes)
        {
            m_bOk = false;
            return nullptr;
        }
    }
    const unsigned char* p = m_Buffer.data() + (m_nPos - m_nBufferPos);
    m_nPos += int64_t(nBytes);
    return p;
}

bool TaskFileReader::ReadI32(int32_t& nValue)
{
    const unsigned char* p = Take(4);
    nValue = p ? ByteReader::FromLittleEndian<int32_t>(p) : 0;
    return p != nullptr;
}

// ---------------------------------------------------------------------------
// TaskFileWriter

TaskFileWriter::TaskFileWriter(SafeFileWriter& file) : m_File(file), m_Out(m_Buffer)
{
    m_Buffer.reserve(kWriteBlock + kWriteBlock / 4);
}

unsigned char* TaskFileWriter::Append(size_t nBytes)
{
    const size_t nOld = m_Buffer.size();
    m_Buffer.resize(nOld + nBytes);
    return reinterpret_cast<unsigned char*>(m_Buffer.data() + nOld);
}

void TaskFileWriter::FlushIfFull()
{
    if (m_Buffer.size() >= kWriteBlock)
        Flush();
}

bool TaskFileWriter::Flush()
{
    const bool bOk = m_File.Write(m_Buffer.data(), m_Buffer.size());
    m_Buffer.clear();
    return bOk;
}

bool TaskFileWriter::Ok() const
{
    return !m_File.Failed();
}
