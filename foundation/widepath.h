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
