// The print job's code of layers, nozzle switches and paths: the G-code and
// raw printer lines it writes and runs through the converter, a line at a
// time, so that a path of any length needs no more memory than its records.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>

#include "PathPlan/GCode.h"
#include "PathPlan/GCodeTextFile.h"
#include "PathPlan/PrintJob.h"
#include "PathPlan/PrinterRegisters.h"
#include "foundation/FixedText.h"
#include "foundation/assertreport.h"
#include "foundation/saturate.h"

namespace
{
// Decimals of the G-code numbers: positions and feeds, accelerations, E.
constexpr int kPositionDecimals = 2;
constexpr int kAccelerationDecimals = 1;
constexpr int kExtrusionDecimals = 4;

// Paths slower than this (mm/s) get a little more acceleration.
constexpr float kSlowPathSpeed = 20.0f;
constexpr float kSlowPathAccelerationFactor = 1.1f;
// A travel shorter than this (mm, in the plane) and this close in z needs no
// retraction.
constexpr double kNoTravelDistance = 0.1;
constexpr double kNoTravelHeight = 0.01;
// The retraction of a travel is the first point's withdraw length plus this
// (mm); travels shorter than kShortTravel retract and refill in proportion.
constexpr double kRetractionMargin = 0.001;
constexpr double kShortTravel = 2.0;
// A point this close (squared, over x, y, z and a) to the last one kept is
// skipped.
constexpr double kRepeatedPointSquared = 0.0001;
// Speed changes within a path below this (mm/s) keep the current feed.
constexpr float kSpeedChangeTolerance = 0.1f;
// Point speeds below this mean "the path's speed".
constexpr float kUnsetPointSpeed = 0.1f;
// A z change above this (mm) within a path moves z before the segment.
constexpr double kPathHeightChange = 0.01;
// Long paths (support, raft) are cut after this many seconds, so that the
// printer's buffer never holds one move of a minute.
constexpr float kLongPathPieceTime = 15.0f;
// mm/s to the feed of a G-code F word (mm/min).
constexpr float kFeedPerSpeed = 60.0f;
// A layer's extra platform temperature: whole for the first two layers, half
// for the third.
constexpr int kLastFullyHeatedLayer = 2;
constexpr int kHalfHeatedLayer = 3;
constexpr float kHalfHeat = 0.5f;
// Path IDs below this (and no path) take the first corner profile; this one
// the third; the others the second.
constexpr int32_t kFirstProfilePathIds = 100;
constexpr int32_t kThirdProfilePathId = 200;
// Nozzle switch scaling: the switch material is four layer thicknesses deep;
// the first switch primes more, as does the second with a raft.
constexpr float kSwitchThicknessScale = 4.0f;
constexpr float kFirstSwitchNoRaftScale = 1.3f;
constexpr float kFirstSwitchRaftScale = 2.0f;
constexpr float kSecondSwitchRaftScale = 1.3f;
constexpr int kRaftSwitchSpeeds = 4;  // switches 0 to 3 take the raft layers' speeds
// Converted records pass to the job's buffer in batches of this many.
constexpr size_t kDrainRecords = 4096;

// One line of G-code text, built without a fixed-size format: every line the
// job builds fits the buffer (the longest holds four floats of at most 39
// integer digits), and one that would not is reported and cut.
class TextLine
{
public:
    TextLine& Text(std::string_view text)
    {
        const size_t n = std::min(text.size(), kCapacity - m_nLength);
        HV_ASSERT(n == text.size());
        if (n == 0)  // an empty view may hold no pointer at all
            return *this;
        std::memcpy(m_Text + m_nLength, text.data(), n);
        m_nLength += n;
        return *this;
    }
    TextLine& Int(int64_t v)
    {
        const auto result = std::to_chars(m_Text + m_nLength, m_Text + kCapacity, v);
        return Advance(result);
    }
    // printf's "%.Nf", without the locale.
    TextLine& Fixed(double v, int nDecimals)
    {
        char* pEnd = FormatFixed(v, nDecimals, m_Text + m_nLength, m_Text + kCapacity);
        HV_ASSERT(pEnd);
        if (pEnd)
            m_nLength = size_t(pEnd - m_Text);
        return *this;
    }
    // A word followed by its number, as in " X12.50".
    TextLine& Word(std::string_view word, double v, int nDecimals)
    {
        return Text(word).Fixed(v, nDecimals);
    }
    // The line with its line end.
    std::string_view End() { return Text("\n").View(); }
    std::string_view View() const { return std::string_view(m_Text, m_nLength); }
    TextLine& Clear()
    {
        m_nLength = 0;
        return *this;
    }

private:
    static constexpr size_t kCapacity = 256;

