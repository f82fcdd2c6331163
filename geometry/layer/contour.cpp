#include "geometry/layer/contour.h"

#include <cmath>

#include "foundation/assertreport.h"
#include "geometry/layer/units.h"

namespace
{
// Twice the area in square units is converted to mm^2 by one half times
// 1e-6 mm^2 per square unit.
constexpr double kDoubleAreaToMm2 = 5e-7;
}  // namespace

double CContour::GetArea_Double(bool bForce)
{
    if (!bForce && m_dArea != 0)
        return m_dArea;
    m_dArea = 0;
    const size_t n = size();
    if (n < 4 || back() != front())
        return 0;
    // The n - 1 distinct points as a ring: sum of y_i times (x of the
    // predecessor minus x of the successor). Exact; 128 bits so that even
    // partial sums of coordinates near the 32-bit limits cannot overflow.
    const ClipperLib::Path& p = *this;
    __int128 sum = static_cast<__int128>(p[0].Y) * (p[n - 2].X - p[1].X);
    for (size_t i = 1; i + 1 < n; ++i)
        sum += static_cast<__int128>(p[i].Y) * (p[i - 1].X - p[i + 1].X);
    m_dArea = static_cast<double>(sum) * kDoubleAreaToMm2;
    return m_dArea;
}

double CContour::GetLength(bool bForce)
{
    if (!bForce && m_dLength != 0)
        return m_dLength;
    m_dLength = 0;
    if (size() < 2)
        return 0;
    m_dLength = GetPolylineLength(*this) * kMmPerUnit;
    return m_dLength;
}

const _BoundBox2<ClipperLib::IntPoint>& CContour::GetBoundBox(bool bForce)
{
    if (!bForce && !m_Box.IsUnset())
        return m_Box;
    m_Box = _BoundBox2<ClipperLib::IntPoint>();
    for (const ClipperLib::IntPoint& p : *this)
        m_Box.AddPoint(p);
    return m_Box;
}

void CContour::UpdateInfo()
{
    if (IsClosed())
    {
        const double dArea = GetArea_Double(true);
        m_nDirection = dArea < 0 ? LoopDirection::Inner : LoopDirection::Outer;
        if (dArea < 0)
            m_nContourFlag |= CONTOUR_INNER;
    }
    else
    {
        m_nDirection = LoopDirection::None;
    }
    GetLength(true);
    GetBoundBox(true);
}

double GetPolylineLength(const ClipperLib::Path& path)
{
    double dSum = 0;
    for (size_t i = 1; i < path.size(); ++i)
    {
        const double dx = static_cast<double>(path[i].X - path[i - 1].X);
        const double dy = static_cast<double>(path[i].Y - path[i - 1].Y);
        dSum += std::sqrt(dx * dx + dy * dy);
    }
    return dSum;
}

bool CContour::IsPointInside(const ClipperLib::IntPoint& p)
{
    const size_t n = size();
    if (n < 3 || front() != back())
        return false;
    const _BoundBox2<ClipperLib::IntPoint>& box = GetBoundBox();
    if (!(box.min.X < p.X && p.X < box.max.X && box.min.Y < p.Y && p.Y < box.max.Y))
        return false;
    const ClipperLib::Path& pl = *this;
    int nTotal = 0;
    int nLeft = 0;
    for (size_t i = 1; i < n; ++i)
    {
        const ClipperLib::IntPoint& a = pl[i - 1];
        const ClipperLib::IntPoint& b = pl[i];
        // Half open: the lower end of an edge counts, the upper does not, so
        // a vertex on the line is counted once where the contour passes it
        // and twice or never where it only touches.
        if ((a.Y <= p.Y && p.Y < b.Y) || (b.Y <= p.Y && p.Y < a.Y))
        {
            const int64_t xc = a.X + (b.X - a.X) * (p.Y - a.Y) / (b.Y - a.Y);
            ++nTotal;
            if (p.X > xc)
                ++nLeft;
        }
    }
    HV_ASSERT(!(nTotal & 0x01));
    return (nLeft & 1) != 0;
}
