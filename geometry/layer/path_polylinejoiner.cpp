// The slicer's polyline joiner: open pieces of a layer whose end points are
// mutual nearest neighbours closer than the join gap are joined, and a piece
// whose own ends are nearest to each other is closed. End points are filed
// in rows of the gap's height, each row ordered by x, so that a search looks
// only at three rows and within +-gap in x.

#include <algorithm>

#include "geometry/path.h"

struct PolylineEnds
{
    struct End
    {
        int32_t nRow;  // y / gap, truncated toward zero
        int64_t x;
        int64_t y;
        int64_t nEndID;  // 2i: head of contour i, 2i + 1: its tail
        bool operator<(const End& o) const
        {
            // Rows ascending, then the key x * 2^32 + end id.
            if (nRow != o.nRow)
                return nRow < o.nRow;
            if (x != o.x)
                return x < o.x;
            return nEndID < o.nEndID;
        }
    };
    struct Row
    {
        int32_t nRow;
        size_t nBegin;
        size_t nEnd;
    };

    std::vector<End> ends;
    std::vector<Row> rows;
    // Partner end id per end id, -1 = none.
    std::vector<int64_t> partner;
};

namespace
{
// The row index of a row number, or -1.
int64_t FindRow(const std::vector<PolylineEnds::Row>& rows, int64_t nRow)
{
    auto it = std::lower_bound(rows.begin(), rows.end(), nRow,
                               [](const PolylineEnds::Row& r, int64_t n) { return r.nRow < n; });
    return it != rows.end() && it->nRow == nRow ? it - rows.begin() : -1;
}
}  // namespace

int CLayer::JoinPolylines(int64_t nGap)
{
    const int64_t g = std::max<int64_t>(nGap, 1);
    m_nJoinGap = g;
    m_nJoinGap2 = g * g;

    PolylineEnds ends;
    for (size_t i = 0; i < m_Contours.size(); ++i)
    {
        const CContour& c = m_Contours[i];
        if (c.empty() || c.back() == c.front())
            continue;
        const auto nID = static_cast<int64_t>(2 * i);
        ends.ends.push_back({static_cast<int32_t>(c.front().Y / g), c.front().X, c.front().Y, nID});
        ends.ends.push_back(
            {static_cast<int32_t>(c.back().Y / g), c.back().X, c.back().Y, nID + 1});
    }
    if (ends.ends.empty())
        return 0;
    std::sort(ends.ends.begin(), ends.ends.end());
    for (size_t i = 0; i < ends.ends.size(); ++i)
    {
        if (ends.rows.empty() || ends.rows.back().nRow != ends.ends[i].nRow)
            ends.rows.push_back({ends.ends[i].nRow, i, i});
        ends.rows.back().nEnd = i + 1;
    }
    ends.partner.assign(2 * m_Contours.size(), -1);
    for (size_t i = 0; i < ends.ends.size(); ++i)
        FindNearestEnd(ends, i);

    std::vector<std::pair<int64_t, int64_t>> joints;
    for (const PolylineEnds::End& p : ends.ends)
    {
        const int64_t q = ends.partner[static_cast<size_t>(p.nEndID)];
        if (q != -1 && ends.partner[static_cast<size_t>(q)] == p.nEndID && p.nEndID < q)
            joints.emplace_back(p.nEndID, q);
    }
    JoinContours(joints);
    return static_cast<int>(joints.size());
}

void CLayer::FindNearestEnd(PolylineEnds& ends, size_t nEnd) const
{
    int64_t nBest = m_nJoinGap2;
    const int64_t nRow = ends.ends[nEnd].nRow;
    for (int64_t r = nRow - 1; r <= nRow + 1; ++r)
    {
        const int64_t nIndex = FindRow(ends.rows, r);
        if (nIndex >= 0)
            FindNearestInRow(ends, static_cast<size_t>(nIndex), nEnd, nBest);
    }
}

