// Booleans of layers through the clipping library, and the stack operations
// built on them.

#include <algorithm>

#include "foundation/assertreport.h"
#include "geometry/layer/clipping.h"
#include "geometry/path.h"

namespace
{
bool ValidClipType(int nType)
{
    return nType >= kBooleanIntersection && nType <= kBooleanXor;
}

bool ValidFillType(int nFill)
{
    return nFill >= kFillEvenOdd && nFill <= kFillNegative;
}

// The layer of a stack at an index that may lie outside it (then the empty
// layer).
const CLayer& LayerOrEmpty(const CLayers* pStack, int64_t nIndex, const CLayer& empty)
{
    if (!pStack || nIndex < 0 || nIndex >= static_cast<int64_t>(pStack->size()))
        return empty;
    return (*pStack)[static_cast<size_t>(nIndex)];
}

size_t LayerAt(size_t i, size_t nCount, bool bForward)
{
    return bForward ? i : nCount - 1 - i;
}
}  // namespace

int CLayer::Boolean(CLayer& result, const CLayer& a, const CLayer& b, int nType, int nFill)
{
    // Read before result is written: result may be a or b.
    const double dHeight = a.m_dHeight;
    result.m_dHeight = dHeight;
    const bool bEmptyA = a.m_Contours.empty();
    const bool bEmptyB = b.m_Contours.empty();
    // The shortcuts for an empty operand: the result is a copy of the other
    // operand (at a's height) or has no contours.
    const CLayer* pCopyOf = nullptr;
    bool bClear = false;
    switch (nType)
    {
        case kBooleanUnion:
            pCopyOf = bEmptyA ? &b : bEmptyB ? &a : nullptr;
            break;
        case kBooleanDifference:
            bClear = bEmptyA;
            pCopyOf = !bEmptyA && bEmptyB ? &a : nullptr;
            break;
        case kBooleanIntersection:
            bClear = bEmptyA || bEmptyB;
            break;
        default:
            break;
    }
    if (pCopyOf)
    {
        if (&result != pCopyOf)
            result = *pCopyOf;
        result.m_dHeight = dHeight;
        return 1;
    }
    if (bClear)
    {
        result.m_Contours.clear();
        return 1;
    }
    // clang-format off
    HV_ASSERT(ValidClipType(nType) && ValidFillType(nFill));
    // clang-format on
    if (!ValidClipType(nType) || !ValidFillType(nFill))
    {
        result.m_Contours.clear();
        return 1;
    }
    ClipLayers(a, b, static_cast<BooleanKind>(nType), static_cast<FillRule>(nFill), result);
    return 1;
}

int CLayers::AccumulateLayers(const CLayers& a, const CLayers& b, int nType, int nFill, int nShiftA,
                              int nShiftB, bool bForward)
{
    size_t nCount = size();
    if (nCount == 0)
    {
        nCount = a.size();
        resize(nCount);
    }
    const CLayer empty;
    for (size_t i = 0; i < nCount; ++i)
    {
        const size_t f = LayerAt(i, nCount, bForward);
        const auto nf = static_cast<int64_t>(f);
        CLayer::Boolean((*this)[f], LayerOrEmpty(&a, nf + nShiftA, empty),
                        LayerOrEmpty(&b, nf + nShiftB, empty), nType, nFill);
    }
    return 1;
}

int CLayers::PropagateRegions(CLayers& result, int n, const CLayers* const pStacks[],
                              const int nTypes[], const int nFills[], const int nShifts[],
                              bool bForward)
{
    const size_t nCount = size();
    if (result.empty())
        result.resize(nCount);
    // clang-format off
    HV_ASSERT(result.size() >= nCount);
    HV_ASSERT(n >= 0 && (n == 0 || (pStacks && nTypes && nFills && nShifts)));
    // clang-format on
    if (result.size() < nCount || n < 0 || (n > 0 && !(pStacks && nTypes && nFills && nShifts)))
        return 0;
    const CLayer empty;
    // Each step writes a fresh layer, as a chain of n + 1 work layers would.
    CLayer work;
    CLayer next;
    for (size_t i = 0; i < nCount; ++i)
    {
        const size_t f = LayerAt(i, nCount, bForward);
        const auto nf = static_cast<int64_t>(f);
        work = (*this)[f];
        for (int k = 0; k < n; ++k)
        {
            next = CLayer();
            CLayer::Boolean(next, work, LayerOrEmpty(pStacks[k], nf + nShifts[k], empty), nTypes[k],
                            nFills[k]);
            std::swap(work, next);
        }
        result[f] = std::move(work);
    }
    return 1;
}
