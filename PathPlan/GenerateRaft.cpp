#include "PathPlan/GenerateRaft.h"

#include <polyclipping/clipper.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

#include "PathPlan/StepTrace.h"
#include "PathPlan/TaskFile.h"
#include "foundation/assertreport.h"
#include "foundation/exceptionguard.h"
#include "foundation/saturate.h"

namespace
{
constexpr const char* kTraceCreateRaft = "CreateRaft";
constexpr const char* kTraceUpdateRaftParam = "UpdateRaftParam";
constexpr const char* kTraceCreateRaftTask = "CreateRaftTask";

// The first layers of a task with a raft are those numbered up to this; a
// task without raft counts its first layers up to kNoRaftFirstLayerNumber
// for the prime line's place.
constexpr int kRaftFirstLayerNumber = 1;
constexpr int kNoRaftFirstLayerNumber = 2;
// The raft reaches this far (mm) beyond the first layers' paths.
constexpr double kOutlineGrowth = 1.0;
// Offsets of outlines: round joins with these settings (grid units).
constexpr double kMiterLimit = 2.0;
constexpr double kArcTolerance = 0.25;
// The base lines stay this many raft line widths inside the outline.
constexpr double kBaseInset = 2.0;
// Polylines of one hatch join when the gap between them is below this (mm).
constexpr int64_t kJoinGapMm = 2;
// The prime line's layer gets this much extra time (s): the printer heats and
// primes before the raft.
constexpr float kPrimeLayerExtraTime = 100.0f;
// The prime line: its length (mm), where it lies from the first layers (mm
// beside, mm before), how far below them, and the build area it keeps clear.
constexpr float kPrimeLineLength = 60.0f;
constexpr float kPrimeLineBeside = 2.0f;
constexpr float kPrimeLineBefore = 10.0f;
constexpr float kPrimeLineBelow = 0.02f;
constexpr float kPrimeLineMaxBeyondX = 1.0f;
constexpr float kPrimeLineYMargin = 10.0f;
// The prime line slows down over its last mm and ends at three times speed,
// wiping the nozzle.
constexpr float kPrimeLineWipe = 3.0f;
constexpr float kPrimeLineWipeSpeedFactor = 3.0f;
// Raft paths: their kind, acceleration and extra value.
constexpr int32_t kRaftPathFlag = 0x8;
constexpr float kRaftPathAcceleration = 1000.0f;
// The first raft layer's paths start this far above their first point and
// drop onto it, so the nozzle never drags over the platform on the way in.
constexpr float kFirstLayerLift = 1.0f;
// A path's first point carries this withdraw length (mm).
constexpr float kRaftWithdraw = 2.0f;
// Consecutive polyline points this close in both x and y (mm) are one.
constexpr float kSamePointDistance = 0.001f;
// A compensation change above this (mm) along a segment splits it.
constexpr float kCompensationStep = 0.1f;
// Extrusion of a raft segment grows with the platform's step, at most by
// this factor.
constexpr float kMaxExtrusionScale = 3.0f;
// Time per raft path (s) and per point of it, besides the travel.
constexpr double kPathTime = 0.5;
constexpr double kPointTime = 0.01;
// Grid coordinates stay within the coordinates a task file holds, so that
// no product of two of them overflows.
constexpr int64_t kMaxGridCoordinate = int64_t(kMaxCoordinate) * CRaftGenerator::kGridScale;
// The raft parameters a task without usable ones gets: the slicing engine's
// "Raft Thick" and "Raft Width" defaults; spacing, extrusion and speed as a
// new parameter block holds them.
constexpr float kFallbackRaftThick = 0.25f;
constexpr float kFallbackRaftWidth = 1.0f;

bool IsPositive(float v)
{
    return std::isfinite(v) && v > 0.0f;
}

// --- Clipper, wrapped: this system throws nothing -----------------------------

ClipperLib::Paths ToClipper(const RaftPaths& paths)
{
    ClipperLib::Paths out(paths.size());
    for (size_t i = 0; i < paths.size(); ++i)
    {
        out[i].reserve(paths[i].size());
        for (const RaftPoint& p : paths[i])
            out[i].emplace_back(p.X, p.Y);
    }
    return out;
}

RaftPaths FromClipper(const ClipperLib::Paths& paths)
{
    RaftPaths out(paths.size());
    for (size_t i = 0; i < paths.size(); ++i)
    {
        out[i].reserve(paths[i].size());
        for (const ClipperLib::IntPoint& p : paths[i])
            out[i].push_back(RaftPoint{p.X, p.Y});
    }
    return out;
}

// subject (non-zero) AND clip (even-odd) into subject; empty on failure.
void Intersect(RaftPaths& subject, const RaftPath& clip)
{
    ClipperLib::Paths solution;
    const bool bOk = CallReportingExceptions(
        {"clipping library: intersection", "clipping library: intersection", __FILE__, __LINE__},
        [&]
        {
            ClipperLib::Clipper clipper;
            clipper.AddPaths(ToClipper(subject), ClipperLib::ptSubject, true);
            clipper.AddPath(ToClipper({clip}).front(), ClipperLib::ptClip, true);
            return clipper.Execute(ClipperLib::ctIntersection, solution, ClipperLib::pftNonZero,
                                   ClipperLib::pftEvenOdd);
        });
    subject = bOk ? FromClipper(solution) : RaftPaths();
}

// --- Hatching --------------------------------------------------------------

// A crossing of hatch line k at the coordinate v along it.
struct Crossing
{
    int64_t k;
    int64_t v;
};

bool IsOdd(int64_t k)
{
    return k % 2 != 0;
}

// floor((x - 1) / s) with truncating divisions: the highest line below x.
int64_t LineBelow(int64_t x, int64_t s)
{
    return x > 0 ? (x - 1) / s : (x - s) / s;
}

void AddChain(const RaftPath& chain, RaftPaths& segments)
{
    for (size_t i = 1; i < chain.size(); ++i)
        AddSegment(chain[i - 1], chain[i], segments);
}

// Zig-zag hatching with lines x = k * s. The connectors run along each
// polygon from a crossing on an even line to the next crossing; a contour
// piece that leaves an odd line gives segments only when it comes back to an
// odd line. Connectors and lines share their end points exactly, so that
// JoinSegments chains them.
void ZigZagHatch(const RaftPaths& polygons, int64_t nLow, int64_t nHigh, int64_t nMinLength,
                 int64_t s, bool bOneLineRule, RaftPaths& segments)
{
    if (s <= 0)
        return;
    const int64_t kFrom = nLow / s;
    const int64_t kTo = nHigh / s;
    std::vector<Crossing> crossings;
    for (const RaftPath& polygon : polygons)
    {
        if (polygon.empty())
            continue;
        RaftPath startChain;
        RaftPath pending;
        RaftPoint prev = polygon.back();
        bool bFirst = true;
        bool bEvenParity = false;  // the previous crossing lay on an even line
        for (const RaftPoint& cur : polygon)
        {
            // An edge along the lines crosses none, but the connectors still
            // follow it: skipping it would join its ends across the inside
            // (or the outside) of the polygon.
            const bool bRight = cur.X > prev.X;
            const int64_t kBegin = bRight ? LineBelow(prev.X, s) + 1 : LineBelow(prev.X, s);
            const int64_t kEnd = bRight ? LineBelow(cur.X, s) : LineBelow(cur.X, s) + 1;
            const bool bCrosses = cur.X != prev.X && (bRight ? kBegin <= kEnd : kBegin >= kEnd);
            if (bFirst)
            {
                startChain.push_back(prev);
                if (!bCrosses)
                {
                    prev = cur;
                    continue;
                }
            }
            RaftPoint last = prev;
            for (int64_t k = kBegin; bCrosses; k += bRight ? 1 : -1)
            {
                const int64_t x = k * s;
                const RaftPoint c{x, cur.Y + (prev.Y - cur.Y) * (x - cur.X) / (prev.X - cur.X)};
                crossings.push_back(Crossing{k, c.Y});
                if (bFirst)
                {
                    startChain.push_back(c);
                }
                else if (bEvenParity)
                {
                    AddSegment(last, c, segments);
                    pending.clear();
                    if (IsOdd(k))
                        pending.push_back(c);
                }
                else
                {
                    if (IsOdd(k) && !pending.empty())
                    {
                        AddChain(pending, segments);
                        AddSegment(pending.back(), c, segments);
                    }
                    pending.clear();
                }
                bEvenParity = !IsOdd(k);
                bFirst = false;
                last = c;
                if (k == kEnd)
                    break;
            }
            if (bEvenParity)
                AddSegment(last, cur, segments);
            else
                pending.push_back(cur);
            prev = cur;
        }
        if (startChain.size() >= 2)
            AddChain(startChain, segments);
    }

    if (bOneLineRule && kTo == kFrom && crossings.size() < 3)
        return;
    // Each line's crossings in ascending order, taken in pairs.
    std::sort(crossings.begin(), crossings.end(),
              [](const Crossing& a, const Crossing& b)
              {
                  const int n = CompareInt64(a.k, b.k);
                  return n != 0 ? n < 0 : CompareInt64(a.v, b.v) < 0;
              });
    for (size_t i = 0; i < crossings.size();)
    {
        size_t j = i;
        while (j < crossings.size() && crossings[j].k == crossings[i].k)
            ++j;
        const int64_t k = crossings[i].k;
        if (k >= kFrom && k <= kTo)
        {
            for (size_t n = i; n + 1 < j; n += 2)
            {
                if (crossings[n + 1].v - crossings[n].v >= nMinLength)
                    AddSegment(RaftPoint{k * s, crossings[n].v},
                               RaftPoint{k * s, crossings[n + 1].v}, segments);
            }
        }
        i = j;
    }
}

RaftPaths SwapXY(const RaftPaths& paths)
{
    RaftPaths out = paths;
    for (RaftPath& path : out)
        for (RaftPoint& p : path)
            std::swap(p.X, p.Y);
    return out;
}

// --- Joining ---------------------------------------------------------------

// The segments' end points in point order, each point's ends in segment
// order, so that the first free segment at a point is found at once.
class SegmentEnds
{
public:
    explicit SegmentEnds(const RaftPaths& segments) : m_Taken(segments.size(), false)
    {
        for (size_t i = 0; i < segments.size(); ++i)
        {
            if (segments[i].empty())
                continue;
            m_Ends.push_back(End{segments[i].front(), i, false});
            m_Ends.push_back(End{segments[i].back(), i, true});
        }
        std::sort(m_Ends.begin(), m_Ends.end(),
                  [](const End& a, const End& b)
                  {
                      if (a.p.X != b.p.X)
                          return a.p.X < b.p.X;
                      if (a.p.Y != b.p.Y)
                          return a.p.Y < b.p.Y;
                      if (a.nSegment != b.nSegment)
                          return a.nSegment < b.nSegment;
                      return !a.bLast && b.bLast;
                  });
        m_Cursor.resize(m_Ends.size());
        for (size_t i = 0; i < m_Ends.size(); ++i)
            m_Cursor[i] = i;
    }

