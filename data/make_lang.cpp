// Joins translation tables into the one file shipped beside the programs.
// The studio and the companion live in one folder and so read one
// Lang/local_<code>.json; each keeps its own table in the source tree, and
// this tool makes their union.
//
//   hv_make_lang OUTPUT.json SOURCE.json...
//
// Every source is a JSON object of text members. A key given twice in one
// source, or given by two sources with different texts, fails the build: the
// program's JSON reader would silently keep one of them, and a message
// would then show a text nobody chose. Members keep their order: the first
// source's, then what each later source adds.

#include <cjson/cJSON.h>

#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "foundation/safefile.h"

namespace
{
using JsonPtr = std::unique_ptr<cJSON, decltype(&cJSON_Delete)>;

// Far beyond any translation table; a stray huge file is not read.
constexpr std::streamoff kMaxSourceBytes = std::streamoff{16} << 20;

int Fail(const std::string& strWhere, const std::string& strWhy)
{
    std::cerr << strWhere << ": " << strWhy << std::endl;
    return 1;
}

bool ReadSource(const std::string& strPath, std::string& strText)
{
    std::ifstream input(strPath, std::ios::binary | std::ios::ate);
    if (!input)
        return false;
    const std::streamoff nSize = input.tellg();
    if (nSize < 0 || nSize > kMaxSourceBytes)
        return false;
    input.seekg(0);
    std::stringstream text;
    text << input.rdbuf();
    strText = text.str();
    return static_cast<bool>(input);
}
}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
    {
        std::cerr << "usage: hv_make_lang OUTPUT.json SOURCE.json..." << std::endl;
        return 2;
    }

    // Key -> (text, source that gave it), and the keys in output order.
    std::map<std::string, std::pair<std::string, std::string>> members;
    std::vector<std::string> order;
    for (int i = 2; i < argc; ++i)
    {
        const std::string strSource = argv[i];
        std::string strText;
        if (!ReadSource(strSource, strText))
            return Fail(strSource, "cannot be read");
        const JsonPtr root(cJSON_ParseWithLength(strText.data(), strText.size()), &cJSON_Delete);
        if (!cJSON_IsObject(root.get()))
            return Fail(strSource, "is not a JSON object");

        std::map<std::string, bool> seenHere;
        for (const cJSON* item = root->child; item; item = item->next)
        {
            const std::string strKey = item->string ? item->string : "";
            if (!cJSON_IsString(item))
                return Fail(strSource, "\"" + strKey + "\" is not a text");
            if (!seenHere.emplace(strKey, true).second)
                return Fail(strSource, "\"" + strKey + "\" is given twice");
            const std::string strValue = item->valuestring;
            const auto found = members.find(strKey);
            if (found == members.end())
            {
                members.emplace(strKey, std::make_pair(strValue, strSource));
                order.push_back(strKey);
            }
            else if (found->second.first != strValue)
            {
                return Fail(strSource,
                            "\"" + strKey + "\" differs from its text in " + found->second.second);
            }
        }
    }

    const JsonPtr output(cJSON_CreateObject(), &cJSON_Delete);
    for (const std::string& strKey : order)
    {
        if (!cJSON_AddStringToObject(output.get(), strKey.c_str(),
                                     members.at(strKey).first.c_str()))
            return Fail(argv[1], "cannot be made");
    }
    char* szOutput = cJSON_Print(output.get());
    if (!szOutput)
        return Fail(argv[1], "cannot be made");
    std::string strOutput = szOutput;
    cJSON_free(szOutput);
    strOutput += '\n';

    SafeFileWriter writer{std::string(argv[1])};
    if (!writer.Write(strOutput) || !writer.Commit())
        return Fail(argv[1], "cannot be written");
    return 0;
}
