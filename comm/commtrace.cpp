/*
 * Formats a trace line on the stack, or on the heap when it is too long, and passes it to the
 * installed sink or else PrintLine.
 */
#include "comm/commtrace.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <string>

namespace
{

void PrintLine(const char* szLine)
{
    // One write per line, so that lines of several threads do not interleave.
    std::string strLine(szLine);
    strLine += '\n';
    std::fwrite(strLine.data(), 1, strLine.size(), stdout);
}

std::atomic<CommTraceSink> g_sink{nullptr};

}  // namespace

CommTraceSink SetCommTraceSink(CommTraceSink sink)
{
    return g_sink.exchange(sink);
}

void CommTrace(const char* szFormat, ...)
{
    char szFixed[512];
    va_list args;
    va_start(args, szFormat);
    va_list copy;
    // The first vsnprintf uses up args, so the second pass needs its own copy.
    va_copy(copy, args);
    const int nLen = std::vsnprintf(szFixed, sizeof szFixed, szFormat, args);
    va_end(args);
    std::string strLong;
    const char* szLine = szFixed;
    // nLen leaves out the terminator: 511 characters fit, 512 take the second pass.
    if (nLen >= static_cast<int>(sizeof szFixed))
    {
        strLong.resize(static_cast<size_t>(nLen) + 1);
        std::vsnprintf(strLong.data(), strLong.size(), szFormat, copy);
        szLine = strLong.c_str();
    }
    va_end(copy);
    if (nLen < 0)
        return;
    const CommTraceSink sink = g_sink.load();
    (sink ? sink : PrintLine)(szLine);
}
