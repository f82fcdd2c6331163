/*
 * Turns point lists into paths, layers and tasks in memory, then runs a CPrintJob on them and
 * hands back its G-code as text. A PathRecipe goes through MakePath into MakeJobLayer, and the
 * caller puts the layer into a task such as the one from MakeJobTask. CreateJobGCode and PathGCode
 * write through a temporary file that lives just as long as the call. Paths and layers are raw
 * pointers from new, so a caller must pass what it gets to an owner.
 */
#include "tests/PathPlan/job_fixtures.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "foundation/widepath.h"
#include "tests/PathPlan/task_fixtures.h"

PrinterInfo TestPrinter()
{
    PrinterInfo p{};
    p.nPrinterType = 10110;
    std::strcpy(p.szSerialNumber, "123456");
    p.nNozzleCount = 1;
    p.dXMin = 0.0;
    p.dXMax = 250.0;
    p.dYMin = 0.0;
    p.dYMax = 250.0;
    p.dZMax = 200.0;
    for (double& s : p.dStepsPerMM)
        s = 100.0;
    p.nMotionClock = 20000000;
    p.dNozzleHeight = 200.0;
    p.dLevelReference = -200.0;  // z reference 0: G-code heights are layer heights
    p.dNozzleDiameter = 0.4;
    p.nMaterialID[0] = 66024;
    p.nMaterialID[1] = 66024;
    p.dMatAmount1 = 1.0;
    p.dMatAmount2 = 1.0;
    return p;
}

PrinterInfo PrinterFitting(const CPrintTask& task)
{
    const TaskInfo& info = task.m_TaskInfo;
    PrinterInfo p{};
    p.nPrinterType = info.PrinterModels.empty() ? 10110 : info.PrinterModels.front();
    // Without a serial number in the task the field stays as p{} set it; front() on the empty list
    // would be undefined.
    if (!info.SerialNumbers.empty())
        std::snprintf(p.szSerialNumber, sizeof p.szSerialNumber, "%d", info.SerialNumbers.front());
    p.nNozzleCount = (info.nTaskFlags & kTaskFlagMultiExtruder) ? 2 : 1;
    p.dXMax = 250.0;
    p.dYMax = 250.0;
    p.dZMax = 250.0;
    for (double& s : p.dStepsPerMM)
        s = 100.0;
    p.nMotionClock = 20000000;
    p.dNozzleHeight = 250.0;
    p.dNozzleDiameter = info.fNozzleDiameter;
    // Stops at the shorter of the two lists, so a task with one material leaves the second ID as
    // initialised.
    for (size_t i = 0; i < 2 && i < info.Mats.size(); ++i)
        p.nMaterialID[i] = info.Mats[i].nMaterialID;
    p.dMatAmount1 = 1e6;
    p.dMatAmount2 = 1e6;
    // Each step along a row adds 0.1 and each further row takes off 0.05: entry 5 is 0.2 - 0.05 =
    // 0.15, entry 6 is -0.1. As the two slopes differ, swapping rows and columns changes the
    // heights.
    for (int i = 0; i < 9; ++i)
        p.dLevelGrid[i] = 0.1 * (i % 3) - 0.05 * (i / 3);
    return p;
}

CScanPath* MakePath(const PathRecipe& recipe)
{
    auto* path = new CScanPath;
    path->m_nPathID = recipe.nPathID;
    path->m_nPathFlag = recipe.nPathFlag;
    // The path's height is that of its first point; an empty recipe gets 0 because front() needs
    // an element.
    path->m_fZ = recipe.points.empty() ? 0.0f : recipe.points.front().z();
    path->m_fSpeed = recipe.fSpeed;
    path->m_fAcc = 1000.0f;
    path->m_nMaterial = recipe.nMaterial;
    path->m_nExtruder = recipe.nExtruder;
    path->m_nTemperature = recipe.nTemperature;
    path->m_vecList = recipe.points;
    return path;
}

CScanLayer* MakeJobLayer(float z, int nLayerNumber, int nExtruder,
                         const std::vector<PathRecipe>& paths)
{
    auto* layer = new CScanLayer;
    layer->m_fZ = z;
    layer->SetLayerNumber(nLayerNumber);
    layer->m_nExtruder = nExtruder;
    // The layer's material follows its extruder, while each path keeps the material and extruder
    // of its own recipe.
    layer->m_nMaterial = nExtruder;
    layer->m_fPrintTime = 10.0f;
    for (const PathRecipe& recipe : paths)
        layer->m_PathList.push_back(MakePath(recipe));
    return layer;
}