    TextLine& Advance(const std::to_chars_result& result)
    {
        HV_ASSERT(result.ec == std::errc());
        if (result.ec == std::errc())
            m_nLength = size_t(result.ptr - m_Text);
        return *this;
    }

    char m_Text[kCapacity];
    size_t m_nLength = 0;
};

const ScanPathList kNoPaths;

// "SET register value": the raw command that sets a printer register.
std::string_view SetLine(TextLine& line, int32_t nRegister, int64_t nValue)
{
    return line.Clear().Text("SET ").Int(nRegister).Text(" ").Int(nValue).End();
}

// A word of a move line and the decimals its number is written with.
struct MoveWord
{
    char cLetter;
    double v;
    int nDecimals;
};

MoveWord Position(char cAxis, double v)
{
    return {cAxis, v, kPositionDecimals};
}

MoveWord Extrusion(double v)
{
    return {'E', v, kExtrusionDecimals};
}

MoveWord Feed(double v)
{
    return {'F', v, kPositionDecimals};
}

int32_t FloatBits(float v)
{
    int32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

const CScanLayer* FirstAuxLayer(const ScanLayerList& auxiLayers, int nExtruder)
{
    for (const CScanLayer* layer : auxiLayers)
    {
        if (layer && layer->m_nExtruder == nExtruder)
            return layer;
    }
    return nullptr;
}
}  // namespace

// Runs lines through one converter made for them, as a fresh converter would
// run them all at once, and passes its records on to the job.
class CPrintJob::LineRunner
{
public:
    LineRunner(CPrintJob& job, const PrinterInfo* printer, const CScanPath* path)
        : m_Job(job), m_pPrinter(printer), m_pPath(path)
    {
    }

