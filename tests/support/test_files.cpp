/*
 * Gives tests scratch folders, fixture paths and whole-file input and output. NotAFilePaths builds
 * its folder and FIFO through TempDir::File, so the TempDir must outlive any use of those paths.
 */
#include "tests/support/test_files.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

TempDir::TempDir()
{
    // mkdtemp replaces the XXXXXX in place, so it needs a writable buffer.
    std::string strTemplate = (std::filesystem::temp_directory_path() / "hv-test-XXXXXX").string();
    if (const char* szDir = mkdtemp(strTemplate.data()))
        m_strPath = szDir;
}

TempDir::~TempDir()
{
    if (m_strPath.empty())
        return;
    // With an error_code, a failed removal is not thrown out of the destructor, which would end
    // the process.
    std::error_code error;
    std::filesystem::remove_all(m_strPath, error);
}

std::string TempDir::File(const std::string& strName) const
{
    return m_strPath + "/" + strName;
}

std::string TestDataPath(const std::string& strRelative)
{
    // The environment variable wins over the compiled-in folder: "/d" and "a.txt" give "/d/a.txt".
    const char* szRoot = std::getenv("HV_TEST_DATA");
    return std::string(szRoot ? szRoot : HV_TEST_DATA_DIR) + "/" + strRelative;
}

std::string ReadWholeFile(const std::string& strPath)
{
    std::ifstream in(strPath, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

bool WriteWholeFile(const std::string& strPath, const std::string& strBytes)
{
    std::ofstream out(strPath, std::ios::binary | std::ios::trunc);
    out.write(strBytes.data(), static_cast<std::streamsize>(strBytes.size()));
    // Closing flushes the buffer, so a late write error still shows in the returned state.
    out.close();
    return static_cast<bool>(out);
}

std::vector<NotAFilePath> NotAFilePaths(const TempDir& dir, const std::string& strName)
{
    const std::string strFolder = dir.File("folder");
    const std::string strFifo = dir.File("fifo");
    std::error_code error;
    std::filesystem::create_directories(strFolder + "/" + strName, error);
    std::filesystem::create_directories(strFifo, error);
    const std::string strFifoPath = strFifo + "/" + strName;
    // EEXIST lets a second call with the same dir and name succeed; other failures give an empty
    // list.
    if (mkfifo(strFifoPath.c_str(), 0600) != 0 && errno != EEXIST)
        return {};
    return {{"folder", strFolder + "/" + strName},
            {"FIFO", strFifoPath},
            {"/dev/zero", "/dev/zero"},
            {"missing file", dir.File("missing/" + strName)}};
}
