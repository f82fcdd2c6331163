/*
 * Loads a whole file into a byte string by appending 1 MiB chunks until a read comes back short.
 */
#include "geometry/meshfile/meshfileutil.h"

#include <cstdio>
#include <memory>

#include "foundation/widepath.h"

bool ReadMeshFile(const std::u16string& strPath, std::string& strBytes)
{
    std::unique_ptr<FILE, int (*)(FILE*)> file(OpenRegularFileForRead(strPath), &std::fclose);
    if (!file)
        return false;
    strBytes.clear();
    constexpr size_t kChunk = size_t(1) << 20;
    size_t nRead = 0;
    do
    {
        const size_t nOld = strBytes.size();
        strBytes.resize(nOld + kChunk);
        nRead = std::fread(&strBytes[nOld], 1, kChunk, file.get());
        strBytes.resize(nOld + nRead);
    } while (nRead == kChunk);
    // A short read ends the loop at end of file and on an error alike; ferror tells them apart.
    return !std::ferror(file.get());
}
