/*
 * Turns a print task into G-code text, one line at a time. The settings are read from the tree
 * once, the header and start lines go out, and then a single writer object takes the model layers
 * in list order. That writer carries the E counter, the last XY position and the running layer
 * totals from path to path, so layers must reach it in print order. The end block of a layer is
 * written only when a higher layer number arrives or the list ends. Any failure returns before the
 * commit.
 */
#include "engine/gcodewriter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

#include "PathPlan/GCodeTextFile.h"
#include "foundation/FixedText.h"
#include "foundation/assertreport.h"
#include "foundation/saturate.h"

namespace
{
// mm/s in the task, mm/min in G-code.
constexpr double kPerMinute = 60.0;

// One line of G-code text, assembled without the locale.
class Line
{
public:
    // The appending calls return the line itself so that they chain; nothing reaches the file
    // until WriteTo.
    Line& Text(std::string_view text)
    {
        m_Text.append(text);
        return *this;
    }
    Line& Int(int64_t nValue)
    {
        // The longest 64-bit value takes 20 characters with its sign, so the conversion always
        // fits and its error code needs no check.
        char buffer[24];
        const auto result = std::to_chars(buffer, buffer + sizeof(buffer), nValue);
        m_Text.append(buffer, result.ptr);
        return *this;
    }
    Line& Fixed(double dValue, int nDecimals)
    {
        // The largest double has 309 digits before the point, which leaves room for the sign, the
        // point and the few decimals used here. When the formatter returns null, the number is
        // left out and the rest of the line still goes out.
        char buffer[400];
        const char* pEnd = FormatFixed(dValue, nDecimals, buffer, buffer + sizeof(buffer));
        if (pEnd)
            m_Text.append(buffer, static_cast<size_t>(pEnd - buffer));
        return *this;
    }
    // A comment's text: control characters become blanks, so that a name
    // never starts a line of commands.
    Line& Comment(std::string_view text)
    {
        for (char c : text)
        {
            const auto u = static_cast<unsigned char>(c);
            m_Text.push_back(u < 0x20 || u == 0x7F ? ' ' : c);
        }
        return *this;
    }
    // Ends the line, hands it over and empties the buffer, so one Line object serves many lines in
    // turn. The write gives no result here; success is judged once, by the commit at the end.
    void WriteTo(GCodeTextFile& file)
    {
        m_Text.push_back('\n');
        file.Write(m_Text);
        m_Text.clear();
    }

private:
    std::string m_Text;
};

std::string_view FieldText(const char* szField, size_t nSize)
{
    // The length is bounded by the field size because a completely filled field may have no
    // terminating zero. The view points into the field and must not outlive it.
    return std::string_view(szField, strnlen(szField, nSize));
}

// The settings of the writer, read once.
struct GCodeSettings
{
    std::string strPrintStart, strPrintEnd, strLayerStart, strLayerEnd, strPathStart, strPathEnd;
    // Kept apart from the script text because the switch also turns on the time and path count
    // lines, which are written even when the script is empty.
    bool bLayerEnd = false;
    double dRetractSpeed = 100.0;
    double dRetractMinTravel = 1.0;
    double dRetractRatio = 1.0;
    double dJumpSpeed = 100.0;
    int nResetMode = 0;
};

// The script's text when its switch is on, else empty.
std::string ReadScript(CParamTree& tree, const char* szEnable, const char* szScript)
{
    if (tree.GetIntValue(szEnable, 0) == 0)
        return std::string();
    return tree.GetStrValue(szScript, "");
}

GCodeSettings ReadSettings(CParamTree& tree)
{
    GCodeSettings s;
    s.strPrintStart = ReadScript(tree, "Enable Print Start Script", "Print Start Script");
    s.strPrintEnd = ReadScript(tree, "Enable Print End Script", "Print End Script");
    s.strLayerStart = ReadScript(tree, "Enable Layer Start Script", "Layer Start Script");
    s.bLayerEnd = tree.GetIntValue("Enable Layer End Script", 0) != 0;
    s.strLayerEnd = s.bLayerEnd ? tree.GetStrValue("Layer End Script", "") : std::string();
    s.strPathStart = ReadScript(tree, "Enable Path Start Script", "Path Start Script");
    s.strPathEnd = ReadScript(tree, "Enable Path End Script", "Path End Script");
    s.dRetractSpeed = tree.GetDoubleValue("Retract Speed", 100.0);
    s.dRetractMinTravel = tree.GetDoubleValue("Retract Min Travel", 1.0);
    s.dRetractRatio = tree.GetDoubleValue("Retract Ratio", 1.0);
    s.dJumpSpeed = tree.GetDoubleValue("Jump Speed", 100.0);
    s.nResetMode = tree.GetIntValue("Reset Extrude Axis", 0);
    return s;
}

// A script is its text and a line end; an empty one writes nothing.
void WriteScript(GCodeTextFile& file, const std::string& strScript)
{
    if (strScript.empty())
        return;
    file.Write(strScript);
    file.Write("\n");
}

// Holds the state that runs across paths and layers. The file and the settings are kept by
// reference, so both must outlive the writer.
class TaskWriter
{
public:
    TaskWriter(GCodeTextFile& file, const GCodeSettings& settings)
        : m_File(file), m_Settings(settings)
    {
    }