    bool IsTaken(size_t nSegment) const { return m_Taken[nSegment]; }
    void Take(size_t nSegment) { m_Taken[nSegment] = true; }
    // The first free segment with an end at p, or null.
    const std::pair<size_t, bool>* FirstFree(const RaftPoint& p)
    {
        const auto first = std::lower_bound(m_Ends.begin(), m_Ends.end(), p,
                                            [](const End& e, const RaftPoint& q)
                                            { return e.p.X != q.X ? e.p.X < q.X : e.p.Y < q.Y; });
        if (first == m_Ends.end() || first->p != p)
            return nullptr;
        // Taken segments only ever grow, so the point's cursor never steps
        // back: every end is passed over once.
        const size_t nGroup = size_t(first - m_Ends.begin());
        size_t i = m_Cursor[nGroup];
        while (i < m_Ends.size() && m_Ends[i].p == p && m_Taken[m_Ends[i].nSegment])
            ++i;
        m_Cursor[nGroup] = i;
        if (i == m_Ends.size() || m_Ends[i].p != p)
            return nullptr;
        m_Found = {m_Ends[i].nSegment, m_Ends[i].bLast};
        return &m_Found;
    }

private:
    struct End
    {
        RaftPoint p;
        size_t nSegment;
        bool bLast;  // the segment's last point
    };
    std::vector<End> m_Ends;
    std::vector<size_t> m_Cursor;  // per group start: the first end not known taken
    std::vector<bool> m_Taken;
    std::pair<size_t, bool> m_Found;
};

// Follows free segments from p: appends the points of each after p and goes
// on from its other end.
void FollowChain(RaftPoint p, SegmentEnds& ends, const RaftPaths& segments, RaftPath& out)
{
    while (const std::pair<size_t, bool>* found = ends.FirstFree(p))
    {
        const RaftPath& segment = segments[found->first];
        ends.Take(found->first);
        if (!found->second)
        {
            out.insert(out.end(), segment.begin() + 1, segment.end());
            p = segment.back();
        }
        else
        {
            out.insert(out.end(), segment.rbegin() + 1, segment.rend());
            p = segment.front();
        }
    }
}

// --- Small helpers ----------------------------------------------------------

float GridToMm(int64_t v, int32_t nGridScale)
{
    return float(v) / float(nGridScale);
}
}  // namespace

