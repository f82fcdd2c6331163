// Scan-line crossings of a layer's closed contours: the packed crossings of
// CHatch and the plain x values of CHatchLines, and the removal of short
// segments. The joining into paths is in hatch_paths.cpp
// and path_hatch.cpp.

#include "geometry/layer/hatch.h"

#include <algorithm>
#include <climits>

#include "foundation/assertreport.h"
#include "geometry/layer/units.h"

namespace
{
// Layers that would need more lines or crossings are refused with a
// report: a real layer needs a few thousand lines, and a tiny spacing from
// a configuration must not allocate gigabytes.
constexpr int64_t kMaxHatchLines = int64_t{1} << 22;
constexpr uint64_t kMaxHatchCrossings = uint64_t{1} << 26;
// Room reserved per line: most lines cross a few contours.
constexpr size_t kLineReserve = 6;
// From 2^32 units (4295 m, beyond the 32-bit range of unit coordinates) on,
// every spacing leaves only the line y = 0 among the points, so capping it
// there gives the same crossings, and a huge or infinite spacing from a
// configuration cannot overflow the line arithmetic.
constexpr int64_t kMaxHatchSpace = int64_t{1} << 32;
// The wide key: an x offset below 2^32 in the upper half, the point's
// position among all loops below 2^32 in the lower half.
constexpr int64_t kWideSpan = int64_t{1} << 32;
constexpr int64_t kWideBias = int64_t{1} << 31;

struct ScanGrid
{
    int64_t nSpace = 0;
    int64_t nY0 = 0;  // y of line 0
    size_t nLines = 0;
};

// Lines on whole multiples of the spacing with two spare lines below and
// above the points of the layer. False (nothing to hatch) for a layer
// without points or a spacing below one unit.
bool MakeScanGrid(const CLayer& layer, double dSpace, ScanGrid& grid)
{
    // The range is taken from the points: a cached box may be stale after
    // the caller rotated or shifted the contours, and a line range that
    // misses an edge would lose its crossings.
    _BoundBox2<ClipperLib::IntPoint> box;
    for (const CContour& c : layer.m_Contours)
    {
        for (const ClipperLib::IntPoint& p : c)
            box.AddPoint(p);
    }
    if (box.IsUnset())
        return false;
    const int64_t nSpace = std::min(TruncMmToUnits(dSpace), kMaxHatchSpace);
    HV_ASSERT(nSpace > 0);
    if (nSpace <= 0)
        return false;
    const int64_t minN = box.min.Y / nSpace - 2;
    const int64_t maxN = box.max.Y / nSpace + 2;
    HV_ASSERT(maxN > minN);
    const int64_t nLines = maxN - minN + 1;
    HV_ASSERT(nLines <= kMaxHatchLines);
    if (!(maxN > minN) || nLines > kMaxHatchLines)
        return false;
    grid.nSpace = nSpace;
    grid.nY0 = nSpace * minN;
    grid.nLines = static_cast<size_t>(nLines);
    return true;
}

// The lines an edge from y0 to y1 crosses: nCount lines from nFirst,
// upward or downward, every one with min(y0, y1) <= y < max(y0, y1).
struct EdgeLines
{
    int64_t nFirst;
    int64_t nCount;
    bool bUp;
};

EdgeLines LinesOfEdge(int64_t y0, int64_t y1, const ScanGrid& grid)
{
    // Both are at least one spacing above line 0, so the divisions are
    // floors and ceilings of positive values.
    const int64_t s = grid.nSpace;
    const int64_t d0 = y0 - grid.nY0;
    const int64_t d1 = y1 - grid.nY0;
    if (y0 < y1)
    {
        const int64_t nFirst = (d0 + s - 1) / s;
        const int64_t nLast = (d1 - 1) / s;
        return {nFirst, std::max<int64_t>(0, nLast - nFirst + 1), true};
    }
    const int64_t nFirst = (d0 - 1) / s;
    const int64_t nLast = (d1 + s - 1) / s;
    return {nFirst, std::max<int64_t>(0, nFirst - nLast + 1), false};
}

// Calls onCrossing(line, x, y) for every crossing of the closed contour in
// edge order, and onVertex(i) after the crossings of the edge that ends at
// point i. Horizontal edges have no crossings.
template <typename OnCrossing, typename OnVertex>
void ForEachCrossing(const ClipperLib::Path& c, const ScanGrid& grid, OnCrossing&& onCrossing,
                     OnVertex&& onVertex)
{
    for (size_t i = 1; i < c.size(); ++i)
    {
        const ClipperLib::IntPoint& p0 = c[i - 1];
        const ClipperLib::IntPoint& p1 = c[i];
        if (p0.Y != p1.Y)
        {
            const EdgeLines lines = LinesOfEdge(p0.Y, p1.Y, grid);
            for (int64_t j = 0; j < lines.nCount; ++j)
            {
                const int64_t nLine = lines.bUp ? lines.nFirst + j : lines.nFirst - j;
                if (nLine < 0 || static_cast<size_t>(nLine) >= grid.nLines)
                    continue;
                const int64_t cury = grid.nY0 + nLine * grid.nSpace;
                if (!(cury >= std::min(p0.Y, p1.Y) && cury < std::max(p0.Y, p1.Y)))
                    HvReportAssertion(
                        "cury >= std::min( p0->y,p1->y) && cury < std::max(p0->y, p1->y)", __FILE__,
                        __LINE__);
                const auto x = p0.X + static_cast<int64_t>(static_cast<__int128>(p1.X - p0.X) *
                                                           (cury - p0.Y) / (p1.Y - p0.Y));
                onCrossing(static_cast<size_t>(nLine), x, cury);
            }
        }
        onVertex(i);
    }
}

uint64_t CountCrossings(const ClipperLib::Path& c, const ScanGrid& grid)
{
    uint64_t n = 0;
    for (size_t i = 1; i < c.size(); ++i)
    {
        if (c[i - 1].Y != c[i].Y)
            n += static_cast<uint64_t>(LinesOfEdge(c[i - 1].Y, c[i].Y, grid).nCount);
    }
    return n;
}

// The crossings of all closed contours, or false (with a report) when there
// are too many to hold.
bool CountLayerCrossings(const CLayer& layer, const ScanGrid& grid, uint64_t& nCrossings)
{
    nCrossings = 0;
    for (const CContour& c : layer.m_Contours)
    {
        if (c.IsClosed())
            nCrossings += CountCrossings(c, grid);
    }
    HV_ASSERT(nCrossings <= kMaxHatchCrossings);
    return nCrossings <= kMaxHatchCrossings;
}

std::vector<HatchLine> MakeLines(const ScanGrid& grid)
{
    std::vector<HatchLine> lines(grid.nLines);
    for (size_t j = 0; j < grid.nLines; ++j)
    {
        lines[j].first = grid.nY0 + static_cast<int64_t>(j) * grid.nSpace;
        lines[j].second.reserve(kLineReserve);
    }
    return lines;
}

int TruncToInt(int64_t n)
{
    return static_cast<int>(std::clamp<int64_t>(n, INT_MIN, INT_MAX));
}

// Sorts a line and removes, in one pass from the left, every pair of
// neighbours at most nMinLen apart: a fill segment that short disappears,
// a gap that short merges its two segments. The count stays even.
template <typename XOf>
void SortAndFilter(std::vector<int64_t>& hls, int64_t nMinLen, XOf&& xOf)
{
    // clang-format off
    HV_ASSERT(!(hls.size()&1));
    // clang-format on
    std::sort(hls.begin(), hls.end());
    if (hls.size() & 1)
        hls.pop_back();
    size_t nOut = 0;
    size_t i = 0;
    while (i + 1 < hls.size())
    {
        if (xOf(hls[i + 1]) - xOf(hls[i]) > nMinLen)
        {
            hls[nOut++] = hls[i];
            ++i;
        }
        else
        {
            i += 2;
        }
    }
    if (i < hls.size())
        hls[nOut++] = hls[i];
    hls.resize(nOut);
}
}  // namespace

