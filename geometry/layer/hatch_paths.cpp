// Joining scan-line crossings into zig-zag hatch paths: CHatch::ToContours
// walks along the contour boundary from one line to the next, and
// CLayer::AddHatchPaths links successive lines by straight moves of limited
// length. Both consume the crossings, so every fill segment is printed by
// exactly one path.

#include <algorithm>
#include <cstdlib>

#include "foundation/assertreport.h"
#include "geometry/layer/hatch.h"
#include "geometry/layer/units.h"

namespace
{
// Room reserved for a path of CLayer::AddHatchPaths.
constexpr size_t kHatchPathReserve = 64;

void ErasePair(std::vector<int64_t>& hls, size_t a, size_t b)
{
    const auto first = hls.begin() + static_cast<std::ptrdiff_t>(std::min(a, b));
    hls.erase(first, first + 2);
}
}  // namespace

// --- CHatch ----------------------------------------------------------------------------

void CHatch::ToContours(CLayer& result)
{
    for (size_t nLine = 0; nLine < m_Lines.size(); ++nLine)
    {
        std::vector<int64_t>& hls = m_Lines[nLine].second;
        while (!hls.empty())
        {
            // clang-format off
            HV_ASSERT(! (hls.size()&1));
            // clang-format on
            if (hls.size() & 1)
            {
                // The unpaired last crossing has no segment to fill.
                hls.pop_back();
                continue;
            }
            const size_t nPath = result.m_Contours.size();
            result.m_Contours.emplace_back();
            result.m_Contours[nPath].m_nContourFlag |= CONTOUR_HATCH;
            size_t nCursor = nLine;
            size_t k = hls.size() - 1;
            while (k != kNoCrossing)
                k = WalkToNextLine(nCursor, k, result.m_Contours[nPath]);
        }
    }
}

size_t CHatch::WalkToNextLine(size_t& nLine, size_t nCrossing, CContour& path)
{
    if (nLine >= m_Lines.size())
        return kNoCrossing;
    std::vector<int64_t>& hls = m_Lines[nLine].second;
    const int64_t yL = m_Lines[nLine].first;
    if (nCrossing >= hls.size())
        return kNoCrossing;
    path.emplace_back(CrossingX(hls[nCrossing]), yL);
    // Crossings pair up into fill segments: 0-1, 2-3, ...
    const size_t nPartner = (nCrossing & 1) ? nCrossing - 1 : nCrossing + 1;
    if (nPartner >= hls.size())
    {
        hls.erase(hls.begin() + static_cast<std::ptrdiff_t>(nCrossing));
        return kNoCrossing;
    }
    const int64_t partner = hls[nPartner];
    ErasePair(hls, nCrossing, nPartner);
    path.emplace_back(CrossingX(partner), yL);
    ++nLine;
    if (nLine >= m_Lines.size())
        return kNoCrossing;
    const int64_t yN = m_Lines[nLine].first;

    const size_t nLoop = CrossingLoop(partner);
    if (nLoop >= m_Loops.size())
        return kNoCrossing;
    const Path& loop = m_Loops[nLoop];
    const size_t d = CrossingPoint(partner);
    const size_t m = loop.size();
    if (d >= m || m <= 2)
        return kNoCrossing;
    {
        const IntPoint& p = loop[d];
        const CContour& c = path;
        HV_ASSERT(p == c.back());
    }
    // The boundary is walked toward the line above, once in one direction;
    // the closing point repeats point 0 and is stepped over.
    const size_t nNext = d + 1 < m ? d + 1 : 1;
    const size_t nPrev = d > 0 ? d - 1 : m - 2;
    const bool bForward = loop[nNext].Y > loop[nPrev].Y;
    const size_t nBoundaryStart = path.size();
    size_t i = d;
    for (size_t nStep = 0; nStep < m - 2; ++nStep)
    {
        if (bForward)
            i = i >= m - 1 ? 1 : i + 1;
        else
            i = i == 0 ? m - 2 : i - 1;
        const IntPoint& pt = loop[i];
        if (pt.Y == yN)
        {
            const size_t nFound = FindCrossingByX(m_Lines[nLine], pt.X);
            if (nFound != kNoCrossing)
                return nFound;
        }
        else if (pt.Y == yL)
        {
            // The boundary led back down to the same line, as in a pocket.
            const size_t nFound = FindCrossingByX(m_Lines[nLine - 1], pt.X);
            if (nFound != kNoCrossing)
            {
                --nLine;
                return nFound;
            }
        }
        if (pt.Y < yL || pt.Y > yN)
            break;
        path.push_back(pt);
    }
    // No continuation: of the boundary points of this step only the first
    // stays.
    if (path.size() > nBoundaryStart + 1)
        path.resize(nBoundaryStart + 1);
    return kNoCrossing;
}