    // False when a file-backed layer's paths cannot be read.
    bool WriteLayer(CScanLayer& layer)
    {
        ScanPathList* pathList = layer.GetPaths();
        if (!pathList)
            return false;
        HV_ASSERT(!pathList->empty());
        ScanPathList* paths = pathList;
        const int nNumber = layer.GetLayerNumber();
        const auto nPaths = static_cast<int64_t>(paths->size());
        // Several scan layers with the same number form one G-code layer: numbers 0, 0, 1 give two
        // layer blocks, and the second scan layer only adds to the totals of the first. A lower
        // number than the current one joins it as well. The start value of -1 makes layer 0 open a
        // block.
        if (nNumber > m_nLayer)
        {
            // Must come before the totals are reset below, since it prints those of the layer just
            // finished. On the first layer the path count is still 0 and nothing is written.
            WriteLayerEnd();
            m_Line.Text(";").WriteTo(m_File);
            m_Line.Text(";--------New Layer at Height: ")
                .Fixed(layer.m_fZ, 3)
                .Text("-------")
                .WriteTo(m_File);
            WriteScript(m_File, m_Settings.strLayerStart);
            m_nPathCount = nPaths;
            m_dLayerTime = 0.0;
            m_dLayerUsage = 0.0;
            m_nLayer = nNumber;
            if (m_Settings.nResetMode == kExtrudeResetPerLayer)
                m_dE = 0.0;
        }
        else
        {
            m_nPathCount += nPaths;
        }
        m_dLayerTime += layer.m_fPrintTime;
        m_dLayerUsage += layer.m_fMaterialUsage;
        for (const CScanPath* path : *paths)
        {
            if (path)
                WritePath(*path, layer.m_fZ);
        }
        // The path pointers may not be used after this, which is why the writer remembers the last
        // position as plain coordinates.
        layer.ReleaseLoadedPaths();
        return true;
    }

