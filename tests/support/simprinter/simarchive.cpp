// The printer's unpacking of a transferred archive: minizip's reader over
// the received bytes in memory.

#include <unzip.h>

#include <algorithm>
#include <cstring>

#include "tests/support/simprinter/simprinter.h"

namespace
{

// A read position over the archive string. The string is borrowed, not owned, so it has to outlive
// the unzFile that reads through it. OpenMemory allocates this object and CloseMemory deletes it.
struct MemoryStream
{
    const std::string* pData;
    uint64_t nPos;
};

voidpf ZCALLBACK OpenMemory(voidpf opaque, const void*, int mode)
{
    // Only plain reading can be opened; a mode that includes writing gets nullptr, which minizip
    // treats as a failed open.
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ)
        return nullptr;
    return new MemoryStream{static_cast<const std::string*>(opaque), 0};
}

uLong ZCALLBACK ReadMemory(voidpf, voidpf stream, void* pBuf, uLong nSize)
{
    MemoryStream& m = *static_cast<MemoryStream*>(stream);
    // A read that reaches past the end is shortened, not refused. With 10 bytes, nPos 8 and nSize
    // 5, two bytes are copied and nPos becomes 10; the next read returns 0.
    const uint64_t nLeft = m.pData->size() - std::min<uint64_t>(m.nPos, m.pData->size());
    const uLong nCopy = static_cast<uLong>(std::min<uint64_t>(nSize, nLeft));
    if (nCopy > 0)
        std::memcpy(pBuf, m.pData->data() + m.nPos, nCopy);
    m.nPos += nCopy;
    return nCopy;
}

uLong ZCALLBACK WriteMemory(voidpf, voidpf, const void*, uLong)
{
    return 0;
}

ZPOS64_T ZCALLBACK TellMemory(voidpf, voidpf stream)
{
    return static_cast<MemoryStream*>(stream)->nPos;
}

long ZCALLBACK SeekMemory(voidpf, voidpf stream, ZPOS64_T nOffset, int nOrigin)
{
    MemoryStream& m = *static_cast<MemoryStream*>(stream);
    uint64_t nBase = 0;
    if (nOrigin == ZLIB_FILEFUNC_SEEK_CUR)
        nBase = m.nPos;
    else if (nOrigin == ZLIB_FILEFUNC_SEEK_END)
        nBase = m.pData->size();
    else if (nOrigin != ZLIB_FILEFUNC_SEEK_SET)
        return -1;
    // Subtracting instead of adding keeps a huge nOffset from wrapping round, and the first test
    // keeps the subtraction from going below zero. With 100 bytes and nPos 60, a relative seek of
    // 40 lands on the end and is accepted; 41 is refused and nPos stays at 60.
    if (nOffset > m.pData->size() || nBase > m.pData->size() - nOffset)
        return -1;
    m.nPos = nBase + nOffset;
    return 0;
}

int ZCALLBACK CloseMemory(voidpf, voidpf stream)
{
    delete static_cast<MemoryStream*>(stream);
    return 0;
}

int ZCALLBACK ErrorMemory(voidpf, voidpf)
{
    return 0;
}

// A name the printer stores as it is: one path component, no folder.
bool IsPlainName(const std::string& strName)
{
    // The explicit length 3 puts the NUL character into the set; without it the literal would end
    // before the NUL, and a name with an embedded zero would pass.
    return !strName.empty() && strName != "." && strName != ".." &&
           strName.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

bool UnpackEntries(unzFile archive, std::vector<SimTaskFile>& tasks)
{
    unz_global_info64 global;
    if (unzGetGlobalInfo64(archive, &global) != UNZ_OK || global.number_entry == 0 ||
        global.number_entry > kSimMaxArchiveEntries)
        return false;
    std::vector<char> chunk(1 << 16);
    uint64_t nTotal = 0;  // all entries together stay within the cap as well
    for (uint64_t i = 0; i < global.number_entry; ++i)
    {
        // Opening the archive already makes the first entry current, so moving on starts with the
        // second.
        if (i > 0 && unzGoToNextFile(archive) != UNZ_OK)
            return false;
        unz_file_info64 info;
        char szName[256];
        // The longest accepted name has 255 bytes. Bit 0 of the flag marks an encrypted entry.
        // nTotal never exceeds the cap, so the subtraction cannot wrap.
        if (unzGetCurrentFileInfo64(archive, &info, szName, sizeof szName, nullptr, 0, nullptr,
                                    0) != UNZ_OK ||
            info.size_filename >= sizeof szName || (info.flag & 1) != 0 ||
            info.uncompressed_size > kSimMaxTaskBytes - nTotal)
            return false;
        nTotal += info.uncompressed_size;
        SimTaskFile task;
        task.strName.assign(szName, info.size_filename);
        if (!IsPlainName(task.strName) ||
            std::any_of(tasks.begin(), tasks.end(),
                        [&](const SimTaskFile& t) { return t.strName == task.strName; }))
            return false;
        if (unzOpenCurrentFile(archive) != UNZ_OK)
            return false;
        int nRead = 0;
        while ((nRead = unzReadCurrentFile(archive, chunk.data(),
                                           static_cast<unsigned>(chunk.size()))) > 0)
        {
            // Leaving here keeps nRead above 0, so an entry longer than declared fails bRead just
            // as a negative error code does.
            if (task.Bytes.size() + static_cast<size_t>(nRead) > info.uncompressed_size)
                break;
            task.Bytes.append(chunk.data(), static_cast<size_t>(nRead));
        }
        // Closing checks the entry's CRC.
        const bool bRead = nRead == 0 && task.Bytes.size() == info.uncompressed_size;
        // The close stands first in the condition so that the entry is closed even after a failed
        // read.
        if (unzCloseCurrentFile(archive) != UNZ_OK || !bRead)
            return false;
        tasks.push_back(std::move(task));
    }
    return true;
}

}  // namespace

bool SimUnpackArchive(const std::string& archive, std::vector<SimTaskFile>& tasks)
{
    zlib_filefunc64_def io{};
    io.zopen64_file = OpenMemory;
    io.zread_file = ReadMemory;
    io.zwrite_file = WriteMemory;
    io.ztell64_file = TellMemory;
    io.zseek64_file = SeekMemory;
    io.zclose_file = CloseMemory;
    io.zerror_file = ErrorMemory;
    io.opaque = const_cast<std::string*>(&archive);
    unzFile file = unzOpen2_64("archive", &io);
    if (file == nullptr)
        return false;
    // Entries are collected apart, so the caller's list is unchanged when a later entry fails.
    std::vector<SimTaskFile> unpacked;
    const bool bOk = UnpackEntries(file, unpacked);
    unzClose(file);
    if (bOk)
        tasks = std::move(unpacked);
    return bOk;
}
