#pragma once

// Files the device layer reads (task files it sends or packs, ROM files):
// only existing regular files are opened, so a folder, a FIFO (which would
// block the open) or a device path fails like a missing file.

#include <cstdio>
#include <memory>
#include <string>

struct FileCloser
{
    void operator()(FILE* pFile) const
    {
        if (pFile != nullptr)
            std::fclose(pFile);
    }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// Opens for binary reading by wide-character path; null when the path is no
// regular file or cannot be opened.
FILE* OpenRegularFileRead(const std::u16string& strPath);
// The same for a path in local 8-bit text.
FILE* OpenRegularFileRead8(const std::string& strPath);