void CLayer::FindNearestInRow(PolylineEnds& ends, size_t nRow, size_t nEnd, int64_t& nBest) const
{
    const PolylineEnds::End& p = ends.ends[nEnd];
    const PolylineEnds::Row& row = ends.rows[nRow];
    // The ends left of x - gap are skipped by a search, not one by one.
    auto first = std::lower_bound(ends.ends.begin() + static_cast<std::ptrdiff_t>(row.nBegin),
                                  ends.ends.begin() + static_cast<std::ptrdiff_t>(row.nEnd),
                                  p.x - m_nJoinGap,
                                  [](const PolylineEnds::End& e, int64_t x) { return e.x < x; });
    for (size_t i = static_cast<size_t>(first - ends.ends.begin()); i < row.nEnd; ++i)
    {
        const PolylineEnds::End& q = ends.ends[i];
        if (q.x > p.x + m_nJoinGap)
            break;
        if (i == nEnd)
            continue;
        const int64_t dx = p.x - q.x;
        const int64_t dy = p.y - q.y;
        const int64_t d2 = dx * dx + dy * dy;
        if (d2 < nBest)
        {
            nBest = d2;
            ends.partner[static_cast<size_t>(p.nEndID)] = q.nEndID;
        }
    }
}

void CLayer::JoinContours(std::vector<std::pair<int64_t, int64_t>>& joints)
{
    // Each end id appears in at most one joint; where(id) finds it, so that
    // an end id replaced after a join is replaced in constant time.
    std::vector<int64_t> where(2 * m_Contours.size(), -1);
    auto slotOf = [&](int64_t nID) -> int64_t& { return where[static_cast<size_t>(nID)]; };
    auto valid = [&](int64_t nID) { return nID >= 0 && static_cast<size_t>(nID) < where.size(); };
    for (size_t j = 0; j < joints.size(); ++j)
    {
        if (valid(joints[j].first))
            slotOf(joints[j].first) = static_cast<int64_t>(2 * j);
        if (valid(joints[j].second))
            slotOf(joints[j].second) = static_cast<int64_t>(2 * j + 1);
    }
    // Replaces end id nFrom by nTo in the joints before joint nTaken.
    auto replace = [&](int64_t nFrom, int64_t nTo, size_t nTaken)
    {
        if (!valid(nFrom) || !valid(nTo))
            return;
        const int64_t nSlot = slotOf(nFrom);
        if (nSlot < 0 || static_cast<size_t>(nSlot / 2) >= nTaken)
            return;
        std::pair<int64_t, int64_t>& joint = joints[static_cast<size_t>(nSlot / 2)];
        (nSlot % 2 ? joint.second : joint.first) = nTo;
        slotOf(nTo) = nSlot;
        slotOf(nFrom) = -1;
    };
    for (size_t j = joints.size(); j-- > 0;)
    {
        const int64_t a = joints[j].first;
        const int64_t b = joints[j].second;
        if (!valid(a) || !valid(b))
            continue;
        CContour& A = m_Contours[static_cast<size_t>(a / 2)];
        CContour& B = m_Contours[static_cast<size_t>(b / 2)];
        if (A.size() < 2 || B.size() < 2)
            continue;
        const bool bTailA = a % 2 != 0;
        const bool bTailB = b % 2 != 0;
        if (&A == &B)
        {
            if (A.back() != A.front())
                A.push_back(A.front());
        }
        else if (bTailA && !bTailB)
        {
            A.insert(A.end(), B.begin(), B.end());
            B.clear();
            replace(b + 1, a, j);
        }
        else if (!bTailA && bTailB)
        {
            B.insert(B.end(), A.begin(), A.end());
            A.clear();
            replace(a + 1, b, j);
        }
        else if (bTailA && bTailB)
        {
            A.insert(A.end(), B.rbegin(), B.rend());
            B.clear();
            replace(b - 1, a, j);
        }
        else
        {
            ClipperLib::Path joined;
            joined.reserve(A.size() + B.size());
            joined.assign(A.rbegin(), A.rend());
            joined.insert(joined.end(), B.begin(), B.end());
            B.ClipperLib::Path::swap(joined);
            A.clear();
            replace(a + 1, b, j);
        }
    }
}