    void Run(std::string_view text)
    {
        if (!m_Converter)
            Begin();
        m_Job.WriteGCodeText(text);
        m_Converter->RunText(text);
        DrainWhenFull();
    }
    // Runs a move line, as "G1 X10.00 Y5.00 E0.0330" with the comment after
    // it. The converter takes the words as their text reads; the text is
    // made only for the G-code file, or where the numbers need it.
    void RunMove(char cCommand, int nNumber, std::initializer_list<MoveWord> words,
                 std::string_view comment = {})
    {
        if (!m_Converter)
            Begin();
        GCodeLineBuilder builder(m_Line, cCommand, nNumber);
        for (const MoveWord& word : words)
            builder.Fixed(word.cLetter, word.v, word.nDecimals);
        if (m_Job.m_pGCodeFile || !builder.IsExact())
        {
            TextLine text;
            text.Text(std::string_view(&cCommand, 1)).Int(nNumber);
            for (const MoveWord& word : words)
                text.Text(" ")
                    .Text(std::string_view(&word.cLetter, 1))
                    .Fixed(word.v, word.nDecimals);
            const std::string_view line = text.Text(comment).End();
            m_Job.WriteGCodeText(line);
            if (!builder.IsExact())
            {
                m_Converter->RunText(line);
                DrainWhenFull();
                return;
            }
        }
        m_Converter->RunParsed(builder.Result(), m_Line);
        DrainWhenFull();
    }
    // Ends the run: the seconds its lines take (0 without lines).
    float Finish()
    {
        if (!m_Converter)
            return 0.0f;
        m_Converter->Flush();
        Drain();
        m_Job.m_ConvertedRecords.swap(m_Converter->m_Commands);
        std::copy(m_Converter->m_Position, m_Converter->m_Position + CMotionProgam::kAxisCount,
                  m_Job.m_fAxisPosition);
        const float fTime = float(m_Converter->m_dTotalTime);
        m_Converter.reset();
        return fTime;
    }

private:
    void Begin()
    {
        CMotionProgam& c = m_Converter.emplace();
        m_Job.m_ConvertedRecords.clear();
        c.m_Commands.swap(m_Job.m_ConvertedRecords);
        if (m_Job.m_nPathLimit <= kSmoothingPathLimit)
            c.m_nSmoothing = 0;
        std::copy(m_Job.m_fAxisPosition, m_Job.m_fAxisPosition + CMotionProgam::kAxisCount,
                  c.m_Position);
        std::copy(m_Job.m_fMaxSpeed, m_Job.m_fMaxSpeed + 4, c.m_RapidSpeed);
        std::copy(m_Job.m_fAcceleration, m_Job.m_fAcceleration + 4, c.m_AxisAcceleration);
        if (!m_pPath || m_pPath->m_nPathID < kFirstProfilePathIds)
            c.SetCornerProfile1();
        else if (m_pPath->m_nPathID == kThirdProfilePathId)
            c.SetCornerProfile3();
        else
            c.SetCornerProfile2();
        if (m_pPrinter)
        {
            for (int i = 0; i < 4; ++i)
                c.m_AxisScale[i] = float(m_pPrinter->dStepsPerMM[i]);
            c.m_nClock = m_pPrinter->nMotionClock;
            // The job's E values are relative to where the filament is.
            c.m_Position[CMotionProgam::kAxisA] = 0.0f;
            c.m_bAbsolute[CMotionProgam::kAxisA] = 0;
        }
    }
    void DrainWhenFull()
    {
        if (m_Converter->m_Commands.size() >= kDrainRecords)
            Drain();
    }
    void Drain()
    {
        // A refused record (a cancelled ring, no memory) raises the buffer's
        // error flag, which ends the generation as an abort does.
        const std::vector<MotionCmd>& records = m_Converter->m_Commands;
        m_Job.m_Commands.Push(records.data(), records.size());
        m_Converter->m_Commands.clear();
    }

