#pragma once

// Files are named by wide-character paths throughout the system. On Linux a
// wide path is UTF-16 text (std::u16string) that becomes UTF-8 when the file
// is opened; 16-bit characters inside binary records are char16_t as well.

#include <cstdio>
#include <string>

std::string WidePathToUtf8(const std::u16string& strPath);
std::u16string Utf8ToWidePath(const std::string& strPath);

// fopen by wide path. The modes are the C library's; a "t" (text mode) is
// accepted and means nothing here, line ends are left to the reader.
FILE* OpenByWidePath(const std::u16string& strPath, const char* szMode);

// Opens a file for binary reading only when it is a regular file: a folder,
// FIFO, socket or device gives null, as a missing file does, so that a reader
// neither waits on a FIFO without a writer nor reads endless bytes from a
// device nor takes a folder's size for a length. The open itself does not
// block, and the file's kind is checked on the open file.
FILE* OpenRegularFileForRead(const std::string& strPathUtf8);
FILE* OpenRegularFileForRead(const std::u16string& strPath);