    // The end block of the G-code layer written last, when it has paths.
    void WriteLayerEnd()
    {
        if (!m_Settings.bLayerEnd || m_nPathCount == 0)
            return;
        WriteScript(m_File, m_Settings.strLayerEnd);
        m_Line.Text(";Layer Time: ")
            .Fixed(m_dLayerTime, 2)
            .Text(", MatUsage: ")
            .Fixed(m_dLayerUsage, 2)
            .WriteTo(m_File);
        m_Line.Text(";Path: ").Int(m_nPathCount).WriteTo(m_File);
    }

private:
    // Writes one path in a fixed order: start script, comment lines, travel with or without
    // retraction, temperature and feed, extrusion moves, end script. It leaves the last point as
    // the origin of the next travel measurement.
    void WritePath(const CScanPath& path, float fLayerZ)
    {
        WriteScript(m_File, m_Settings.strPathStart);
        if (m_Settings.nResetMode == kExtrudeResetPerPath)
            m_dE = 0.0;
        const float pathHeight = path.m_fZ;
        const float fPathZ = pathHeight;
        if (path.m_vecList.empty())
            HvReportAssertion("!path->m_vecList.empty()", __FILE__, __LINE__);
        const float layerHeight = fLayerZ;
        // clang-format off
        HV_ASSERT(fabsf(pathHeight-layerHeight) <1e-5f);
        // clang-format on
        if (path.m_nExtruder != 0 && path.m_nExtruder != 1)
            HvReportAssertion("path->m_nExtruder==0 || path->m_nExtruder==1", __FILE__, __LINE__);
        m_Line.Text(";<<< Loop type:")
            .Int(path.m_nPathFlag)
            .Text("  Height:(")
            .Fixed(fPathZ, 4)
            .Text(") >>>")
            .WriteTo(m_File);
        m_Line.Text(";Material: ")
            .Int(path.m_nMaterial)
            .Text(", Extruder: ")
            .Int(path.m_nExtruder)
            .WriteTo(m_File);
        m_Line.Text(";Time: ")
            .Fixed(path.m_fPrintTime, 2)
            .Text(", MatUsage: ")
            .Fixed(path.m_fMaterialUsage, 2)
            .WriteTo(m_File);
        m_Line.Text(";Speed:")
            .Fixed(path.m_fSpeed, 2)
            .Text(", Acc:")
            .Fixed(path.m_fAcc, 2)
            .Text(", Temp:")
            .Int(path.m_nTemperature)
            .WriteTo(m_File);
        // A path without points keeps its comments and both scripts but makes no moves. The last
        // position stays as it was, so the next travel is measured from the path before.
        if (path.m_vecList.empty())
        {
            WriteScript(m_File, m_Settings.strPathEnd);
            return;
        }

        const ScanPoint& p0 = path.m_vecList.front();
        // clang-format off
        HV_ASSERT(fabsf(p0.z()-pathHeight) < 1e-5f);
        // clang-format on
        const float fTravel = std::max(std::fabs(m_fLastX - p0.x()), std::fabs(m_fLastY - p0.y()));
        const double dFeed = m_Settings.dRetractSpeed * kPerMinute;
        // The travel is the larger of the two axis distances, not the straight line: 3 mm in X and
        // 4 mm in Y count as 4. The first path is measured from (0, 0).
        if (fTravel > m_Settings.dRetractMinTravel)
        {
            // The retraction grows with the travel but is capped by the first point's own amount.
            // With a ratio of 1, a travel of 5 and an amount of 2, L is 2.
            const double L = std::min(fTravel * m_Settings.dRetractRatio, double(p0.a()));
            if (m_Settings.nResetMode == kExtrudeRelative)
            {
                WriteExtrude(-L, dFeed);
                WriteTravel(p0, fPathZ);
                WriteExtrude(L, dFeed);
            }
            else
            {
                // The counter goes down and up by the same L, so a retraction leaves it unchanged:
                // from E 12 with L 1 the lines say E11, then the travel, then E12.
                m_dE -= L;
                WriteExtrude(m_dE, dFeed);
                WriteTravel(p0, fPathZ);
                m_dE += L;
                WriteExtrude(m_dE, dFeed);
            }
        }
        else
        {
            WriteTravel(p0, fPathZ);
        }
        // Temperature and feed follow the travel because the retraction and travel lines set their
        // own F. The moves below carry no F and run at the feed given last.
        WritePathTemperature(m_File, path, false);
        WritePathSpeed(m_File, path);
        // Starts at the second point, as the travel has already reached the first.
        for (size_t i = 1; i < path.m_vecList.size(); ++i)
        {
            const ScanPoint& p = path.m_vecList[i];
            double dE = p.a();
            if (m_Settings.nResetMode != kExtrudeRelative)
            {
                // Absolute modes write the running sum: amounts of 0.1 and 0.2 after E 5 give E5.1
                // and E5.3. Relative mode writes the amounts themselves and leaves the counter
                // alone.
                m_dE += p.a();
                dE = m_dE;
            }
            m_Line.Text("G1 X")
                .Fixed(p.x(), 3)
                .Text(" Y")
                .Fixed(p.y(), 3)
                .Text(" E")
                .Fixed(dE, 6)
                .WriteTo(m_File);
        }
        m_fLastX = path.m_vecList.back().x();
        m_fLastY = path.m_vecList.back().y();
        WriteScript(m_File, m_Settings.strPathEnd);
    }