// --- CHatch --------------------------------------------------------------------------

int64_t CHatch::MakeKey(int64_t x, size_t nLoop, size_t nPoint, uint64_t nLoopStart) const
{
    if (m_bWideKeys)
        return (x - m_nKeyOriginX - kWideBias) * kWideSpan +
               static_cast<int64_t>(nLoopStart + nPoint);
    // A sum, not a shift: a negative x stays negative.
    const int64_t val = x * (int64_t{1} << 40) + static_cast<int64_t>(nLoop) * (int64_t{1} << 24) +
                        static_cast<int64_t>(nPoint);
    const size_t contourIdx = nLoop;
    const size_t pIdx = nPoint;
    HV_ASSERT(HL_GetX(val) == x);
    HV_ASSERT(HL_GetContourIdx(val) == size_t(contourIdx));
    HV_ASSERT(HL_GetPointIdx(val) == pIdx);
    return val;
}

int64_t CHatch::CrossingX(int64_t key) const
{
    if (!m_bWideKeys)
        return HL_GetX(key);
    const auto nPos = static_cast<int64_t>(static_cast<uint64_t>(key) & 0xFFFFFFFFu);
    return (key - nPos) / kWideSpan + kWideBias + m_nKeyOriginX;
}

size_t CHatch::CrossingLoop(int64_t key) const
{
    if (!m_bWideKeys)
        return HL_GetContourIdx(key);
    const uint64_t nPos = static_cast<uint64_t>(key) & 0xFFFFFFFFu;
    const auto it = std::upper_bound(m_LoopStart.begin(), m_LoopStart.end(), nPos);
    return static_cast<size_t>(it - m_LoopStart.begin()) - 1;
}

