/*
 * Builds one JSON object by appending to a single string, with keys and values alike quoted and
 * escaped by AppendJsonString.
 */
#include "comm/commjson.h"

#include <cstdio>

namespace
{

void AppendJsonString(std::string& strOut, const std::string& strText)
{
    strOut += '"';
    for (const char c : strText)
    {
        // Where char is signed, UTF-8 bytes from 0x80 up are negative and would pass the test
        // below 0x20.
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\')
        {
            strOut += '\\';
            strOut += c;
        }
        else if (u < 0x20)
        {
            char szEscape[8];
            std::snprintf(szEscape, sizeof szEscape, "\\u%04x", u);
            strOut += szEscape;
        }
        else
        {
            strOut += c;
        }
    }
    strOut += '"';
}

}  // namespace

std::string JsonObjectText(std::initializer_list<std::pair<const char*, std::string>> members)
{
    std::string strOut = "{";
    bool bFirst = true;
    for (const auto& member : members)
    {
        if (!bFirst)
            strOut += ',';
        bFirst = false;
        AppendJsonString(strOut, member.first);
        strOut += ':';
        AppendJsonString(strOut, member.second);
    }
    strOut += '}';
    return strOut;
}