// ---------------------------------------------------------------------------
// Free operations

int64_t ManhattanLength(const RaftPath& polyline)
{
    int64_t nLength = 0;
    for (size_t i = 1; i < polyline.size(); ++i)
        nLength += std::llabs(polyline[i].X - polyline[i - 1].X) +
                   std::llabs(polyline[i].Y - polyline[i - 1].Y);
    return nLength;
}

RaftRect BoundingRect(const RaftPaths& paths)
{
    RaftRect rect;
    bool bFirst = true;
    for (const RaftPath& path : paths)
    {
        for (const RaftPoint& p : path)
        {
            if (bFirst)
            {
                rect = RaftRect{p.X, p.Y, p.X, p.Y};
                bFirst = false;
                continue;
            }
            rect.left = std::min(rect.left, p.X);
            rect.top = std::min(rect.top, p.Y);
            rect.right = std::max(rect.right, p.X);
            rect.bottom = std::max(rect.bottom, p.Y);
        }
    }
    return rect;
}

void ZigZagHatchX(const RaftPaths& polygons, const RaftRect& rect, int64_t nMinLength,
                  int64_t nSpacing, RaftPaths& segments)
{
    ZigZagHatch(polygons, rect.left, rect.right, nMinLength, nSpacing, true, segments);
}

