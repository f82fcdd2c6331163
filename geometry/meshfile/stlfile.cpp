#include "geometry/meshfile/stlfile.h"

#include <cstdio>
#include <memory>

#include "foundation/widepath.h"

namespace
{
// The probe looks at the second half of the first bytes of a file.
constexpr size_t kProbeBytes = 512;
// Text files may carry a stray byte or two that is 0 or not ASCII.
constexpr int kProbeMaxBinaryBytes = 2;
}  // namespace

bool IsTextStl(const std::u16string& strPath)
{
    std::unique_ptr<FILE, int (*)(FILE*)> file(OpenRegularFileForRead(strPath), &std::fclose);
    if (!file)
        return false;
    unsigned char bytes[kProbeBytes];
    const size_t n = std::fread(bytes, 1, kProbeBytes, file.get());
    int nBinary = 0;
    for (size_t i = n / 2; i < n; ++i)
    {
        if (bytes[i] == 0 || bytes[i] >= 128)
            ++nBinary;
    }
    return nBinary <= kProbeMaxBinaryBytes;
}