// --- CLayer::AddHatchPaths ---------------------------------------------------------

namespace
{
// Whether line y is drawn along its length: its number y / spacing is a
// multiple of the period.
bool IsDrawnLine(int64_t y, int64_t nSpace, int nPeriod)
{
    // Periods 1 and -1 draw every line (and -1 must not reach the modulo).
    if (nPeriod == 1 || nPeriod == -1)
        return true;
    return (y / nSpace) % nPeriod == 0;
}

// The continuation on the next line (its pairs scanned from the left) from
// position h with the span [lo, hi] of the line just done; false when the
// path stops there.
bool ChooseContinuation(const std::vector<int64_t>& next, bool bRight, int64_t h, int64_t lo,
                        int64_t hi, size_t& nChosen, int64_t& nLink)
{
    for (size_t i = 0; i + 1 < next.size(); i += 2)
    {
        const int64_t l = next[i];
        const int64_t r = next[i + 1];
        if (l <= h && h <= r)
        {
            nChosen = bRight ? i : i + 1;
            nLink = bRight ? h - l : r - h;
            return true;
        }
        if (bRight)
        {
            if (l > hi)
                return false;
            if (lo <= l)
            {
                nChosen = i;
                nLink = l - lo;
                return true;
            }
        }
        else
        {
            if (r > hi)
                return false;
            if (lo <= r)
            {
                // A following pair that begins left of hi is nearer.
                if (i + 2 < next.size() && next[i + 2] < hi)
                    continue;
                nChosen = i + 1;
                nLink = hi - r;
                return true;
            }
        }
    }
    return false;
}
}  // namespace

void CLayer::AddHatchPaths(CHatchLines& lines, double dSpace, double dMaxLink, int n)
{
    const int64_t nSpace = TruncMmToUnits(dSpace);
    HV_ASSERT(nSpace > 0);
    if (nSpace <= 0)
        return;
    const int64_t nMaxLink = TruncMmToUnits(dMaxLink);
    HV_ASSERT(n != 0);
    const int nPeriod = n == 0 ? 1 : n;
    size_t nLowest = 0;
    for (;;)
    {
        while (nLowest < lines.size() && lines[nLowest].second.empty())
            ++nLowest;
        if (nLowest == lines.size())
            return;
        const size_t nPath = m_Contours.size();
        m_Contours.emplace_back();
        m_Contours[nPath].reserve(kHatchPathReserve);
        m_Contours[nPath].m_nContourFlag |= CONTOUR_HATCH;
        size_t nLine = nLowest;
        size_t k = 0;
        bool bRight = true;
        for (;;)
        {
            CContour& path = m_Contours[nPath];
            std::vector<int64_t>& xs = lines[nLine].second;
            const int64_t y = lines[nLine].first;
            const int64_t x = xs[k];
            path.emplace_back(x, y);
            const size_t nPartner = bRight ? k + 1 : k - 1;
            HV_ASSERT(nPartner < xs.size());
            if (nPartner >= xs.size())
            {
                xs.erase(xs.begin() + static_cast<std::ptrdiff_t>(k));
                break;
            }
            const int64_t px = xs[nPartner];
            ErasePair(xs, k, nPartner);
            // A drawn line is traversed and turns the path; a line that is
            // only touched keeps the direction and the position.
            int64_t h = x;
            int64_t other = px;
            if (IsDrawnLine(y, nSpace, nPeriod))
            {
                path.emplace_back(px, y);
                bRight = !bRight;
                std::swap(h, other);
            }
            const int64_t lo = std::min(h, other);
            const int64_t hi = std::max(h, other);
            if (nLine + 1 >= lines.size() || lines[nLine + 1].second.empty())
                break;
            size_t nChosen = 0;
            int64_t nLink = 0;
            if (!ChooseContinuation(lines[nLine + 1].second, bRight, h, lo, hi, nChosen, nLink) ||
                nLink >= nMaxLink)
                break;
            ++nLine;
            k = nChosen;
        }
    }
}
