#pragma once

#include <string>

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