void ZigZagHatchY(const RaftPaths& polygons, const RaftRect& rect, int64_t nMinLength,
                  int64_t nSpacing, RaftPaths& segments)
{
    // The X hatch with the axes exchanged, and without its one-line rule.
    RaftPaths swapped;
    ZigZagHatch(SwapXY(polygons), rect.top, rect.bottom, nMinLength, nSpacing, false, swapped);
    for (RaftPath& segment : SwapXY(swapped))
        segments.push_back(std::move(segment));
}

void JoinSegments(const RaftPaths& segments, RaftPaths& output, int64_t nGap)
{
    SegmentEnds ends(segments);
    const size_t nFirstOutput = output.size();
    for (size_t i = 0; i < segments.size(); ++i)
    {
        if (ends.IsTaken(i) || segments[i].empty())
            continue;
        ends.Take(i);
        RaftPath polyline;
        FollowChain(segments[i].front(), ends, segments, polyline);
        std::reverse(polyline.begin(), polyline.end());
        polyline.insert(polyline.end(), segments[i].begin(), segments[i].end());
        FollowChain(segments[i].back(), ends, segments, polyline);

        if (output.size() > nFirstOutput)
        {
            RaftPath& last = output.back();
            const RaftPoint& a = last.back();
            const RaftPoint& b = polyline.front();
            if (std::max(std::llabs(a.X - b.X), std::llabs(a.Y - b.Y)) < nGap)
            {
                last.insert(last.end(), polyline.begin(), polyline.end());
                continue;
            }
        }
        output.push_back(std::move(polyline));
    }
}

void AddSegment(const RaftPoint& a, const RaftPoint& b, RaftPaths& paths)
{
    paths.push_back(RaftPath{a, b});
}

