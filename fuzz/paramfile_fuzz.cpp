// Feeds arbitrary bytes to the ".conf" reader, then checks what a read tree
// must satisfy: writing it and reading that back writes the same text again,
// the set operations and merges keep sound sets sound, and nothing crashes.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/assertreport.h"
#include "foundation/paramtree.h"
#include "fuzz/fuzz_input.h"

namespace
{
// The input is handed to ReadFile through an in-memory file.
int g_nInputFd = -1;
std::string g_strInputPath;
std::string g_strOutputPath;

std::string FileText(const std::string& strPath)
{
    std::string strText;
    if (FILE* pFile = std::fopen(strPath.c_str(), "rb"))
    {
        char buffer[4096];
        size_t nRead = 0;
        while ((nRead = std::fread(buffer, 1, sizeof(buffer), pFile)) > 0)
            strText.append(buffer, nRead);
        std::fclose(pFile);
    }
    return strText;
}

std::string WrittenText(const ParamTree& tree)
{
    if (tree.WriteFile(g_strOutputPath) != 0)
        std::abort();
    return FileText(g_strOutputPath);
}

std::vector<bool> SoundSets(ParamTree& tree)
{
    std::vector<bool> sound;
    tree.ForEachItem(
        nullptr, [&](ParamItem& item) { sound.push_back(item.IsSet() && item.IsSetIntegrity()); });
    return sound;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The reader's messages and reports are expected on hostile input.
    SilenceStandardOutput();
    IgnoreAssertReports();
    g_nInputFd = memfd_create("paramfile", 0);
    if (g_nInputFd < 0)
        std::abort();
    g_strInputPath = "/proc/self/fd/" + std::to_string(g_nInputFd);
    char szDir[] = "/tmp/fuzz-paramfile-XXXXXX";
    if (!mkdtemp(szDir))
        std::abort();
    g_strOutputPath = std::string(szDir) + "/out.conf";
    std::atexit(
        []
        {
            std::remove(g_strOutputPath.c_str());
            rmdir(g_strOutputPath.substr(0, g_strOutputPath.rfind('/')).c_str());
        });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    if (ftruncate(g_nInputFd, 0) != 0 ||
        pwrite(g_nInputFd, pData, nSize, 0) != static_cast<ssize_t>(nSize))
        std::abort();

    ParamTree tree;
    if (tree.ReadFile(g_strInputPath) < 0)
        return 0;

    const std::string strFirst = WrittenText(tree);
    ParamTree reread;
    if (reread.ReadFile(g_strOutputPath) < 0 || WrittenText(reread) != strFirst)
        std::abort();

    // Every getter and the set edits, on every item.
    std::vector<ParamItem*> items;
    tree.BuildItemVec(items, nullptr);
    for (ParamItem* pItem : items)
    {
        int32_t nValue = 0;
        double dValue = 0;
        std::string strValue;
        pItem->GetInt(nValue);
        pItem->GetDouble(dValue);
        pItem->GetStr(strValue);
        tree.GetIntValue(pItem->Desc, 0);
        if (pItem->IsSet() && pItem->IsSetIntegrity())
        {
            if (!pItem->CopySetEntry(0, "copy") || !pItem->IsSetIntegrity())
                std::abort();
            pItem->RemoveSetEntry(1);
            if (!pItem->IsSetIntegrity())
                std::abort();
        }
    }

    // Merging the file's sets into the edited tree keeps sound sets sound.
    const std::vector<bool> before = SoundSets(tree);
    tree.MergeItems(reread);
    const std::vector<bool> after = SoundSets(tree);
    for (size_t i = 0; i < before.size(); ++i)
    {
        if (before[i] && !after[i])
            std::abort();
    }
    tree.MergeValues(reread, true, true);
    ParamTree copy;
    reread.CopySections(-1, copy);
    return 0;
}
