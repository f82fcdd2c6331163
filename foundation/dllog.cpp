#include "foundation/dllog.h"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#include "foundation/assertreport.h"

namespace
{
// The library's own reports name this source and fixed lines, the same in
// every build, so that the texts users and scripts know stay as they are.
constexpr const char* kReportSource = "Tools\\dllog.cpp";
constexpr int kLineLevelName = 159;
constexpr int kLineMallocBuffer = 167;
constexpr int kLineStrFormat = 181;
constexpr int kLineCreatePath = 211;
constexpr int kLineLogMode = 280;
constexpr int kLineStop = 308;
constexpr int kLineFormat = 341;

constexpr const char* kInternalReport =
    "LEVEL:error     FILE:%s     FUNC:%s     LINE:%d     DESCRIPTION:%s";
constexpr const char* kConsoleRecord =
    "LEVEL:%-10sFILE:%s   FUNC:%s     LINE:%d     DESCRIPTION:%s\n";
constexpr const char* kConsoleRecordLong = "LEVEL:%s\nFILE:%s\nFUNC:%s\nLINE:%d\nDESCRIPTION:%s\n";
constexpr const char* kFileRecord = "LEVEL:%-10sLINE:%-10dFILE:%s   FUNC:%s   DESCRIPTION:%s\n";

// Most messages fit in the first buffer; a longer one is formatted again.
constexpr int kFirstBufferSize = 1024;

constexpr int kLevelNull = 4;  // this level and above beep on the console
constexpr int kLevelSysError = 6;

std::atomic<int> g_nConsoleEnable{1};
std::atomic<int> g_nFileEnable{1};
std::atomic<int> g_nConsoleLevel{1};
std::atomic<int> g_nFileLevel{3};
std::atomic<int> g_nAbortLevel{3};
std::atomic<int> g_nAbortEnable{0};
std::atomic<int> g_nConsoleMode{3};
std::atomic<int> g_nOption{0};

// The text settings are copies, set and read under a lock. Never destroyed:
// a detached worker may still write a record while the process ends.
struct TextSettings
{
    std::mutex mutex;
    std::string strDir = "./dllog/";
    std::string strPrefix = "dllog";
};

TextSettings& Texts()
{
    static TextSettings* const s_pTexts = new TextSettings;
    return *s_pTexts;
}

const char* OrEmpty(const char* sz)
{
    return sz ? sz : "";
}

void ReportInternal(const char* szFunction, int nLine, const char* szDescription)
{
    std::printf(kInternalReport, kReportSource, szFunction, nLine, szDescription);
}

char* MallocBuffer(size_t nBytes)
{
    char* p = static_cast<char*>(std::malloc(nBytes));
    if (!p)
        ReportInternal("_mallocBuffer", kLineMallocBuffer, "malloc fail\n");
    return p;
}

// Formats into a new buffer, which the caller frees; null when no memory was
// left. A message that does not fit the first buffer is noted by pfnNote and
// formatted again into one of its exact size.
__attribute__((format(printf, 2, 0))) char* FormatAlloc(void (*pfnNote)(), const char* szFormat,
                                                        va_list args)
{
    va_list again;
    va_copy(again, args);
    char* p = MallocBuffer(kFirstBufferSize);
    if (p)
    {
        const int nNeeded = std::vsnprintf(p, kFirstBufferSize, szFormat, args);
        if (nNeeded < 0)
        {
            p[0] = '\0';  // a format the C library cannot render gives no text
        }
        else if (nNeeded >= kFirstBufferSize)
        {
            pfnNote();
            std::free(p);
            p = MallocBuffer(static_cast<size_t>(nNeeded) + 1);
            if (p)
                std::vsnprintf(p, static_cast<size_t>(nNeeded) + 1, szFormat, again);
        }
    }
    va_end(again);
    return p;
}

void NoteLogFormat()
{
    std::printf("re malloc Func:%s Line:%d\n", "DLlogFormat", kLineFormat);
}

void NoteStrFormat()
{
    ReportInternal("_mallocStrFormat", kLineStrFormat, "re malloc");
}

const char* LevelName(int nLevel)
{
    static const char* const s_names[] = {"debug", "info",     "warning", "null",
                                          "error", "syserror", "fatal"};
    if (nLevel >= 1 && nLevel <= 7)
        return s_names[nLevel - 1];
    ReportInternal("_getLogLevelStr", kLineLevelName, "undifined log_level");
    return "unknown";
}

// strerror_r comes in two forms; both give a text here.
[[maybe_unused]] const char* ErrorTextOf(int nResult, const char* szBuffer)
{
    return nResult == 0 ? szBuffer : "Unknown error";
}
[[maybe_unused]] const char* ErrorTextOf(const char* szText, const char*)
{
    return szText;
}

struct ErrorText
{
    explicit ErrorText(int nError)
        : szText(ErrorTextOf(strerror_r(nError, buffer, sizeof buffer), buffer))
    {
    }
    char buffer[256] = {};
    const char* szText;
};

void PrintConsoleRecord(const char* szLevel, int nLine, const char* szFunction, const char* szFile,
                        const char* szMessage)
{
    std::printf(g_nOption ? kConsoleRecordLong : kConsoleRecord, szLevel, szFile, szFunction, nLine,
                szMessage);
}

void WriteConsole(int nLevel, const char* szLevel, int nLine, const char* szFunction,
                  const char* szFile, const char* szMessage)
{
    const int nMode = g_nConsoleMode;
    if (nLevel >= kLevelNull)
        std::fputs("\a\a\a\a\a\a", stdout);
    // Mode 2 shows the mild levels as bare messages and the severe ones in
    // full; modes 1 and 3 treat every level alike.
    const bool bFull = nMode == 3 || (nMode == 2 && nLevel >= kLevelNull);
    if (nMode < 1 || nMode > 3)
        ReportInternal("_checkLogMode", kLineLogMode, "unkown log mode");
    else if (bFull)
        PrintConsoleRecord(szLevel, nLine, szFunction, szFile, szMessage);
    else
        std::printf("%s\n", szMessage);
    std::fflush(stdout);
}

// The folder is made one level deep, like mkdir, when it is missing.
void CreateFolder(const std::string& strDir)
{
    struct stat info;
    if (stat(strDir.c_str(), &info) == 0)
        return;
    if (mkdir(strDir.c_str(), 0777) == 0)
        return;
    const int nError = errno;
    ReportInternal("_createFilePath", kLineCreatePath, "");
    std::printf("dir:%s create dir fail errno:%d errordesc:%s \n", strDir.c_str(), nError,
                ErrorText(nError).szText);
}

void WriteFile(const char* szLevel, int nLine, const char* szFunction, const char* szFile,
               const char* szMessage)
{
    std::string strDir;
    std::string strPrefix;
    {
        TextSettings& texts = Texts();
        std::lock_guard<std::mutex> lock(texts.mutex);
        strDir = texts.strDir;
        strPrefix = texts.strPrefix;
    }
    CreateFolder(strDir);

    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char szDate[40];
    std::snprintf(szDate, sizeof szDate, "%d-%d-%d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday);
    // The name starts with "./": the folder is taken from the working folder.
    // An absolute folder must stay absolute, so it gets no such start.
    const std::string strName =
        (strDir.empty() || strDir[0] != '/' ? "./" : "") + strDir + strPrefix + szDate + ".dllog";
    FILE* pFile = std::fopen(strName.c_str(), "a");
    if (!pFile)
        return;  // the record is dropped; the console has it
    std::fprintf(pFile, kFileRecord, szLevel, nLine, szFile, szFunction, szMessage);
    std::fclose(pFile);
}
}  // namespace

extern "C" void dl_log(int level, int line, const char* function, const char* file,
                       const char* format, ...)
{
    // Taken first: the work below may change it.
    const int nError = errno;
    va_list args;
    va_start(args, format);
    char* szFormatted = FormatAlloc(NoteLogFormat, OrEmpty(format), args);
    va_end(args);
    const char* szMessage = OrEmpty(szFormatted);
    const char* szLevel = LevelName(level);
    const char* szFunction = OrEmpty(function);
    const char* szFile = OrEmpty(file);

    // A syserror record carries the C library's error, on the console and,
    // when the console had it, in the file as well.
    const char* szFileMessage = szMessage;
    char* szExtended = nullptr;
    if (g_nConsoleEnable && level >= g_nConsoleLevel)
    {
        const char* szConsoleMessage = szMessage;
        if (level == kLevelSysError)
        {
            szExtended = _mallocStrFormat("%s   system errno:%d system error description:%s",
                                          szMessage, nError, ErrorText(nError).szText);
            if (szExtended)
                szConsoleMessage = szFileMessage = szExtended;
        }
        WriteConsole(level, szLevel, line, szFunction, szFile, szConsoleMessage);
    }
    if (g_nFileEnable && level >= g_nFileLevel)
        WriteFile(szLevel, line, szFunction, szFile, szFileMessage);
    std::free(szExtended);
    std::free(szFormatted);

    if (g_nConsoleMode == 3 && level > g_nAbortLevel && g_nAbortEnable)
        HV_ASSERT_AT(0, kReportSource, kLineStop);
}

extern "C" char* _mallocStrFormat(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    char* p = FormatAlloc(NoteStrFormat, OrEmpty(format), args);
    va_end(args);
    return p;
}

extern "C" void dl_set_console_enable(int enable)
{
    g_nConsoleEnable = enable;
}

extern "C" void dl_set_file_enable(int enable)
{
    g_nFileEnable = enable;
}

extern "C" void dl_set_console_level(int level)
{
    g_nConsoleLevel = level;
}

extern "C" void dl_set_file_level(int level)
{
    g_nFileLevel = level;
}

extern "C" void dl_set_abort_level(int level)
{
    g_nAbortLevel = level;
}

extern "C" void dl_set_abort_enable(int enable)
{
    g_nAbortEnable = enable;
}

extern "C" void dl_set_console_mode(int mode)
{
    g_nConsoleMode = mode;
}

extern "C" void dl_set_option(int option)
{
    g_nOption = option;
}

extern "C" void dl_set_dir(const char* dir)
{
    if (!dir)
        return;
    TextSettings& texts = Texts();
    std::lock_guard<std::mutex> lock(texts.mutex);
    texts.strDir = dir;
}

extern "C" void dl_set_file_prefix(const char* prefix)
{
    if (!prefix)
        return;
    TextSettings& texts = Texts();
    std::lock_guard<std::mutex> lock(texts.mutex);
    texts.strPrefix = prefix;
}