std::vector<ScanPoint> LinePoints(float x0, float y, float z, float dx, int nPoints, float a)
{
    std::vector<ScanPoint> points;
    // The first point only marks the start and extrudes nothing, so 5 points with a = 0.1 extrude
    // 0.4 in all.
    for (int i = 0; i < nPoints; ++i)
        points.push_back(ScanPoint{x0 + dx * float(i), y, z, i == 0 ? 0.0f : a, 0.0f, 0});
    return points;
}

std::vector<ScanPoint> SquarePoints(float x0, float y0, float z, float s, float a)
{
    // The fifth point repeats the first to close the square, which gives four extruding sides and
    // a total of 4 * a.
    return {ScanPoint{x0, y0, z, 0.0f, 0.0f, 0}, ScanPoint{x0 + s, y0, z, a, 0.0f, 0},
            ScanPoint{x0 + s, y0 + s, z, a, 0.0f, 0}, ScanPoint{x0, y0 + s, z, a, 0.0f, 0},
            ScanPoint{x0, y0, z, a, 0.0f, 0}};
}

void AddExtrudingPoint(PathRecipe& path, float x, float y, float z)
{
    constexpr float kExtrusionPerMm = 0.033f;
    float a = 0.0f;
    // A first point has no segment before it and extrudes nothing. A move from (0, 0) to (3, 4) is
    // 5 long and gets 0.165; a change in z does not count.
    if (!path.points.empty())
    {
        const ScanPoint& p = path.points.back();
        a = std::hypot(x - p.x(), y - p.y()) * kExtrusionPerMm;
    }
    path.points.push_back(ScanPoint{x, y, z, a, 0.0f, 0});
}

CScanLayer* PartLayer(float cx, float cy, float fRadius, int nLayer, int nPoints)
{
    constexpr double kPi = 3.14159265358979323846;
    constexpr float kLayerHeight = 0.2f;
    const float z = kLayerHeight * float(nLayer);
    std::vector<PathRecipe> paths;
    // Three fifths of the points go to the loops and the rest to the infill. With nPoints = 100
    // each loop has 20 segments, hence 21 points, and the infill has 20 lines of two points, 103
    // points in all. Below 5 the loop count would be 0 and the angle would divide by it.
    const int nLoopPoints = nPoints / 5;
    for (int nLoop = 0; nLoop < 3; ++nLoop)
    {
        PathRecipe path;
        path.nPathID = nLoop == 0 ? 1 : 2;
        path.fSpeed = 30.0f;
        const float r = fRadius - 0.45f * float(nLoop);
        for (int i = 0; i <= nLoopPoints; ++i)
        {
            // Adding the layer number in radians moves the start of the loop from layer to layer.
            // The wave depends on the angle itself, so the outline stays the same. The last i is a
            // full turn on and closes the loop.
            const double angle = 2 * kPi * i / nLoopPoints + nLayer;
            const double rr = r * (1 + 0.03 * std::sin(7 * angle));
            AddExtrudingPoint(path, cx + float(rr * std::cos(angle)),
                              cy + float(rr * std::sin(angle)), z);
        }
        paths.push_back(std::move(path));
    }
    PathRecipe infill;
    infill.nPathID = 3;
    infill.fSpeed = 60.0f;
    const int nLines = (nPoints - 3 * nLoopPoints) / 2;
    const float fHalf = fRadius - 1.5f;
    const bool bAcross = nLayer % 2 == 0;
    for (int i = 0; i < nLines; ++i)
    {
        const float u = -fHalf + 2 * fHalf * float(i) / float(nLines);
        // Half the length of the chord that a circle of radius fHalf has at u: with fHalf = 10 and
        // u = 6 it is 8. The max keeps a rounding error at the rim from giving the root of a
        // negative number.
        const float w = fHalf * std::sqrt(std::max(0.0f, 1 - (u / fHalf) * (u / fHalf)));
        // The sign alternates so that each line begins on the side where the last one ended, which
        // keeps the connectors short.
        const float a0 = i % 2 == 0 ? -w : w;
        AddExtrudingPoint(infill, bAcross ? cx + u : cx + a0, bAcross ? cy + a0 : cy + u, z);
        AddExtrudingPoint(infill, bAcross ? cx + u : cx - a0, bAcross ? cy - a0 : cy + u, z);
    }
    paths.push_back(std::move(infill));
    CScanLayer* layer = MakeJobLayer(z, nLayer, 0, paths);
    // Replaces the 10 seconds that MakeJobLayer sets.
    layer->m_fPrintTime = 30.0f;
    return layer;
}