size_t CHatch::CrossingPoint(int64_t key) const
{
    if (!m_bWideKeys)
        return HL_GetPointIdx(key);
    const uint64_t nPos = static_cast<uint64_t>(key) & 0xFFFFFFFFu;
    return static_cast<size_t>(nPos - m_LoopStart[CrossingLoop(key)]);
}

void CHatch::Build(const CLayer& layer, double dSpace, double dMinLen)
{
    m_Loops.clear();
    m_Lines.clear();
    m_LoopStart.clear();
    m_bWideKeys = false;
    m_nKeyOriginX = 0;
    ScanGrid grid;
    uint64_t nCrossings = 0;
    if (!MakeScanGrid(layer, dSpace, grid) || !CountLayerCrossings(layer, grid, nCrossings))
        return;

    // The key layout is chosen before anything is packed: the packed form
    // when every crossing fits its fields, else the wide form.
    size_t nLoops = 0;
    size_t nLargestLoop = 0;
    uint64_t nAllPoints = 0;
    _BoundBox2<ClipperLib::IntPoint> box;
    for (const CContour& c : layer.m_Contours)
    {
        if (!c.IsClosed())
            continue;
        ++nLoops;
        const uint64_t nPoints = c.size() + CountCrossings(c, grid);
        nLargestLoop = std::max<size_t>(nLargestLoop, nPoints);
        nAllPoints += nPoints;
        for (const ClipperLib::IntPoint& p : c)
            box.AddPoint(p);
    }
    const bool bPacked =
        nLoops <= kPackedLoopLimit && nLargestLoop <= kPackedPointLimit &&
        (box.IsUnset() || (box.min.X > -kPackedXLimit && box.max.X < kPackedXLimit));
    if (!bPacked)
    {
        const bool bWideKeysFit =
            box.max.X - box.min.X < kWideSpan && nAllPoints < static_cast<uint64_t>(kWideSpan);
        HV_ASSERT(bWideKeysFit);
        if (!bWideKeysFit)
            return;
        m_bWideKeys = true;
        m_nKeyOriginX = box.min.X;
    }

    m_Lines = MakeLines(grid);
    m_Loops.reserve(nLoops);
    m_LoopStart.reserve(nLoops);
    uint64_t nLoopStart = 0;
    for (const CContour& c : layer.m_Contours)
    {
        if (!c.IsClosed())
            continue;
        const size_t nLoop = m_Loops.size();
        m_LoopStart.push_back(nLoopStart);
        ClipperLib::Path& loop = m_Loops.emplace_back();
        loop.reserve(c.size() + CountCrossings(c, grid));
        loop.push_back(c[0]);
        ForEachCrossing(
            c, grid,
            [&](size_t nLine, int64_t x, int64_t y)
            {
                loop.emplace_back(x, y);
                m_Lines[nLine].second.push_back(MakeKey(x, nLoop, loop.size() - 1, nLoopStart));
            },
            [&](size_t i) { loop.push_back(c[i]); });
        nLoopStart += loop.size();
    }
    RemoveShortSegments(TruncToInt(TruncMmToUnits(dMinLen)));
}

void CHatch::RemoveShortSegments(int nMinLen)
{
    for (HatchLine& line : m_Lines)
        SortAndFilter(line.second, nMinLen, [this](int64_t key) { return CrossingX(key); });
}

size_t CHatch::FindCrossingByX(const HatchLine& line, int64_t x) const
{
    // Keys sort by x first, so the first key with this x is the first match
    // in list order.
    const auto it =
        std::lower_bound(line.second.begin(), line.second.end(), x,
                         [this](int64_t key, int64_t value) { return CrossingX(key) < value; });
    if (it == line.second.end() || CrossingX(*it) != x)
        return kNoCrossing;
    return static_cast<size_t>(it - line.second.begin());
}

// --- CHatchLines ---------------------------------------------------------------------

CHatchLines& CHatchLines::Build(const CLayer& layer, double dSpace, double dMinLen)
{
    clear();
    ScanGrid grid;
    uint64_t nCrossings = 0;
    if (!MakeScanGrid(layer, dSpace, grid) || !CountLayerCrossings(layer, grid, nCrossings))
        return *this;
    std::vector<HatchLine> lines = MakeLines(grid);
    for (const CContour& c : layer.m_Contours)
    {
        if (!c.IsClosed())
            continue;
        ForEachCrossing(
            c, grid, [&](size_t nLine, int64_t x, int64_t) { lines[nLine].second.push_back(x); },
            [](size_t) {});
    }
    const int nMinLen = TruncToInt(TruncMmToUnits(dMinLen));
    for (HatchLine& line : lines)
        SortAndFilter(line.second, nMinLen, [](int64_t x) { return x; });
    static_cast<std::vector<HatchLine>&>(*this) = std::move(lines);
    return *this;
}
