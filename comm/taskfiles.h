#pragma once

// Helpers of the task-file transfer: the block checksum, the file-name split
// and the ZIP packing of task files for printers that take one archive.

#include <QString>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The reflected CRC-32 of IEEE 802.3 (zlib's crc32): the seed is
// complemented on entry and the result on exit, so seed 0 gives the standard
// value and a CRC can be continued over several pieces. No data gives the
// seed back.
uint32_t Crc32(uint32_t nSeed, const void* pData, size_t nLen);

// The file name of a path (after its last "/") split into the part before
// its first dot and the part after its last dot, both as local 8-bit text.
// True when the base name is not empty.
bool SplitFileName(const QString& strPath, std::string& strBase, std::string& strSuffix);

// Packs the files (paths in local 8-bit text) into a new ZIP archive at
// strArchive, each deflated (level 1) and streamed from its file. An entry
// is named by the file name without its folders; a name that is taken
// already gets "_2", "_3" ... before its extension (the studio saves every
// task as Task_k/<model name>, so names repeat). A set cancel flag stops the
// packing after the file in work; the archive is then closed with the files
// added so far. False when the archive cannot be created or closed, or a
// file cannot be read or added; the caller removes a failed archive.
bool ZipFiles(const std::vector<std::string>& files, const std::string& strArchive,
              const std::atomic<int>* pCancel);