std::unique_ptr<CPrintTask> MakeJobTask(int nTaskFlags)
{
    // The task tests' header, without their layers, scripts, nozzle offset
    // and shrink, which would move every point of a job.
    auto task = MakeTask({0, 0, 0, 0});
    task->m_ScanModel.m_StartScript.clear();
    task->m_ScanModel.m_EndScript.clear();
    TaskInfo& info = task->m_TaskInfo;
    info.nReserved2 = 0;
    info.nTaskFlags = nTaskFlags;
    // MakeTask gives 1 for an empty shape. This sets the header's count only; the layer list stays
    // empty until the caller fills it.
    info.nLayerCount = 2;
    info.fPrintTime = 0.0f;
    info.Mats[0].nPlatformTemp = 60;
    info.Mats[0].fShrinkX = 0.0f;
    info.MatUsage = {5.0f};
    info.NozzleOffset = {NozzleOffsetRecord()};
    PrintParams& params = task->m_PrintParams;
    params.fE1Temp = 210.0f;
    params.fE2Temp = 0.0f;
    params.fPlatformTemp = 60.0f;
    params.fPlatformTempFirstLayers = 10.0f;
    params.fRaftTempTune = 5.0f;
    params.fRaftThick = 0.3f;
    params.fRaftWidth = 1.0f;
    const int32_t spacing[4] = {8, 8, 2, 2};
    const float speeds[4] = {15.0f, 22.5f, 30.0f, 30.0f};
    for (int i = 0; i < 4; ++i)
    {
        params.nRaftLineCount[i] = spacing[i];
        params.fRaftSpeed[i] = speeds[i];
    }
    return task;
}

void AddSecondMaterial(CPrintTask& task)
{
    TaskInfo& info = task.m_TaskInfo;
    // The three lists run in parallel, so each must grow by one. Mats must already hold a record
    // to copy. The task flags are left alone, so PrinterFitting still gives two nozzles only if
    // the multi-extruder flag is set.
    info.Mats.push_back(info.Mats.front());
    info.MatUsage.push_back(0.0f);
    info.NozzleOffset.push_back(NozzleOffsetRecord());
}

namespace
{
// A G-code file of its own for one capture, removed after it; the fixtures
// serve benchmarks too, which have no test folder.
class CaptureFile
{
public:
    CaptureFile()
    {
        // The process ID separates test programs running side by side, and the atomic counter
        // separates captures within one of them, even across threads.
        static std::atomic<int> s_nNext{0};
        m_Path =
            std::filesystem::temp_directory_path() / ("job_capture_" + std::to_string(::getpid()) +
                                                      "_" + std::to_string(s_nNext++) + ".gcode");
    }
    ~CaptureFile()
    {
        std::error_code error;
        // The overload with an error code does not throw for a file system error, which a
        // destructor must not let out.
        std::filesystem::remove(m_Path, error);
    }
    std::u16string Wide() const { return Utf8ToWidePath(m_Path.string()); }
    std::string Text() const
    {
        std::ifstream in(m_Path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    std::filesystem::path m_Path;
};
}  // namespace

std::string CreateJobGCode(CPrintJob& job, const PrinterInfo& printer, int* pResult)
{
    CaptureFile file;
    job.OpenGCodeFile(file.Wide());
    const int nResult = job.CreatePrintJob(printer);
    if (pResult)
        *pResult = nResult;
    // Close before reading, or text still buffered could be missing. The text is returned whatever
    // the result code, so a failed job can be examined too.
    job.CloseGCodeFile();
    return file.Text();
}

std::string PathGCode(CPrintJob& job, const CScanPath& path, const PrinterInfo& printer)
{
    CaptureFile file;
    job.OpenGCodeFile(file.Wide());
    job.GenNCCodeofPath(path, printer);
    job.CloseGCodeFile();
    return file.Text();
}

std::vector<std::string> SplitLines(const std::string& strText)
{
    std::vector<std::string> lines;
    std::istringstream in(strText);
    // A line end at the close of the text adds no empty line, but empty lines in between are kept:
    // "a\n\nb\n" gives three.
    for (std::string strLine; std::getline(in, strLine);)
        lines.push_back(strLine);
    return lines;
}

int CountLines(const std::string& strText, const std::string& strPrefix)
{
    int nCount = 0;
    // A line shorter than the prefix does not match. The test is on characters, not words, so "G1"
    // also counts "G10" lines.
    for (const std::string& strLine : SplitLines(strText))
        nCount += strLine.compare(0, strPrefix.size(), strPrefix) == 0 ? 1 : 0;
    return nCount;
}
