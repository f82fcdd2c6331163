// Feeds arbitrary files to a material library's import, then checks what an
// imported library must satisfy: the count of dropped lines is no more than
// the lines there were, every exported line reads back as a material, and
// the selection cascade and print-set editing run over what was read
// without a crash.

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QStandardPaths>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "Tools/Materials.h"
#include "foundation/TLanguage.h"
#include "fuzz_input.h"

namespace
{
// Once: test-mode data folders under the fuzz folder, the translation table
// the texts need, and standard output (every material is traced) sent to
// /dev/null; libFuzzer reports on standard error.
void SetUpOnce()
{
    static const bool s_bDone = []
    {
        const std::string strHome = FuzzFolder() + "/home";
        std::filesystem::create_directories(strHome);
        setenv("HOME", strHome.c_str(), 1);
        QStandardPaths::setTestModeEnabled(true);
        QCoreApplication::setOrganizationName(QStringLiteral("Halvard"));
        QCoreApplication::setApplicationName(QStringLiteral("Zeno Studio"));
        // Never freed: the library's texts may be asked for until exit.
        new TLanguage(QString::fromStdString(FuzzFolder() + "/app"),
                      QString::fromStdString(FuzzFolder() + "/lang"));
        const int nNull = open("/dev/null", O_WRONLY);
        if (nNull < 0 || dup2(nNull, STDOUT_FILENO) < 0)
            std::abort();
        close(nNull);
        return true;
    }();
    (void)s_bDone;
}

size_t CountLines(const uint8_t* pData, size_t nSize)
{
    const size_t nFeeds = static_cast<size_t>(std::count(pData, pData + nSize, uint8_t('\n')));
    return nFeeds + (nSize > 0 && pData[nSize - 1] != '\n' ? 1 : 0);
}

// A few steps of every level of the cascade, with edits where the material
// is open. Bounded: a hostile material may hold thousands of print sets.
void WalkSelections(Materials& lib)
{
    constexpr size_t kMaxEach = 3;
    std::vector<int> ids;
    for (const MatEntry& entry : lib.m_MatList)
    {
        if (ids.size() == kMaxEach)
            break;
        ids.push_back(entry.material.m_nMatID);
    }
    for (int nID : ids)
    {
        lib.selectMaterial(nID);
        lib.setMatNameAndManu(QStringLiteral("Fuzzed"), QStringLiteral("Maker"), QString());
        lib.availNewSet();
        const std::vector<int> types(
            lib.m_PrinterTypes.begin(),
            lib.m_PrinterTypes.begin() + long(std::min(kMaxEach, lib.m_PrinterTypes.size())));
        for (int nType : types)
        {
            lib.selectPrinter(nType);
            const std::vector<float> nozzles = lib.m_Nozzles;
            for (size_t i = 0; i < std::min(kMaxEach, nozzles.size()); ++i)
            {
                lib.selectNozzle(nozzles[i]);
                const std::vector<float> thicks = lib.m_LayerThicks;
                for (size_t j = 0; j < std::min(kMaxEach, thicks.size()); ++j)
                {
                    lib.selectLayerThick(thicks[j]);
                    if (!lib.m_Qualities.empty())
                        lib.selectQuality(lib.m_Qualities.front());
                    lib.setParameter(15, 42.0);
                    lib.setParameter(30, 95.0);
                    if (!lib.availNewSet().isEmpty())
                        lib.copyCurSets(0);
                }
            }
        }
        lib.removeCurSets();
        lib.modifyMatID(-nID);
    }
    if (!ids.empty())
    {
        lib.addCopyMaterial(ids.front());
        lib.removeMaterial(ids.back());
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    SetUpOnce();
    WriteFuzzInput(pData, nSize, "input.fmd");
    const QString strInput = QString::fromStdString(FuzzFolder() + "/input.fmd");
    const QString strOutput = QString::fromStdString(FuzzFolder() + "/output.fmd");

    Materials lib;
    const int nDropped = lib.importMaterials(strInput, nSize > 0 && (pData[0] & 1));
    if (nDropped < 0 || size_t(nDropped) > CountLines(pData, nSize))
        std::abort();
    if (lib.m_MatList.size() + size_t(nDropped) > CountLines(pData, nSize))
        std::abort();

    // Whatever was read writes lines that read back whole.
    std::filesystem::remove(FuzzFolder() + "/output.fmd");
    if (!lib.exportMaterials(strOutput, false))
        std::abort();
    Materials again;
    if (again.importMaterials(strOutput, false) != 0)
        std::abort();
    if (again.m_MatList.size() > lib.m_MatList.size())
        std::abort();

    WalkSelections(lib);
    return 0;
}
