#pragma once

// Files the device layer reads (task files it sends or packs, ROM files) are
// opened with OpenRegularFileForRead (foundation/widepath.h): a folder, a
// FIFO or a device path fails like a missing file. This closes them.

#include <cstdio>
#include <memory>

struct FileCloser
{
    void operator()(FILE* pFile) const
    {
        if (pFile != nullptr)
            std::fclose(pFile);
    }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;
