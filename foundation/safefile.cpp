#include "foundation/safefile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "foundation/widepath.h"

namespace
{
// The permissions a new file gets: an existing target keeps its own, a new
// one gets 0666 less the process's umask (read without changing it, which
// umask() itself cannot do safely while other threads create files).
mode_t PermissionsFor(const std::string& strTarget)
{
    struct stat info;
    if (stat(strTarget.c_str(), &info) == 0)
        return info.st_mode & 07777;
    mode_t mask = 022;
    std::ifstream status("/proc/self/status");
    for (std::string strLine; std::getline(status, strLine);)
    {
        if (strLine.rfind("Umask:", 0) == 0)
        {
            mask = static_cast<mode_t>(std::strtoul(strLine.c_str() + 6, nullptr, 8));
            break;
        }
    }
    return 0666 & ~mask;
}
}  // namespace

SafeFileWriter::SafeFileWriter(const std::string& strTargetUtf8) : m_strTarget(strTargetUtf8)
{
    if (m_strTarget.empty())
        return;
    // A target that is a symbolic link (a configuration kept elsewhere) stays
    // a link: the file it names is the one replaced.
    struct stat info;
    if (lstat(m_strTarget.c_str(), &info) == 0 && S_ISLNK(info.st_mode))
    {
        if (char* szReal = realpath(m_strTarget.c_str(), nullptr))
        {
            m_strTarget = szReal;
            std::free(szReal);
        }
    }
    // mkstemp gives a name nobody else holds, in the target's folder so that
    // the final rename stays on one file system.
    std::string strTemplate = m_strTarget + ".tmp-XXXXXX";
    const int fd = mkstemp(strTemplate.data());
    if (fd < 0)
        return;
    m_pFile = fdopen(fd, "wb");
    if (!m_pFile)
    {
        close(fd);
        unlink(strTemplate.c_str());
        return;
    }
    m_strTemp = strTemplate;
}

SafeFileWriter::SafeFileWriter(const std::u16string& strTargetWide)
    : SafeFileWriter(WidePathToUtf8(strTargetWide))
{
}

SafeFileWriter::~SafeFileWriter()
{
    Discard();
}

bool SafeFileWriter::Write(const void* pData, size_t nBytes)
{
    if (Failed())
        return false;
    if (nBytes > 0 && std::fwrite(pData, 1, nBytes, m_pFile) != nBytes)
        m_bFailed = true;
    return !m_bFailed;
}

bool SafeFileWriter::Commit()
{
    if (!m_pFile)
        return false;
    bool bOk = !m_bFailed && std::fflush(m_pFile) == 0 && !std::ferror(m_pFile);
    // Not mkstemp's owner-only permissions.
    if (bOk)
        bOk = fchmod(fileno(m_pFile), PermissionsFor(m_strTarget)) == 0;
    bOk = (std::fclose(m_pFile) == 0) && bOk;
    m_pFile = nullptr;
    if (bOk)
        bOk = std::rename(m_strTemp.c_str(), m_strTarget.c_str()) == 0;
    if (!bOk)
        unlink(m_strTemp.c_str());
    m_strTemp.clear();
    return bOk;
}

void SafeFileWriter::Discard()
{
    if (m_pFile)
    {
        std::fclose(m_pFile);
        m_pFile = nullptr;
    }
    if (!m_strTemp.empty())
    {
        unlink(m_strTemp.c_str());
        m_strTemp.clear();
    }
}
