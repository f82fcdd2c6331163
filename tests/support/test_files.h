#pragma once

#include <string>
#include <vector>

// A fresh folder under the system's temporary folder, removed with all its
// content when the object goes.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return m_strPath; }
    // Path of an entry inside the folder.
    std::string File(const std::string& strName) const;

private:
    std::string m_strPath;
};

// Path of a fixture under tests/data/.
std::string TestDataPath(const std::string& strRelative);

// Whole content of a file, or empty when it cannot be read.
std::string ReadWholeFile(const std::string& strPath);
// Writes bytes to a file, replacing it; false on failure.
bool WriteWholeFile(const std::string& strPath, const std::string& strBytes);

// Paths named strName that a file reader must refuse as it refuses a missing
// file: a folder, a FIFO (an open that waited for a writer would hang the
// test), the endless device /dev/zero and a path where nothing is. The folder
// and the FIFO are made inside dir.
struct NotAFilePath
{
    std::string strKind;  // "folder", "FIFO", "/dev/zero", "missing file"
    std::string strPath;
};
std::vector<NotAFilePath> NotAFilePaths(const TempDir& dir, const std::string& strName);