    void WriteExtrude(double dE, double dFeed)
    {
        m_Line.Text("G1 E").Fixed(dE, 5).Text(" F").Fixed(dFeed, 1).WriteTo(m_File);
    }

    void WriteTravel(const ScanPoint& p0, float fZ)
    {
        m_Line.Text("G0 X")
            .Fixed(p0.x(), 3)
            .Text(" Y")
            .Fixed(p0.y(), 3)
            .Text(" Z")
            .Fixed(fZ, 3)
            .Text(" F")
            .Fixed(m_Settings.dJumpSpeed * kPerMinute, 1)
            .WriteTo(m_File);
    }

    GCodeTextFile& m_File;
    const GCodeSettings& m_Settings;
    Line m_Line;
    double m_dE = 0.0;
    float m_fLastX = 0.0f;
    float m_fLastY = 0.0f;
    int m_nLayer = -1;
    int64_t m_nPathCount = 0;
    double m_dLayerTime = 0.0;
    double m_dLayerUsage = 0.0;
};

// The first path of the first model layer, or null.
const CScanPath* FirstPath(CPrintTask& task)
{
    // Loading the paths here does not release them; that happens once the layer itself has been
    // written.
    if (task.m_ScanModel.m_LayerList.empty())
        return nullptr;
    CScanLayer* first = task.m_ScanModel.m_LayerList.front();
    ScanPathList* paths = first ? first->GetPaths() : nullptr;
    if (!paths || paths->empty())
        return nullptr;
    return paths->front();
}
}  // namespace

void WritePathTemperature(GCodeTextFile& file, const CScanPath& path, bool bWait)
{
    Line line;
    line.Text(bWait ? "M109" : "M104");
    if (path.m_nExtruder == 0)
    {
        line.Text(" S");
    }
    else if (path.m_nExtruder == 1)
    {
        line.Text(" T1 S");
    }
    else
    {
        // Returning before WriteTo drops the half-built line, so another extruder number gets no
        // temperature command.
        HV_ASSERT(0);
        return;
    }
    line.Int(path.m_nTemperature).WriteTo(file);
}

void WritePathSpeed(GCodeTextFile& file, const CScanPath& path)
{
    Line line;
    line.Text("G1 F").Fixed(path.m_fSpeed * kPerMinute, 1).WriteTo(file);
    line.Text("M204 S").Fixed(path.m_fAcc * kPerMinute, 1).WriteTo(file);
}

int SaveTaskAsGCode(CPrintTask& task, const std::u16string& strFilePath, CParamTree& tree)
{
    GCodeTextFile file(strFilePath);
    if (!file.IsOpen())
        return kGCodeFailed;
    const GCodeSettings settings = ReadSettings(tree);
    const TaskInfo& info = task.m_TaskInfo;
    Line line;
    line.Text(";Task Name: ")
        .Comment(FieldText(info.szTaskName, sizeof(info.szTaskName)))
        .WriteTo(file);
    line.Text(";User Name: ")
        .Comment(FieldText(info.szUserName, sizeof(info.szUserName)))
        .WriteTo(file);
    line.Text(";Total Layers: ").Int(info.nLayerCount).WriteTo(file);
    WriteScript(file, settings.strPrintStart);
    // The platform temperature loses its fraction: 59.9 is written as S59.
    line.Text("M140 T1 S").Int(TruncToInt32(task.m_PrintParams.fPlatformTemp)).WriteTo(file);
    if (const CScanPath* first = FirstPath(task))
        WritePathTemperature(file, *first, true);

    TaskWriter writer(file, settings);
    for (CScanLayer* layer : task.m_ScanModel.m_LayerList)
    {
        // A layer whose paths cannot be read would leave a hole in the
        // print: nothing is written.
        if (!layer || !writer.WriteLayer(*layer))
            return kGCodeFailed;
    }
    // No further layer follows to close the last one, so its end block is written here, before the
    // print end script.
    writer.WriteLayerEnd();
    WriteScript(file, settings.strPrintEnd);
    return file.Commit() ? kGCodeWritten : kGCodeFailed;
}
