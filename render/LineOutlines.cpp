#include "render/LineOutlines.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <system_error>
#include <thread>

#include "PathPlan/ScanLayer.h"
#include "foundation/saturate.h"
#include "geometry/path.h"

namespace
{
// Shares of the line width: the layer offset rounds the ends of the line,
// the simple offset then reaches the edge of the printed line at half the
// width from its centre.
constexpr double kCoreShare = 0.4;
constexpr double kEdgeShare = 0.1;
// Tolerance of the layer offset's simplification, mm.
constexpr double kOffsetTolerance = 0.01;
// Corners sharper than this get arcs in the simple offset, degrees.
constexpr double kCornerAngle = 30;
// Points with this x stand for no point and are left out of the strips.
constexpr int64_t kLeftOutX = 2147483647;
constexpr double kUnitsToMm = 0.001;
constexpr double kMmToUnits = 1000;
// Jobs a worker takes at once: enough to keep the shared counter cold.
constexpr size_t kJobsPerGrab = 8;

LineOutlines::Point ToPoint(const ClipperLib::IntPoint& p)
{
    return {float(double(p.X) * kUnitsToMm), float(double(p.Y) * kUnitsToMm)};
}

// The work layers of one thread, reused from job to job.
struct Workspace
{
    CLayer centre;
    CLayer core;
    CLayer edge;
};
}  // namespace

LineOutlines::LineOutlines(int nThreads) : m_nThreads(nThreads) {}

void LineOutlines::Add(const CContour& centre, double dWidth)
{
    m_Jobs.push_back(Job{&centre, nullptr, dWidth});
}

void LineOutlines::Add(const CScanPath& centre, double dWidth)
{
    m_Jobs.push_back(Job{nullptr, &centre, dWidth});
}

uint64_t LineOutlines::Vertices(size_t nJob) const
{
    const Result& result = m_Results[nJob];
    return 2 * result.heads.size() + result.points.size();
}

void LineOutlines::Release(size_t nJob)
{
    m_Results[nJob] = Result();
}

void LineOutlines::Run()
{
    const size_t nFirst = m_nComputed;
    const size_t nEnd = m_Jobs.size();
    m_nComputed = nEnd;
    if (nFirst == nEnd)
        return;
    m_Results.resize(nEnd);

    const auto compute = [this](size_t nJob, Workspace& work)
    {
        Job& job = m_Jobs[nJob];
        Result& result = m_Results[nJob];
        const double dWidth = job.dWidth;
        const CContour* pContour = job.pContour;
        const CScanPath* pPath = job.pPath;
        job = Job{nullptr, nullptr, dWidth};
        if (!std::isfinite(dWidth))
            return;
        work.centre.m_Contours.resize(1);
        CContour& centre = work.centre.m_Contours.front();
        centre.clear();
        if (pContour)
        {
            centre.reserve(2 * pContour->size());
            centre.insert(centre.end(), pContour->begin(), pContour->end());
        }
        else
        {
            centre.reserve(2 * pPath->m_vecList.size());
            for (const ScanPoint& p : pPath->m_vecList)
                centre.emplace_back(TruncToInt64(double(p.x()) * kMmToUnits),
                                    TruncToInt64(double(p.y()) * kMmToUnits));
        }
        // There and back: a closed loop around the line, open or not.
        const size_t nForward = centre.size();
        for (size_t i = nForward; i-- > 0;)
            centre.push_back(centre[i]);
        work.centre.Offset(work.core, kCoreShare * dWidth, true, kOffsetTolerance);
        work.core.SimpleOffset(work.edge, kEdgeShare * dWidth, true, kCornerAngle, true);

        size_t nPoints = 0;
        for (const CContour& c : work.edge.m_Contours)
            nPoints += c.size();
        result.heads.reserve(work.edge.m_Contours.size());
        result.points.reserve(nPoints);
        for (const CContour& c : work.edge.m_Contours)
        {
            if (c.empty())
                continue;
            const size_t nBefore = result.points.size();
            for (const ClipperLib::IntPoint& p : c)
            {
                if (p.X != kLeftOutX)
                    result.points.push_back(ToPoint(p));
            }
            result.heads.push_back(
                ContourHead{ToPoint(c.front()), ToPoint(c.back()), result.points.size() - nBefore});
        }
    };

    std::atomic<size_t> nNext{nFirst};
    const auto work = [&]
    {
        Workspace space;
        for (;;)
        {
            const size_t nAt = nNext.fetch_add(kJobsPerGrab);
            if (nAt >= nEnd)
                return;
            for (size_t i = nAt; i < std::min(nEnd, nAt + kJobsPerGrab); ++i)
                compute(i, space);
        }
    };

    size_t nThreads = m_nThreads > 0 ? size_t(m_nThreads)
                                     : size_t(std::max(1u, std::thread::hardware_concurrency()));
    nThreads = std::min(nThreads, (nEnd - nFirst + kJobsPerGrab - 1) / kJobsPerGrab);
    std::vector<std::thread> helpers;
    helpers.reserve(nThreads);
    for (size_t i = 1; i < nThreads; ++i)
    {
        try
        {
            helpers.emplace_back(work);
        }
        catch (const std::system_error&)
        {
            break;  // fewer helpers; this thread takes what they leave
        }
    }
    work();
    for (std::thread& helper : helpers)
        helper.join();
}
