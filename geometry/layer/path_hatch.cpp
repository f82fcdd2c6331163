#include "geometry/path.h"

// CLayer::AddHatchPaths: zig-zag hatch paths that join the fill segments of
// successive scan lines (CHatchLines, geometry/layer/hatch.h) by straight
// links of limited length. The crossings are consumed, so every fill
// segment is printed by exactly one path.

#include <algorithm>

#include "foundation/assertreport.h"
#include "geometry/layer/hatch.h"
#include "geometry/layer/units.h"

namespace
{
// Room reserved for a path of CLayer::AddHatchPaths.
constexpr size_t kHatchPathReserve = 64;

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
            EraseCrossingPair(xs, k, nPartner);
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
