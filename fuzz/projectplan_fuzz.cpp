// Feeds arbitrary bytes to the project plan reader on a folder of small
// valid files (configurations, ZMF and STL meshes, a task, a cut mesh, a
// link, a FIFO and a sub-folder). A plan that is accepted names only plain, regular
// files of the folder, each once, and is then read whole.

#include <sys/stat.h>
#include <unistd.h>

#include <QFileInfo>
#include <set>

#include "document/ProjectFile.h"
#include "fuzz/fuzz_input.h"
#include "geometry/cmesh.h"

namespace
{
const char kConfig[] = R"({"1": {"root": {"Desc": "Printer", "Type": "0", "Ver": "205"},
 "SubItems": [{"t": {"Desc": "Slice Thick", "Type": "3", "float": ["0.2"]}}]}})";

CMesh Tetrahedron()
{
    CMesh mesh;
    const double facets[4][9] = {{0, 0, 0, 0, 1, 0, 1, 0, 0},
                                 {0, 0, 0, 1, 0, 0, 0, 0, 1},
                                 {0, 0, 0, 0, 0, 1, 0, 1, 0},
                                 {1, 0, 0, 0, 1, 0, 0, 0, 1}};
    for (const double* p : facets)
        mesh.AddFacet(p);
    mesh.FinishBuild();
    return mesh;
}

void WriteText(const std::string& strPath, const char* szText)
{
    FILE* file = std::fopen(strPath.c_str(), "wb");
    if (!file || std::fputs(szText, file) < 0)
        std::abort();
    std::fclose(file);
}

const std::string& ProjectFolder()
{
    static const std::string& strFolder = *[]
    {
        auto* pFolder = new std::string(FuzzFolder() + "/project");
        const std::string& d = *pFolder;
        if (mkdir(d.c_str(), 0700) != 0 || mkdir((d + "/sub").c_str(), 0700) != 0)
            std::abort();
        for (const char* szName : {"p.cfg", "p_1001.cfg", "p_1001_sub1.cfg", "p_1002.cfg"})
            WriteText(d + "/" + szName, kConfig);
        CMesh mesh = Tetrahedron();
        for (const char* szName : {"m.zmf", "m_1.zmf", "Sub0_s.zmf"})
            if (mesh.SaveCsm(Utf8ToWidePath(d + "/" + szName), "", true) != kCsmOk)
                std::abort();
        if (mesh.SaveBinaryStl(Utf8ToWidePath(d + "/s.stl")) < 0)
            std::abort();
        // The folder's files are what a good project holds.
        CParamTree tree;
        if (tree.ReadFile(d + "/p.cfg") <= 0)
            std::abort();
        WriteText(d + "/t.tsk", "not a task");
        WriteText(d + "/cut.zmf", "CSM5.0");
        if (symlink((d + "/m.zmf").c_str(), (d + "/link.zmf").c_str()) != 0 ||
            mkfifo((d + "/fifo.zmf").c_str(), 0600) != 0)
            std::abort();
        return pFolder;
    }();
    return strFolder;
}
}  // namespace

// Qt 5.15's JSON parser loses the value of a key repeated in an object; the
// leak is Qt's, of a few bytes per repeated key, and would stop every run.
// Qt is built without frame pointers: only the slow unwinder reaches the
// parser's frame, so that the suppression matches just that leak.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:QJsonDocument::fromJson\n";
}

extern "C" const char* __lsan_default_options()
{
    return "print_suppressions=0";
}

extern "C" const char* __asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    QuietFuzzRun();
    ProjectFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    const QString strFolder = QString::fromStdString(ProjectFolder());
    const QByteArray bytes(reinterpret_cast<const char*>(pData), static_cast<int>(nSize));
    ProjectPlan plan;
    QString strBad;
    if (ReadProjectPlan(bytes, strFolder, plan, strBad) != kProjectOk)
    {
        if (!plan.entities.empty() || !plan.generalConfig.isEmpty())
            std::abort();
        return 0;
    }
    // Every accepted name is plain, a regular file of the folder and named
    // once.
    std::vector<QString> names = {plan.generalConfig};
    for (const ProjectEntity& entity : plan.entities)
    {
        names.push_back(entity.meshFile);
        names.push_back(entity.configFile);
        for (const ProjectSubConfig& sub : entity.subConfigs)
        {
            names.push_back(sub.file);
            if (!(std::fabs(sub.z0) <= kMaxProjectHeight && std::fabs(sub.z1) <= kMaxProjectHeight))
                std::abort();
        }
        for (const ProjectSubModel& sub : entity.subModels)
            names.push_back(sub.file);
    }
    std::set<QString> seen;
    for (const QString& strName : names)
    {
        const QFileInfo info(strFolder + "/" + strName);
        if (!IsPlainFileName(strName) || info.isSymLink() || !info.isFile() ||
            !seen.insert(strName).second)
            std::abort();
    }
    // The whole read of an accepted plan ends with a code, never a hang.
    const std::u16string strPrj = WriteFuzzInput(pData, nSize, "project/in.prj");
    LoadedProject project;
    const int nRet =
        ReadWholeProject(QString::fromStdU16String(strPrj), 1.0, nullptr, nullptr, project, strBad);
    if (nRet != kProjectOk && nRet != kProjectDamaged)
        std::abort();
    return 0;
}
