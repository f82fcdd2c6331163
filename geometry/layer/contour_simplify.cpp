// The three point reducers of CContour. Optimize and Smooth work on an index
// array (a slot may take over an earlier point's index when a point is
// dropped) and build the result once; collinearity is decided by exact
// integer cross products and deviations are computed only when needed.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numeric>

#include "foundation/assertreport.h"
#include "geometry/layer/contour.h"
#include "geometry/layer/units.h"

namespace
{
// Chords shorter than this many units pass the band test untested: their
// direction is too uncertain to measure a deviation against.
constexpr double kMinChordLength = 2.0;
// Deviation given to a point whose cheap bound already exceeds the limit.
constexpr int64_t kFarDeviation = 2147483647;

int64_t Cross(const ClipperLib::IntPoint& a, const ClipperLib::IntPoint& b,
              const ClipperLib::IntPoint& c)
{
    // (b - a) x (c - b)
    return (b.X - a.X) * (c.Y - b.Y) - (b.Y - a.Y) * (c.X - b.X);
}

bool Collinear(const ClipperLib::IntPoint& a, const ClipperLib::IntPoint& b,
               const ClipperLib::IntPoint& c)
{
    return (b.X - a.X) * (c.Y - b.Y) == (b.Y - a.Y) * (c.X - b.X);
}

// Distance of p from the line a-b in units, truncated; kFarDeviation when
// the cheap bound |cross| > lim x (|dx| + |dy|) shows it is beyond lim.
int64_t Deviation(const ClipperLib::IntPoint& p, const ClipperLib::IntPoint& a,
                  const ClipperLib::IntPoint& b, int64_t nLimit)
{
    const int64_t dx = b.X - a.X;
    const int64_t dy = b.Y - a.Y;
    const int64_t nCross = std::llabs(dx * (p.Y - a.Y) - dy * (p.X - a.X));
    // In double: the product of a large tolerance and a long line must not
    // overflow.
    if (static_cast<double>(nCross) >
        static_cast<double>(nLimit) * static_cast<double>(std::llabs(dx) + std::llabs(dy)))
        return kFarDeviation;
    const double dLength = std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy);
    if (dLength <= 0)
        return kFarDeviation;
    return TruncToInt64(static_cast<double>(nCross) / dLength);
}

// Whether every point strictly between start and end lies within the band
// around the chord start -> end: at most nRight units to its right and at
// most max(nLeft1 x L, nAreaL) / L to its left.
bool ChordFits(const ClipperLib::Path& p, size_t start, size_t end, int64_t nRight, int64_t nLeft1,
               int64_t nAreaL)
{
    // clang-format off
    HV_ASSERT((end-start) > 1);
    // clang-format on
    const ClipperLib::IntPoint& a = p[start];
    const ClipperLib::IntPoint& b = p[end];
    const int64_t dx = b.X - a.X;
    const int64_t dy = b.Y - a.Y;
    const double dLength = std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy);
    if (dLength < kMinChordLength)
        return true;
    const int64_t nRightBound = TruncToInt64(static_cast<double>(nRight) * dLength);
    const int64_t nLeftBound =
        std::max(TruncToInt64(static_cast<double>(nLeft1) * dLength), nAreaL);
    for (size_t k = start + 1; k < end; ++k)
    {
        // D > 0: p[k] lies left of the chord; |D| = distance x length.
        const int64_t D = (p[k].Y - a.Y) * dx - (p[k].X - a.X) * dy;
        if (-D > nRightBound || D > nLeftBound)
            return false;
    }
    return true;
}
// The slots of an index-array reducer (slot k holds point k until a drop
// lets it take an earlier point's index) and its result, which starts with
// the first point.
void StartReduction(const ClipperLib::Path& pl, std::vector<size_t>& idxs, ClipperLib::Path& result)
{
    idxs.resize(pl.size());
    std::iota(idxs.begin(), idxs.end(), size_t(0));
    result.reserve(pl.size());
    result.push_back(pl[0]);
}
}  // namespace

void CContour::Simplify(const SimplifyTolerance& err)
{
    // clang-format off
    HV_ASSERT(err[1] >= err[0]);
    // clang-format on
    const int64_t nRight = MmToUnits(err[0]);
    const int64_t nLeft1 = MmToUnits(err[1]);
    const int64_t nAreaL = TruncToInt64(err[2] * (kUnitsPerMm * kUnitsPerMm));
    const size_t n = size();
    if (n < 3)
        return;
    const bool bClosed = front() == back();
    const ClipperLib::Path& p = *this;
    ClipperLib::Path result;
    result.reserve(n);
    result.push_back(p[0]);
    size_t i = 0;
    while (i < n)
    {
        size_t j = i + 2;
        while (j < n && ChordFits(p, i, j, nRight, nLeft1, nAreaL))
            ++j;
        i = j - 1;
        if (j <= n)
            result.push_back(p[i]);
    }
    if (result.size() < 4 && (bClosed || result.front() == result.back()))
        clear();
    else
        ClipperLib::Path::swap(result);
}

