#pragma once

// Files are named by wide-character paths throughout the system. On Linux a
// wide path is UTF-16 text (std::u16string) that becomes UTF-8 when the file
// is opened; 16-bit characters inside binary records are char16_t as well.

#include <cstdint>
#include <cstdio>
#include <string>

std::string WidePathToUtf8(const std::u16string& strPath);
std::u16string Utf8ToWidePath(const std::string& strPath);

// fopen by wide path. The modes are the C library's; a "t" (text mode) is
// accepted and means nothing here, line ends are left to the reader.
FILE* OpenByWidePath(const std::u16string& strPath, const char* szMode);

// Opens an outside file for binary reading only when it is a regular file.
// A folder, FIFO, socket or device gives null as a missing file does: its
// length means nothing (a folder reports a huge one) and reading it may never
// end (/dev/zero) or wait for a writer (a FIFO), so no reader may take it for
// a file. The check is made on the opened file, which nobody can swap in
// between, and the open itself never waits. pSize, when given, receives the
// file's size at the open.
FILE* OpenRegularFileForRead(const std::string& strPathUtf8, int64_t* pSize = nullptr);
FILE* OpenRegularFileForRead(const std::u16string& strPath, int64_t* pSize = nullptr);
// The same as a descriptor opened O_RDONLY | O_CLOEXEC (for readers that hand
// it to another library); -1 when the path is not a regular file.
int OpenRegularFileDescriptor(const std::string& strPathUtf8, int64_t* pSize = nullptr);