int CompareInt64(int64_t a, int64_t b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

// ---------------------------------------------------------------------------
// CRaftGenerator

CRaftGenerator::CRaftGenerator() : m_LayerParams(kRaftLayers)
{
    // Usable before the first raft: the values a task without raft
    // parameters would give.
    const PrintParams defaults;
    m_fRaftThick = kFallbackRaftThick;
    m_fRaftWidth = kFallbackRaftWidth;
    for (int i = 0; i < kRaftLayers; ++i)
    {
        m_nLineSpacing[i] = defaults.nRaftLineCount[i];
        m_fExtrude[i] = defaults.fRaftExtrude[i];
        m_fSpeed[i] = defaults.fRaftSpeed[i];
    }
}

CRaftGenerator::~CRaftGenerator() = default;

int64_t CRaftGenerator::ToGrid(float v) const
{
    const float fGrid = v * float(m_nGridScale);
    return std::clamp(TruncToInt64(fGrid), -kMaxGridCoordinate, kMaxGridCoordinate);
}

int CRaftGenerator::CreateRaft(const PrintTaskList& tasks, CPrintTask& raftTask)
{
    TraceStep(kTraceCreateRaft, __LINE__, 0);
    if (tasks.empty())
        return 0;
    const CPrintTask& firstTask = *tasks.front();
    UpdateRaftParam(firstTask);
    TraceStep(kTraceCreateRaft, __LINE__, 1);
    raftTask.m_PrintParams = firstTask.m_PrintParams;

    float fHighestX = -1e10f;
    float fLowestY = 1e10f;
    float fLowestZ = 0.0f;
    int nRaftLayers = 0;
    RaftPaths outlines;
    for (const CPrintTask* task : tasks)
    {
        const bool bNoRaft = (task->m_TaskInfo.nTaskFlags & kTaskFlagNoRaft) != 0;
        const int nLastLayer = bNoRaft ? kNoRaftFirstLayerNumber : kRaftFirstLayerNumber;
        for (CScanLayer* layer : task->m_ScanModel.m_LayerList)
        {
            HV_ASSERT(layer);
            if (!layer)
                continue;
            if (layer->GetLayerNumber() > nLastLayer)
                break;
            float fMin[3];
            float fMax[3];
            layer->GetBox(fMin, fMax);
            fHighestX = std::max(fHighestX, fMax[0]);
            fLowestY = std::min(fLowestY, fMin[1]);
            if (bNoRaft)
                continue;
            fLowestZ = std::min(fLowestZ, layer->m_fZ);
            CollectOutlines(layer, kOutlineGrowth, outlines);
            ++nRaftLayers;
        }
        if (task == &firstTask && !task->m_AuxiModel.m_LayerList.empty())
        {
            float fMin[3];
            float fMax[3];
            GetLayerListBox(task->m_AuxiModel.m_LayerList, fMin, fMax);
            fHighestX = std::max(fHighestX, fMax[0]);
            fLowestY = std::min(fLowestY, fMin[1]);
        }
    }
    m_fHighestX = fHighestX;
    m_fLowestZ = fLowestZ;
    TraceStep(kTraceCreateRaft, __LINE__, 2);

    TraceStep(kTraceCreateRaft, __LINE__, " Begin add raft layer ");
    if (nRaftLayers > 0)
    {
        CreateRaftTask(outlines, raftTask);
        std::snprintf(raftTask.m_TaskInfo.szTaskName, sizeof(raftTask.m_TaskInfo.szTaskName), "%s",
                      "Raft Task");
    }
    else
    {
        AddPrimeLine(fHighestX + kPrimeLineBeside, fLowestY - kPrimeLineBefore,
                     fLowestZ - kPrimeLineBelow, kPrimeLineLength, m_LayerParams[0].nTemperature,
                     raftTask.m_ScanModel.m_LayerList);
        std::snprintf(raftTask.m_TaskInfo.szTaskName, sizeof(raftTask.m_TaskInfo.szTaskName), "%s",
                      "NoRaft Task");
    }
    TraceStep(kTraceCreateRaft, __LINE__, 3);
    TraceStep(kTraceCreateRaft, __LINE__, " End ");
    return 1;
}

void CRaftGenerator::UpdateRaftParam(const CPrintTask& task)
{
    TraceStep(kTraceUpdateRaftParam, __LINE__, 0);
    const PrintParams& params = task.m_PrintParams;
    const PrintParams defaults;
    // Values that would divide by zero or make no raft fall back, reported.
    bool bUsable = true;
    const auto take = [&bUsable](float v, float fFallback)
    {
        if (IsPositive(v))
            return v;
        bUsable = false;
        return fFallback;
    };
    m_fRaftThick = take(params.fRaftThick, kFallbackRaftThick);
    m_fRaftWidth = take(params.fRaftWidth, kFallbackRaftWidth);
    for (int i = 0; i < kRaftLayers; ++i)
    {
        m_nLineSpacing[i] = params.nRaftLineCount[i];
        if (m_nLineSpacing[i] <= 0)
        {
            bUsable = false;
            m_nLineSpacing[i] = defaults.nRaftLineCount[i];
        }
        m_fExtrude[i] = take(params.fRaftExtrude[i], defaults.fRaftExtrude[i]);
        m_fSpeed[i] = take(params.fRaftSpeed[i], defaults.fRaftSpeed[i]);
    }
    if (!bUsable)
        std::printf("UpdateRaftParam: raft parameters that are not positive take their defaults\n");
    const bool bRaftParamsUsable = bUsable;
    HV_ASSERT(bRaftParamsUsable);
    TraceStep(kTraceUpdateRaftParam, __LINE__, 1);

    const int nTempTune = TruncToInt32(params.fRaftTempTune);
    const std::vector<MaterialRecord>& mats = task.m_TaskInfo.Mats;
    const ScanLayerList& layers = task.m_ScanModel.m_LayerList;
    for (int i = 0; i < kRaftLayers; ++i)
    {
        TraceStep(kTraceUpdateRaftParam, __LINE__, " for loop i = " + std::to_string(i));
        RaftLayerParam& entry = m_LayerParams[size_t(i)];
        const CScanLayer* layer = size_t(i) < layers.size() ? layers[size_t(i)] : nullptr;
        entry.eIdx = layer ? layer->m_nExtruder : 0;
        entry.mIdx = layer ? layer->m_nMaterial : 0;
        const auto traceIndices = [&]
        {
            TraceStep(kTraceUpdateRaftParam, __LINE__,
                      " eIdx:" + std::to_string(entry.eIdx) +
                          " mIdx:" + std::to_string(entry.mIdx) +
                          " Material number:" + std::to_string(mats.size()));
        };
        traceIndices();
        const auto inRange = [&mats](int n) { return n >= 0 && size_t(n) < mats.size(); };
        if (!inRange(entry.eIdx))
            entry.eIdx = 0;
        if (!inRange(entry.mIdx))
            entry.mIdx = 0;
        traceIndices();
        const int nMatTemp = mats.empty() ? 0 : mats[size_t(entry.eIdx)].nMaterialTemp;
        if (i == 0)
            entry.nTemperature = TruncToInt32(double(nMatTemp) + nTempTune);
        else if (i == 1)
            entry.nTemperature = TruncToInt32(double(nMatTemp) + nTempTune * 0.5);
        else
            entry.nTemperature = nMatTemp;
        if (layer)
            entry.script = layer->m_SwitchScript;
    }
    TraceStep(kTraceUpdateRaftParam, __LINE__, " End");
}

bool CRaftGenerator::CollectOutlines(CScanLayer* layer, double dDistance, RaftPaths& outlines) const
{
    if (!layer)
        return false;
    const ScanPathList* paths = layer->GetPathList();
    if (!paths)
        return false;
    RaftPaths polygons;
    polygons.reserve(paths->size());
    for (const CScanPath* path : *paths)
    {
        RaftPath polygon;
        polygon.reserve(path->m_vecList.size());
        for (const ScanPoint& p : path->m_vecList)
            polygon.push_back(RaftPoint{ToGrid(p.x()), ToGrid(p.y())});
        polygons.push_back(std::move(polygon));
    }
    OffsetPaths(polygons, dDistance * m_nGridScale);
    outlines.insert(outlines.begin(), std::make_move_iterator(polygons.begin()),
                    std::make_move_iterator(polygons.end()));
    layer->ReleaseLoadedPaths();
    return true;
}

void CRaftGenerator::OffsetPaths(RaftPaths& polygons, double dDelta)
{
    ClipperLib::Paths solution;
    const bool bOk = CallReportingExceptions(
        {"clipping library: offset", "clipping library: offset", __FILE__, __LINE__},
        [&]
        {
            ClipperLib::ClipperOffset offsetter(kMiterLimit, kArcTolerance);
            offsetter.AddPaths(ToClipper(polygons), ClipperLib::jtRound,
                               ClipperLib::etClosedPolygon);
            offsetter.Execute(solution, dDelta);
            return true;
        });
    polygons = bOk ? FromClipper(solution) : RaftPaths();
}

void CRaftGenerator::CreateRaftTask(RaftPaths& outlines, CPrintTask& raftTask)
{
    TraceStep(kTraceCreateRaftTask, __LINE__, 0);
    const auto corner = [this](double x, double y) {
        return RaftPoint{ToGrid(float(x)), ToGrid(float(y))};
    };
    const PrinterInfo& p = m_PrinterInfo;
    const RaftPath buildArea = {corner(p.dXMin, p.dYMin), corner(p.dXMax, p.dYMin),
                                corner(p.dXMax, p.dYMax), corner(p.dXMin, p.dYMax),
                                corner(p.dXMin, p.dYMin)};
    TraceStep(kTraceCreateRaftTask, __LINE__, 1);
    Intersect(outlines, buildArea);
    TraceStep(kTraceCreateRaftTask, __LINE__, 2);

    // Spacings of at least one grid unit: a hatch needs lines apart. A line
    // wider than the whole grid hatches as one that spans it; the bound keeps
    // the spacings and the inset far inside 64-bit grid arithmetic.
    const float fWidth = std::min(float(m_nGridScale) * m_fRaftWidth, float(kMaxGridCoordinate));
    const int64_t nBaseSpacing = std::max<int64_t>(1, TruncToInt64(m_nLineSpacing[0] * fWidth));
    const int64_t nTopSpacing = std::max<int64_t>(1, TruncToInt64(m_nLineSpacing[2] * fWidth));
    const int64_t nMinLength = TruncToInt64(fWidth);
    TraceStep(kTraceCreateRaftTask, __LINE__, 3);

    RaftPaths inner = outlines;
    OffsetPaths(inner, -kBaseInset * fWidth);
    const RaftRect innerRect = BoundingRect(inner);
    const RaftRect outerRect = BoundingRect(outlines);
    TraceStep(kTraceCreateRaftTask, __LINE__, 4);

    RaftPaths baseSegments;
    RaftPaths topSegments;
    ZigZagHatchX(inner, innerRect, nMinLength, nBaseSpacing, baseSegments);
    ZigZagHatchY(outlines, outerRect, nMinLength, nTopSpacing, topSegments);
    TraceStep(kTraceCreateRaftTask, __LINE__, 5);

    RaftPaths baseLines;
    RaftPaths topLines;
    JoinSegments(baseSegments, baseLines, kJoinGapMm * m_nGridScale);
    JoinSegments(topSegments, topLines, kJoinGapMm * m_nGridScale);
    TraceStep(kTraceCreateRaftTask, __LINE__, 6);

    ScanLayerList& layers = raftTask.m_ScanModel.m_LayerList;
    AddRaftLayers(outlines, baseLines, topLines, layers);
    TraceStep(kTraceCreateRaftTask, __LINE__, 7);
    if (!layers.empty())
        layers.front()->m_fPrintTime += kPrimeLayerExtraTime;
    TraceStep(kTraceCreateRaftTask, __LINE__, " End");
}

RaftCompensation CRaftGenerator::GetCompensation(float x, float y, int nLayer) const
{
    const C2DCompTable& t = m_CompTable;
    const int R = t.m_nRows;
    const int C = t.m_nCols;
    const double x0 = t.m_dXFrom;
    const double x1 = t.m_dXTo;
    const double y0 = t.m_dYFrom;
    const double y1 = t.m_dYTo;
    // A table without values, or over no rectangle, corrects nothing.
    if (!t.HasValues() || R < 2 || C < 2 || !(x1 > x0) || !(y1 > y0))
        return RaftCompensation();

    // The cell of a coordinate: 0 before the first row (column), R after the
    // last; the limits of the outer cells reach far beyond the table.
    constexpr double kFarBelow = -1e11;
    constexpr double kFarAbove = 1e10;
    const auto cell = [](double v, double v0, double v1, int n, double& lo, double& hi)
    {
        const double step = (v1 - v0) / (n - 1);
        int i = TruncToInt32((v - v0) / (v1 - v0) * (n - 1) + 1);
        i = std::clamp(i, 0, n);
        lo = i > 0 ? v0 + (i - 1) * step : kFarBelow;
        hi = i < n ? v0 + i * step : kFarAbove;
        return i;
    };
    double xl, xr, yl, yr;
    const int i = cell(x, x0, x1, R, xl, xr);
    const int j = cell(y, y0, y1, C, yl, yr);
    const int r0 = std::clamp(i - 1, 0, R - 1);
    const int r1 = std::clamp(i, 0, R - 1);
    const int c0 = std::clamp(j - 1, 0, C - 1);
    const int c1 = std::clamp(j, 0, C - 1);
    const double tx = (x - xl) / (xr - xl);
    const double ty = (y - yl) / (yr - yl);
    const double a0 = t.Value(r0, c0) + (t.Value(r1, c0) - t.Value(r0, c0)) * tx;
    const double a1 = t.Value(r0, c1) + (t.Value(r1, c1) - t.Value(r0, c1)) * tx;
    const double w = a0 + (a1 - a0) * ty;

    // The whole value on layer 0, two thirds on layer 1, one on layer 2.
    const float fShare = float((kRaftLayers - nLayer) - 1) / 3.0f;
    RaftCompensation result;
    result.fHeight = float(w * fShare);
    result.fStep = float(w / 3.0);
    return result;
}

void CRaftGenerator::ConvertToRaftPath(const RaftPath& polyline, int nLayer, float fExtrude,
                                       bool bClosed, CScanPath& path) const
{
    if (polyline.empty())
        return;
    const float t = m_fRaftThick;
    const auto mm = [this](const RaftPoint& p)
    { return std::make_pair(GridToMm(p.X, m_nGridScale), GridToMm(p.Y, m_nGridScale)); };
    const auto extrusionScale = [t](float fStep)
    { return std::min(kMaxExtrusionScale, (fStep + t) / t); };
    const auto point = [](float x, float y, float z, float a)
    { return ScanPoint{x, y, z, a, 0.0f, 0}; };

    auto [fPrevX, fPrevY] = mm(bClosed ? polyline.back() : polyline.front());
    const RaftCompensation start = GetCompensation(fPrevX, fPrevY, nLayer);
    float fAnchor = start.fHeight;
    const float fLift = nLayer == 0 ? kFirstLayerLift : 0.0f;
    const float z0 = float(nLayer) * t;
    path.m_vecList.push_back(point(fPrevX, fPrevY, z0 - fAnchor + fLift, kRaftWithdraw));
    if (fLift > 0.01f)
        path.m_vecList.push_back(point(fPrevX, fPrevY, z0 - fAnchor, 0.0f));

    for (size_t n = bClosed ? 0 : 1; n < polyline.size(); ++n)
    {
        const auto [fX, fY] = mm(polyline[n]);
        if (std::fabs(fX - fPrevX) < kSamePointDistance &&
            std::fabs(fY - fPrevY) < kSamePointDistance)
            continue;
        const RaftCompensation c = GetCompensation(fX, fY, nLayer);
        const float d = c.fHeight - fAnchor;
        const float fLength = std::hypot(fX - fPrevX, fY - fPrevY);
        const float fScale = extrusionScale(c.fStep) * fExtrude;
        if (std::fabs(d) > kCompensationStep)
        {
            // The height follows the platform in steps of at most 0.1 mm.
            const int m = TruncToInt32(std::fabs(d) / kCompensationStep + 1);
            for (int k = 1; k <= m; ++k)
            {
                const float f = float(k) / float(m);
                path.m_vecList.push_back(
                    point(fPrevX + f * (fX - fPrevX), fPrevY + f * (fY - fPrevY),
                          z0 - (fAnchor + float(k) * d / float(m)), fLength / float(m) * fScale));
            }
            fAnchor = c.fHeight;
        }
        else
        {
            path.m_vecList.push_back(point(fX, fY, z0 - fAnchor, fLength * fScale));
        }
        fPrevX = fX;
        fPrevY = fY;
    }
}

CScanPath* CRaftGenerator::NewRaftPath(float z, float fSpeed, int nTemperature) const
{
    auto* path = new CScanPath;
    path->m_nPathID = 0;
    path->m_nPathFlag = kRaftPathFlag;
    path->m_fZ = z;
    path->m_fSpeed = fSpeed;
    path->m_nTemperature = nTemperature;
    path->m_fAcc = kRaftPathAcceleration;
    path->m_fExtra[0] = kRaftPathAcceleration;
    path->m_fPrintTime = 0.0f;
    path->m_fMaterialUsage = 0.0f;
    path->m_fSpeedFactor = 1.0f;
    return path;
}

void CRaftGenerator::AddRaftLayer(const RaftPaths& outlines, const RaftPaths& hatch, int nLayer,
                                  ScanLayerList& layers) const
{
    // clang-format off
    HV_ASSERT(nLayer<int(m_LayerParams.size()));
    HV_ASSERT(nLayer>=0 && nLayer<4);
    // clang-format on
    if (nLayer < 0 || nLayer >= kRaftLayers || nLayer >= int(m_LayerParams.size()))
        return;
    const RaftLayerParam& entry = m_LayerParams[size_t(nLayer)];
    const float z = float(nLayer) * m_fRaftThick;
    auto* layer = new CScanLayer;
    layer->m_fZ = z;
    int64_t nLength = 0;
    double dTime = 0.0;
    const auto addPaths = [&](const RaftPaths& polylines, bool bClosed)
    {
        for (const RaftPath& polyline : polylines)
        {
            if (polyline.size() < 2)
                continue;
            CScanPath* path = NewRaftPath(z, m_fSpeed[nLayer], entry.nTemperature);
            ConvertToRaftPath(polyline, nLayer, m_fExtrude[nLayer], bClosed, *path);
            path->m_nMaterial = entry.mIdx;
            path->m_nExtruder = entry.eIdx;
            layer->m_PathList.push_back(path);
            nLength += ManhattanLength(polyline);
            dTime += kPathTime + kPointTime * double(polyline.size());
        }
    };
    addPaths(hatch, false);
    addPaths(outlines, true);
    layer->m_nFlags |= (nLayer + 1) * 65536;
    layer->m_nMaterial = entry.mIdx;
    layer->m_nExtruder = entry.eIdx;
    const double dLengthMm = double(nLength) / m_nGridScale;
    layer->m_fMaterialUsage = float(m_fExtrude[nLayer] * dLengthMm);
    layer->m_fPrintTime = float(dTime + dLengthMm / m_fSpeed[nLayer]);
    layer->m_SwitchScript = entry.script;
    layers.push_back(layer);
}

void CRaftGenerator::AddRaftLayers(const RaftPaths& outlines, const RaftPaths& base,
                                   const RaftPaths& top, ScanLayerList& layers) const
{
    AddRaftPrimeLine(outlines, layers);
    AddRaftLayer(outlines, base, 0, layers);
    AddRaftLayer(outlines, base, 1, layers);
    AddRaftLayer(RaftPaths(), top, 2, layers);
    AddRaftLayer(RaftPaths(), top, 3, layers);
}

void CRaftGenerator::AddRaftPrimeLine(const RaftPaths& outlines, ScanLayerList& layers) const
{
    const RaftRect rect = BoundingRect(outlines);
    const float x = std::max(m_fHighestX + kPrimeLineBeside,
                             float(rect.right / m_nGridScale) + kPrimeLineBeside);
    const float y = float(rect.top / m_nGridScale) - kPrimeLineBefore;
    AddPrimeLine(x, y, m_fLowestZ - kPrimeLineBelow, kPrimeLineLength,
                 m_LayerParams[0].nTemperature, layers);
}

void CRaftGenerator::AddPrimeLine(float x, float y, float z, float fLength, int nTemperature,
                                  ScanLayerList& layers) const
{
    const PrinterInfo& p = m_PrinterInfo;
    const float fX = std::min(float(p.dXMax) + kPrimeLineMaxBeyondX, x);
    const float fL = std::min(float(p.dYMax - p.dYMin) - kPrimeLineYMargin, fLength);
    const float fY = std::min(float(p.dYMax) - fL, std::max(float(p.dYMin), y));
    const float fSpeed = m_fSpeed[0];
    const RaftLayerParam& entry = m_LayerParams[0];

    auto* layer = new CScanLayer;
    layer->m_fZ = z;
    layer->m_fPrintTime = fL / fSpeed;
    layer->m_fMaterialUsage = 0.0f;
    layer->m_nFlags |= kLayerFlagRaft;
    CScanPath* path = NewRaftPath(0.0f, fSpeed, nTemperature);
    path->m_vecList = {
        ScanPoint{fX, fY, 0.0f, 0.0f, fSpeed, 0},
        ScanPoint{fX, fY + fL - kPrimeLineWipe, 0.0f, m_fExtrude[0] * fL, fSpeed, 0},
        ScanPoint{fX, fY + fL, 0.0f, 0.0f, kPrimeLineWipeSpeedFactor * fSpeed, 0},
    };
    path->m_nMaterial = entry.mIdx;
    path->m_nExtruder = entry.eIdx;
    layer->m_PathList.push_back(path);
    layer->m_nMaterial = entry.mIdx;
    layer->m_nExtruder = entry.eIdx;
    layer->m_SwitchScript = entry.script;
    layers.insert(layers.begin(), layer);
}