void CContour::Optimize(double dTolerance)
{
    const size_t n = size();
    if (n == 0)
        return;
    if (n < 4)
    {
        if (front() == back())
            clear();
        return;
    }
    enum class Action
    {
        None,
        Keep,
        Drop,
    };
    const ClipperLib::Path& pl = *this;
    std::vector<size_t> idxs;
    ClipperLib::Path result;
    StartReduction(pl, idxs, result);
    const int64_t nTolerance = TruncMmToUnits(dTolerance);
    int64_t nAccumulated = 0;
    Action nRet = Action::None;
    // The slot of i always holds the last point of the result: the anchor
    // from which the next deviations are measured.
    size_t i = 0;
    auto dropB = [&]
    {
        idxs[i + 1] = idxs[i];
        ++i;
        nRet = Action::Drop;
    };
    auto dropC = [&]
    {
        idxs[i + 2] = idxs[i + 1];
        idxs[i + 1] = idxs[i];
        ++i;
        nRet = Action::Drop;
    };
    while (i + 3 < n)
    {
        const ClipperLib::IntPoint& A = pl[idxs[i]];
        const ClipperLib::IntPoint& B = pl[idxs[i + 1]];
        const ClipperLib::IntPoint& C = pl[idxs[i + 2]];
        const ClipperLib::IntPoint& D = pl[idxs[i + 3]];
        if (Collinear(A, B, C))
        {
            dropB();
            continue;
        }
        if (Collinear(B, C, D))
        {
            dropC();
            continue;
        }
        const int64_t nLimit = nTolerance - nAccumulated;
        const int64_t devB = Deviation(B, A, C, nLimit);
        const int64_t devC = Deviation(C, B, D, nLimit);
        const bool bTakeC = devC < devB;
        const int64_t nDev = bTakeC ? devC : devB;
        if (nDev < nLimit)
        {
            if (bTakeC)
                dropC();
            else
                dropB();
            nAccumulated += nDev;
            continue;
        }
        // clang-format off
        HV_ASSERT(result.back()!=pl[idxs[i+1]]);
        // clang-format on
        result.push_back(B);
        if (i + 2 + 3 < n)
        {
            // clang-format off
            HV_ASSERT(result.back()!=pl[idxs[i+2]]);
            // clang-format on
            result.push_back(C);
            i += 2;
        }
        else
        {
            i += 1;
        }
        nAccumulated = 0;
        nRet = Action::Keep;
    }
    const size_t nPoint = n;
    if (result.back() != pl[idxs[nPoint - 2]])
        result.push_back(pl[idxs[nPoint - 2]]);
    else if (nRet == Action::Keep)
        HvReportAssertion("nRet!=0 || (result.back() != pl[idxs[nPoint-2]])", __FILE__, __LINE__);
    if (result.back() != pl[n - 1])
        result.push_back(pl[n - 1]);
    if (result.size() == 1)
        clear();
    else
        ClipperLib::Path::swap(result);
}

void CContour::Smooth(double dArea, double dWeight)
{
    const size_t n = size();
    if (n < 4)
        return;
    const ClipperLib::Path& pl = *this;
    std::vector<size_t> idxs;
    ClipperLib::Path result;
    StartReduction(pl, idxs, result);
    const int64_t nThreshold = TruncMmToUnits(dArea);
    int64_t nSum = 0;
    for (size_t i = 0; i + 2 < n; ++i)
    {
        const int64_t nCross = Cross(pl[idxs[i]], pl[idxs[i + 1]], pl[idxs[i + 2]]);
        if (nCross != 0)
        {
            if (nCross > 0)
                nSum += nCross;
            else
                nSum += TruncToInt64(-static_cast<double>(nCross) * dWeight);
            if (std::llabs(nSum) >= nThreshold)
            {
                result.push_back(pl[idxs[i + 1]]);
                nSum = 0;
                continue;
            }
        }
        idxs[i + 1] = idxs[i];
    }
    result.push_back(pl[n - 1]);
    ClipperLib::Path::swap(result);
}