    CPrintJob& m_Job;
    const PrinterInfo* m_pPrinter;
    const CScanPath* m_pPath;
    std::optional<CMotionProgam> m_Converter;
    GCodeLine m_Line;  // the move line being built
};

void CPrintJob::PushRecord(const MotionCmd& cmd)
{
    // A refused record (a cancelled ring, no memory) raises the buffer's
    // error flag, which ends the generation as an abort does.
    m_Commands.Push(cmd);
}

// ---------------------------------------------------------------------------
// Lines and scripts

float CPrintJob::RunLines(const std::vector<std::string>& lines, const PrinterInfo* printer,
                          const CScanPath* path)
{
    LineRunner runner(*this, printer, path);
    for (const std::string& line : lines)
        runner.Run(line);
    return runner.Finish();
}

namespace
{
template <typename Runner>
void RunScriptLines(const ScriptLines& script, Runner& runner)
{
    std::string strLine;
    for (const std::string& text : script)
    {
        strLine.assign(text);
        strLine.push_back('\n');
        runner.Run(strLine);
    }
}
}  // namespace

float CPrintJob::RunScript(const ScriptLines& script)
{
    LineRunner runner(*this, nullptr, nullptr);
    RunScriptLines(script, runner);
    const float fTime = runner.Finish();
    m_TaskInfo.fPrintTime += fTime;
    return fTime;
}

float CPrintJob::RunScriptWithPrinter(const ScriptLines& script, const PrinterInfo& printer)
{
    LineRunner runner(*this, &printer, nullptr);
    RunScriptLines(script, runner);
    const float fTime = runner.Finish();
    m_TaskInfo.fPrintTime += fTime;
    return fTime;
}

void CPrintJob::EmitLayerHeating(int nLayer, float fZ)
{
    m_bHeatingPending = 1;
    const CPrintTask* first = FirstTask();
    const PrintParams params = first ? first->m_PrintParams : PrintParams();
    float fPlatform = params.fPlatformTemp;
    if (nLayer <= kLastFullyHeatedLayer)
        fPlatform += params.fPlatformTempFirstLayers;
    else if (nLayer == kHalfHeatedLayer)
        fPlatform += params.fPlatformTempFirstLayers * kHalfHeat;

    LineRunner runner(*this, nullptr, nullptr);
    TextLine line;
    runner.Run(SetLine(line, kRegLayerNumber, nLayer));
    runner.Run(SetLine(line, kRegLayerHeight, FloatBits(fZ)));
    runner.Run(line.Clear().Text("M140 S").Int(TruncToInt32(fPlatform)).End());
    for (int32_t nHeater : {kRegHeater1, kRegHeater2, kRegPlatformHeater})
        runner.Run(SetLine(line, nHeater, 1));
    runner.Run(SetLine(line, kRegJobState, kJobStateLayer));
    m_TaskInfo.fPrintTime += runner.Finish();
}

void CPrintJob::EmitPause()
{
    // Lift, signal, wait half a second, mark the pause and come back down.
    LineRunner runner(*this, nullptr, nullptr);
    TextLine line;
    runner.Run("JOG 10 Z30\n");
    runner.Run(line.Clear().Text("OUT ").Int(kOutputPauseSignal).Text(" 1").End());
    runner.Run("DWELL 500\n");
    runner.Run(line.Clear().Text("OUT ").Int(kOutputPauseSignal).Text(" 0").End());
    runner.Run(SetLine(line, kRegPause, 1));
    runner.Run(SetLine(line, kRegJobState, kJobStatePaused));
    runner.Run("JOG 10 Z0.2\n");
    m_TaskInfo.fPrintTime += runner.Finish();
}

// ---------------------------------------------------------------------------
// Layers

void CPrintJob::GenLayerCode(const ScanLayerList& layers, const PrinterInfo& printer)
{
    if (layers.empty())
        return;
    const float fTimeBefore = m_TaskInfo.fPrintTime;
    const int nLayer = layers.front()->GetLayerNumber();
    double dLayerTimes = 0.0;
    for (const CScanLayer* layer : layers)
        dLayerTimes += layer->m_fPrintTime;
    if (m_nNozzle <= 1)
        SingleNozzleLayerCode(layers, printer, false);
    else
        MultiNozzleLayerCode(layers, printer);
    m_dLayerElapsed = 0.0;
    m_dEstimatedDone += dLayerTimes;
    m_LayerTimeMap[nLayer] += double(m_TaskInfo.fPrintTime) - double(fTimeBefore);
}

void CPrintJob::SingleNozzleLayerCode(const ScanLayerList& group, const PrinterInfo& printer,
                                      bool bWithoutHeader)
{
    CScanLayer& head = *group.front();
    if (!bWithoutHeader)
    {
        RunScript(head.m_StartScript);
        EmitLayerHeating(head.GetLayerNumber(), head.m_fZ);
    }
    for (CScanLayer* layer : group)
        layer->m_nDone = 0;
    for (size_t nLeft = group.size(); nLeft > 0; --nLeft)
    {
        // The layer that starts nearest to the head, the earlier on a tie.
        CScanLayer* next = nullptr;
        double dBest = 0.0;
        for (CScanLayer* layer : group)
        {
            if (layer->m_nDone)
                continue;
            ScanPoint start;
            layer->GetStartPoint(start);
            const double dx = double(start.x()) - m_fHeadX;
            const double dy = double(start.y()) - m_fHeadY;
            const double d = dx * dx + dy * dy;
            if (!next || d < dBest)
            {
                next = layer;
                dBest = d;
            }
        }
        if (next->m_nFlags & kLayerFlagPause)
            EmitPause();
        // After an abort no path is emitted, so none is read either.
        const ScanPathList* paths = IsAborted() ? &kNoPaths : next->GetPathList();
        if (!paths)
            std::printf("GenLayerCode: the paths of layer %d can't be read; layer skipped\n",
                        next->GetLayerNumber());
        for (CScanPath* path : paths ? *paths : kNoPaths)
        {
            path->m_fSpeedFactor = 1.0f;
            GenNCCodeofPath(*path, printer);
        }
        next->m_nDone = 1;
        next->ReleaseLoadedPaths();
    }
    if (!bWithoutHeader)
        RunScript(head.m_EndScript);
}

void CPrintJob::MultiNozzleLayerCode(const ScanLayerList& group, const PrinterInfo& printer)
{
    std::vector<ScanLayerList> nozzleLayers(static_cast<size_t>(m_nNozzle));
    for (CScanLayer* layer : group)
    {
        const int nExtruder = layer->m_nExtruder;
        HV_ASSERT(nExtruder >= 0 && nExtruder < m_nNozzle);
        // A layer for a nozzle the job does not have is left out.
        if (nExtruder >= 0 && nExtruder < m_nNozzle)
            nozzleLayers[size_t(nExtruder)].push_back(layer);
    }
    const float fGroupZ = group.front()->m_fZ;
    const int nStart = m_nCurNozzle >= 0 ? m_nCurNozzle : 0;
    bool bSwitched = false;
    for (int k = 0; k < m_nNozzle; ++k)
    {
        const int nNozzle = (nStart + k) % m_nNozzle;
        const ScanLayerList& layers = nozzleLayers[size_t(nNozzle)];
        if (layers.empty())
            continue;
        CScanLayer* first = layers.front();
        if (m_nCurNozzle < 0)
        {
            RunScriptWithPrinter(first->m_SwitchScript, printer);
        }
        else if (nNozzle != m_nCurNozzle)
        {
            SwitchNozzle(m_nCurNozzle, nNozzle, first, printer, fGroupZ);
            bSwitched = true;
        }
        m_nCurNozzle = nNozzle;
        if (first->m_nFlags & kLayerFlagRaft)
            bSwitched = true;
        SingleNozzleLayerCode(layers, printer, false);
    }
    // The nozzles' switch material is printed on every common layer, even
    // when the nozzle does not change.
    if (!bSwitched && m_nCommonLayerCount >= group.front()->GetLayerNumber())
        SwitchNozzle(m_nCurNozzle, m_nCurNozzle, nullptr, printer, fGroupZ);
}

// ---------------------------------------------------------------------------
// Nozzle switches

int FindAuxScript(const CScanLayer* pLayer, const ScanLayerList* auxiModel, int nExtruder,
                  ScriptLines& script)
{
    if (pLayer && pLayer->m_nExtruder == nExtruder)
    {
        script = pLayer->m_SwitchScript;
        return nExtruder;
    }
    HV_ASSERT(auxiModel);
    if (!auxiModel)
        return -1;
    const CScanLayer* layer = FirstAuxLayer(*auxiModel, nExtruder);
    if (!layer)
        return -1;
    script = layer->m_SwitchScript;
    return nExtruder;
}

void CPrintJob::SwitchNozzle(int nFrom, int nTo, CScanLayer* pLayer, const PrinterInfo& printer,
                             float fZ)
{
    const CPrintTask* first = FirstTask();
    const ScanLayerList* auxiLayers = first ? &first->m_AuxiModel.m_LayerList : nullptr;
    const ScanLayerList noLayers;
    const ScanLayerList& aux = auxiLayers ? *auxiLayers : noLayers;
    TextLine line;
    line.Text(";begin switch nozzle, from ").Int(nFrom).Text(" to ").Int(nTo);
    m_TaskInfo.fPrintTime += RunLines({std::string(line.End())}, &printer, nullptr);
    const auto runSwitchScript = [&](int nExtruder)
    {
        ScriptLines script;
        FindAuxScript(pLayer, auxiLayers, nExtruder, script);
        RunScriptWithPrinter(script, printer);
    };
    if (nFrom == 1 && nTo == 0)
    {
        runSwitchScript(0);
        EmitAuxLayer(aux, 1, 0, printer, fZ);
        EmitAuxLayer(aux, 0, 0, printer, fZ);
    }
    else if (nFrom != nTo)
    {
        EmitAuxLayer(aux, nFrom, nFrom, printer, fZ);
        runSwitchScript(nTo);
        EmitAuxLayer(aux, nTo, nTo, printer, fZ);
    }
    else
    {
        const auto other = std::find_if(aux.begin(), aux.end(),
                                        [nFrom](const CScanLayer* layer)
                                        { return layer && layer->m_nExtruder != nFrom; });
        if (other != aux.end() && (*other)->m_nExtruder >= 0)
        {
            const int nOther = (*other)->m_nExtruder;
            RunScriptWithPrinter((*other)->m_SwitchScript, printer);
            EmitAuxLayer(aux, nOther, nOther, printer, fZ);
        }
        runSwitchScript(nTo);
        EmitAuxLayer(aux, nTo, nTo, printer, fZ);
    }
    ++m_nSwitchCount;
}

void CPrintJob::EmitAuxLayer(const ScanLayerList& auxiLayers, int nExtruder, int nTempExtruder,
                             const PrinterInfo& printer, float fZ)
{
    const CScanLayer* source = FirstAuxLayer(auxiLayers, nExtruder);
    if (!source)
        return;
    CScanLayer copy;
    copy.CopyFrom(*source);
    // The copy is scaled and moved, so it must hold its paths itself.
    if (!TakeIntoMemory(copy))
        return;
    if (nTempExtruder != nExtruder)
    {
        const CScanLayer* tempLayer = FirstAuxLayer(auxiLayers, nTempExtruder);
        if (tempLayer && !tempLayer->m_PathList.empty())
            copy.SetPathTemperature(tempLayer->m_PathList.front()->m_nTemperature);
    }
    float fScale = 0.0f;
    float fSpeed = 0.0f;
    SwitchLayerParams(m_nSwitchCount, fZ, fScale, fSpeed);
    copy.ScalePaths(fScale, fSpeed);
    copy.Translate(0.0f, 0.0f, fZ - copy.m_fZ);
    SingleNozzleLayerCode(ScanLayerList{&copy}, printer, true);
}

void CPrintJob::SwitchLayerParams(int nSwitch, float fZ, float& fScale, float& fSpeed)
{
    const CPrintTask* first = FirstTask();
    const PrintParams params = first ? first->m_PrintParams : PrintParams();
    const bool bNoRaft = !first || (first->m_TaskInfo.nTaskFlags & kTaskFlagNoRaft);
    if (fZ > m_fSwitchHeight)
    {
        if (m_fSwitchHeight > kNoSwitchHeight)
            m_fSwitchThickness = fZ - m_fSwitchHeight;
        else if (first)
            m_fSwitchThickness = bNoRaft ? first->m_TaskInfo.fLayerThickness : params.fRaftThick;
        m_fSwitchHeight = fZ;
    }
    fScale = m_fSwitchThickness * kSwitchThicknessScale;
    fSpeed = -1.0f;  // keep the paths' speeds
    if (bNoRaft)
    {
        if (nSwitch == 0)
        {
            fScale *= kFirstSwitchNoRaftScale;
            fSpeed = params.fRaftSpeed[0];
        }
        return;
    }
    if (nSwitch == 0)
        fScale *= kFirstSwitchRaftScale;
    else if (nSwitch == 1)
        fScale *= kSecondSwitchRaftScale;
    if (nSwitch >= 0 && nSwitch < kRaftSwitchSpeeds)
        fSpeed = params.fRaftSpeed[nSwitch];
}

// ---------------------------------------------------------------------------
// Paths

void CPrintJob::GenNCCodeofPath(const CScanPath& path, const PrinterInfo& printer)
{
    const std::vector<ScanPoint>& points = path.m_vecList;
    if (IsAborted() || points.size() < 2)
        return;
    RunScript(path.m_StartScript);

    // Every point moves by the offset of the path's nozzle.
    const std::vector<NozzleOffsetRecord>& offsets = m_TaskInfo.NozzleOffset;
    NozzleOffsetRecord offset;
    if (path.m_nExtruder >= 0 && size_t(path.m_nExtruder) < offsets.size())
    {
        offset = offsets[size_t(path.m_nExtruder)];
    }
    else
    {
        std::printf("GenNCCodeofPath nozzleIdx out of range: %d\n", path.m_nExtruder);
        if (!offsets.empty())
            offset = offsets.front();
    }
    const auto at = [&points, &offset](size_t i)
    {
        ScanPoint p = points[i];
        p.x() += offset.fX;
        p.y() += offset.fY;
        p.z() += offset.fZ;
        return p;
    };
    float fAcc = path.m_fAcc;
    if (path.m_fSpeed < kSlowPathSpeed)
        fAcc *= kSlowPathAccelerationFactor;
    const double zr = printer.dNozzleHeight + printer.dLevelReference;
    const auto feed = [&path](float fSpeed)
    { return fSpeed * path.m_fSpeedFactor * kFeedPerSpeed; };
    const float fE = m_fExtrusionScale;

    LineRunner run(*this, &printer, &path);
    TextLine line;
    run.Run(";------------\n");
    run.Run(line.Clear()
                .Text(";Path-- flag:")
                .Int(path.m_nPathFlag)
                .Text(", ID:")
                .Int(path.m_nPathID)
                .Text(", Mat:")
                .Int(path.m_nMaterial)
                .Text(", extruder:")
                .Int(path.m_nExtruder)
                .Text(", vertex:")
                .Int(int64_t(points.size()))
                .End());
    run.Run(line.Clear()
                .Text("M104 P")
                .Int(path.m_nExtruder != 0 ? 1 : 0)
                .Text(" S")
                .Int(path.m_nTemperature)
                .End());
    run.RunMove('G', 1, {Feed(feed(path.m_fSpeed))});
    run.Run(line.Clear().Word("M204 P", fAcc, kAccelerationDecimals).Text("\t;1000=1m/s2 ").End());
    if (m_bHeatingPending)
    {
        m_bHeatingPending = 0;
        run.Run(line.Clear().Text("WAIT ").Int(kRegNozzleReady).Text(" = 1").End());
        run.Run(SetLine(line, kRegHeatingDone, 1));
    }

    // Travel to the first point, retracting the filament on the way.
    const ScanPoint p0 = at(0);
    const double z1 = double(at(1).z()) - zr;
    const double dTravel = std::hypot(double(p0.x()) - m_fHeadX, double(p0.y()) - m_fHeadY);
    if (dTravel < kNoTravelDistance && std::fabs(p0.z() - m_fHeadZ) < kNoTravelHeight)
    {
        run.RunMove('G', 0, {Position('X', p0.x()), Position('Y', p0.y()), Position('Z', z1)});
    }
    else
    {
        const double r = std::fabs(p0.a()) + kRetractionMargin;
        double dRetract = r;
        double dRefill = (1.0 - (r - std::floor(r))) * r;
        if (dTravel < kShortTravel)
            dRetract = dRefill = r * dTravel * 0.5;
        run.RunMove('G', 0, {Position('Z', double(p0.z()) - zr), Extrusion(-dRetract * fE)});
        run.RunMove('G', 0, {Position('X', p0.x()), Position('Y', p0.y())});
        run.RunMove('G', 0,
                    {Position('X', p0.x()), Position('Y', p0.y()), Position('Z', z1),
                     Extrusion(dRefill * fE)});
    }
    m_fHeadX = p0.x();
    m_fHeadY = p0.y();

    const bool bLongPath = (path.m_nPathFlag & kPathFlagLong) != 0;
    double dCurrentZ = z1;
    float fCurrentSpeed = path.m_fSpeed;
    ScanPoint kept = p0;
    int64_t nCount = 0;  // points since the last cut
    float fPieceTime = 0.0f;
    double dExtrusion = 0.0;
    for (size_t i = 1; i < points.size(); ++i)
    {
        const ScanPoint p = at(i);
        const double dx = double(p.x()) - kept.x();
        const double dy = double(p.y()) - kept.y();
        const double dz = double(p.z()) - kept.z();
        const double da = double(p.a()) - kept.a();
        if (dx * dx + dy * dy + dz * dz + da * da < kRepeatedPointSquared)
        {
            ++nCount;
            continue;
        }
        const float fSpeed = p.speed() < kUnsetPointSpeed ? path.m_fSpeed : p.speed();
        if (std::fabs(fSpeed - fCurrentSpeed) > kSpeedChangeTolerance)
        {
            run.RunMove('G', 1, {Feed(feed(fSpeed))}, " ;speed changed in scan path");
        }
        fCurrentSpeed = fSpeed;
        if (bLongPath)  // only long paths are cut by time
            fPieceTime += float(std::sqrt(dx * dx + dy * dy)) / fCurrentSpeed;
        dExtrusion += p.a();
        const double z = double(p.z()) - zr;
        const float fA = p.a() * fE;
        if (std::fabs(z - dCurrentZ) > kPathHeightChange)
        {
            run.RunMove(
                'G', 0,
                {Position('X', m_fHeadX), Position('Y', m_fHeadY), Position('Z', dCurrentZ)});
            run.RunMove(
                'G', 1,
                {Position('X', p.x()), Position('Y', p.y()), Position('Z', z), Extrusion(fA)});
            dCurrentZ = z;
            ++nCount;
        }
        else if ((bLongPath && fPieceTime > kLongPathPieceTime) || m_nPathLimit < nCount)
        {
            // A cut: the head stops where it is and starts the next piece.
            run.RunMove('G', 0,
                        {Position('X', m_fHeadX), Position('Y', m_fHeadY), Position('Z', z)});
            run.RunMove('G', 1, {Position('X', p.x()), Position('Y', p.y()), Extrusion(fA)});
            nCount = 1;
            fPieceTime = 0.0f;
        }
        else
        {
            run.RunMove('G', 1, {Position('X', p.x()), Position('Y', p.y()), Extrusion(fA)});
            ++nCount;
        }
        m_fHeadX = p.x();
        m_fHeadY = p.y();
        m_fHeadZ = p.z();
        kept = p;
    }
    const float fTime = run.Finish();

    m_PathTimeMap[path.m_nPathID] += fTime;
    m_TaskInfo.fPrintTime += fTime;
    // Filament length per material; GenerateJob weighs it once at the end.
    if (path.m_nMaterial >= 0 && size_t(path.m_nMaterial) < m_TaskInfo.MatUsage.size())
        m_TaskInfo.MatUsage[size_t(path.m_nMaterial)] += float(dExtrusion);
    m_dLayerElapsed += fTime;

    const double dRemaining = std::max(1.0, m_dEstimatedTotal - m_dEstimatedDone - m_dLayerElapsed);
    constexpr double kPercent = 100.0;
    const int32_t nProgress =
        m_dEstimatedTotal > 0.0
            ? TruncToInt32((m_dEstimatedTotal - dRemaining) * kPercent / m_dEstimatedTotal)
            : 0;
    PushRecord(MakeSetCommand(kRegRemainingTime, TruncToInt32(dRemaining)));
    PushRecord(MakeSetCommand(kRegProgress, nProgress));
    RunScript(path.m_EndScript);
}
