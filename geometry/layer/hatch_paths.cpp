#include "geometry/layer/hatch.h"

// Joining scan-line crossings into zig-zag hatch paths along the boundary:
// CHatch::ToContours walks along the contour boundary from one line to the
// next (the straight links of CLayer::AddHatchPaths are in path_hatch.cpp).
// The crossings are consumed, so every fill segment is printed by exactly
// one path.

#include "foundation/assertreport.h"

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
    EraseCrossingPair(hls, nCrossing, nPartner);
    path.emplace_back(CrossingX(partner), yL);
    ++nLine;
    if (nLine >= m_Lines.size())
        return kNoCrossing;
    const int64_t yN = m_Lines[nLine].first;

    const size_t nLoop = CrossingLoop(partner);
    if (nLoop >= m_Loops.size())
        return kNoCrossing;
    const ClipperLib::Path& loop = m_Loops[nLoop];
    const size_t d = CrossingPoint(partner);
    const size_t m = loop.size();
    if (d >= m || m <= 2)
        return kNoCrossing;
    {
        const ClipperLib::IntPoint& p = loop[d];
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
        const ClipperLib::IntPoint& pt = loop[i];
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
