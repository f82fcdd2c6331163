/*
 * Packs task files into one flat zip archive, and offers a running checksum and a file name
 * splitter beside it. ZipFiles goes through the list, takes a free entry name from UniqueEntryName
 * and lets AddFile stream the file through a buffer shared by all files. Folders are dropped from
 * entry names, which is why equal names have to be told apart.
 */
#include "comm/taskfiles.h"

#include <sys/stat.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <ctime>

#include "comm/commfile.h"
#include "foundation/cfutility.h"
#include "foundation/widepath.h"

namespace
{

// Level 1: the float data of task files packs about as well as at level 6,
// at well over twice the speed.
constexpr int kDeflateLevel = 1;
// Bytes read from a file per write into the archive.
constexpr size_t kZipChunk = 1 << 20;
// Entries from this size on need the ZIP64 extension.
constexpr uint64_t kZip64Limit = 0xFFFFFFFFull;

zip_fileinfo EntryInfo(const struct stat& info)
{
    // Stays all zero if the local time can't be worked out; the file is still added.
    zip_fileinfo entry{};
    std::tm local{};
    const std::time_t mtime = info.st_mtime;
    if (localtime_r(&mtime, &local) != nullptr)
    {
        entry.tmz_date.tm_sec = static_cast<uInt>(local.tm_sec);
        entry.tmz_date.tm_min = static_cast<uInt>(local.tm_min);
        entry.tmz_date.tm_hour = static_cast<uInt>(local.tm_hour);
        entry.tmz_date.tm_mday = static_cast<uInt>(local.tm_mday);
        entry.tmz_date.tm_mon = static_cast<uInt>(local.tm_mon);
        // tm_year counts from 1900, so 124 becomes 2024. The month needs no such shift, as both
        // structs count it from 0.
        entry.tmz_date.tm_year = static_cast<uInt>(local.tm_year + 1900);
    }
    return entry;
}

// The entry name of the file at strPath, unique among taken (which it joins).
std::string UniqueEntryName(const std::string& strPath, std::vector<std::string>& taken)
{
    // With "part.v2.bin" already taken, a second one becomes "part.v2_2.bin": the number goes
    // before the last dot.
    const size_t nSlash = strPath.find_last_of('/');
    const std::string strName = nSlash == std::string::npos ? strPath : strPath.substr(nSlash + 1);
    const size_t nDot = strName.find_last_of('.');
    const std::string strBase = nDot == std::string::npos ? strName : strName.substr(0, nDot);
    const std::string strExt = nDot == std::string::npos ? std::string() : strName.substr(nDot);
    std::string strEntry = strName;
    // At most taken.size() names can be in the way, so this ends.
    for (size_t n = 2; std::find(taken.begin(), taken.end(), strEntry) != taken.end(); ++n)
        strEntry = strBase + "_" + std::to_string(n) + strExt;
    taken.push_back(strEntry);
    return strEntry;
}

bool AddFile(zipFile archive, const std::string& strPath, const std::string& strEntry,
             std::vector<char>& buffer)
{
    FilePtr file(OpenRegularFileForRead(strPath));
    struct stat info;
    if (!file || fstat(fileno(file.get()), &info) != 0)
        return false;
    const zip_fileinfo entry = EntryInfo(info);
    // Has to be settled before the entry is opened, so it rests on the size at this moment.
    const int nZip64 = static_cast<uint64_t>(info.st_size) >= kZip64Limit ? 1 : 0;
    if (zipOpenNewFileInZip64(archive, strEntry.c_str(), &entry, nullptr, 0, nullptr, 0, nullptr,
                              Z_DEFLATED, kDeflateLevel, nZip64) != ZIP_OK)
        return false;
    bool bOk = true;
    for (;;)
    {
        const size_t nRead = std::fread(buffer.data(), 1, buffer.size(), file.get());
        if (nRead > 0 &&
            zipWriteInFileInZip(archive, buffer.data(), static_cast<unsigned>(nRead)) != ZIP_OK)
        {
            bOk = false;
            break;
        }
        // A short read is either the end or an error, and ferror tells which. A file of exactly
        // two chunks needs a third read, which returns 0.
        if (nRead < buffer.size())
        {
            bOk = std::ferror(file.get()) == 0;
            break;
        }
    }
    // The close comes first in the condition so that the entry is closed even after a failed read
    // or write.
    return zipCloseFileInZip(archive) == ZIP_OK && bOk;
}

}  // namespace

uint32_t Crc32(uint32_t nSeed, const void* pData, size_t nLen)
{
    // Returning the seed keeps a running checksum intact across an empty piece; zlib would restart
    // it at its initial value for a null pointer.
    if (pData == nullptr || nLen == 0)
        return nSeed;
    return static_cast<uint32_t>(crc32_z(nSeed, static_cast<const Bytef*>(pData), nLen));
}

bool SplitFileName(const QString& strPath, std::string& strBase, std::string& strSuffix)
{
    const QString strName = strPath.mid(strPath.lastIndexOf('/') + 1);
    const int nFirstDot = strName.indexOf('.');
    const int nLastDot = strName.lastIndexOf('.');
    // The base ends at the first dot and the suffix starts after the last: "part.v2.bin" gives
    // "part" and "bin". A name such as ".bin" has an empty base and returns false.
    strBase = QStrToStdStr(nFirstDot < 0 ? strName : strName.left(nFirstDot));
    strSuffix = nLastDot < 0 ? std::string() : QStrToStdStr(strName.mid(nLastDot + 1));
    return !strBase.empty();
}

bool ZipFiles(const std::vector<std::string>& files, const std::string& strArchive,
              const std::atomic<int>* pCancel)
{
    zipFile archive = zipOpen64(strArchive.c_str(), APPEND_STATUS_CREATE);
    if (archive == nullptr)
        return false;
    std::vector<char> buffer(kZipChunk);
    std::vector<std::string> taken;
    for (const std::string& strPath : files)
    {
        if (!AddFile(archive, strPath, UniqueEntryName(strPath, taken), buffer))
        {
            zipClose(archive, nullptr);
            return false;
        }
        // Checked after a complete file, so a cancel leaves a readable archive of the files so far
        // and can still return true.
        if (pCancel != nullptr && pCancel->load() != 0)
            break;
    }
    // Closing writes the zip directory, so its failure fails the whole archive.
    return zipClose(archive, nullptr) == ZIP_OK;
}
