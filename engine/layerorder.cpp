/*
 * Turns the tree's ordering settings into option bits and lengths, and picks the point where a
 * layer starts. The two functions are independent of each other. The start point depends on the
 * layer's box and, in some modes, on the previous start or the random generator, so the caller has
 * to carry both from layer to layer.
 */
#include "engine/layerorder.h"

#include <iterator>

#include "foundation/saturate.h"
#include "geometry/scan/scanpathbuilder.h"

namespace
{
// Seam rules of "Profile Start" 0 to 4 (CScanPathBuilder's option bits).
constexpr int32_t kProfileStartFlags[] = {1, 5, 9, 16, 32};
constexpr int kProfileStartCount = static_cast<int>(std::size(kProfileStartFlags));
}  // namespace

LayerOrderSettings ReadOrderSettings(CParamTree& T)
{
    LayerOrderSettings s;
    const int nProfileStart = T.GetIntValue("Profile Start", 0);
    const bool bKnown = nProfileStart >= 0 && nProfileStart < kProfileStartCount;
    s.nFlags = kProfileStartFlags[bKnown ? nProfileStart : 0];
    if (T.GetIntValue("Infill First", 0) != 0)
        s.nFlags |= CScanPathBuilder::kInfillFirst;
    if (T.GetIntValue("Support First", 0) != 0)
        s.nFlags |= CScanPathBuilder::kSupportFirst;
    // Setting or clearing the bit lets the switch alone decide it, whatever the seam rule's entry
    // holds.
    if (T.GetIntValue("Joint Cross", 0) != 0)
        s.nFlags |= CScanPathBuilder::kJointCross;
    else
        s.nFlags &= ~CScanPathBuilder::kJointCross;
    // A width of 0.5 mm and a joint size of 50 give 0.5 * 1000 / 100 * 50 = 250 units.
    s.nJointSize = TruncToInt64(T.GetDoubleValue("Profile Width", 0.5) * 1000 / 100 *
                                T.GetIntValue("Joint Size", 0));
    s.nJointExtend = TruncToInt64(T.GetDoubleValue("Joint Extend", 5.0) * 1000);
    return s;
}

ClipperLib::IntPoint LayerStartPoint(CLayer& L, CParamTree& T, const ClipperLib::IntPoint& previous,
                                     std::minstd_rand& random)
{
    const int nMode = T.GetIntValue("Layer Start", 0);
    const int nX = T.GetIntValue("Layer Start X", 0);
    const int nY = T.GetIntValue("Layer Start Y", 0);
    const _BoundBox2<ClipperLib::IntPoint> box = L.CalcBoundBox(false);
    switch (nMode)
    {
        case kStartFixed:
            return {TruncToInt64(nX * 1000.0), TruncToInt64(nY * 1000.0)};
        case kStartCentre:
            return {TruncToInt64((box.min.X + box.max.X) * 0.5),
                    TruncToInt64((box.min.Y + box.max.Y) * 0.5)};
        case kStartLowCorner:
            return box.min;
        case kStartHighCorner:
            return box.max;
        case kStartNone:
            return {CScanPathBuilder::kNoLayerStart, CScanPathBuilder::kNoLayerStart};
        case kStartRandom:
        {
            // The remainder runs from 0 to 99, so the high edge is never reached: a draw of 250 on
            // a box from 0 to 2000 gives 50 * 2000 / 100 = 1000. X is drawn before Y in separate
            // statements, which keeps the sequence repeatable.
            const auto r1 = static_cast<int64_t>(random());
            const int64_t x =
                box.min.X + (r1 % kRandomStartSteps) * (box.max.X - box.min.X) / kRandomStartSteps;
            const auto r2 = static_cast<int64_t>(random());
            const int64_t y =
                box.min.Y + (r2 % kRandomStartSteps) * (box.max.Y - box.min.Y) / kRandomStartSteps;
            return {x, y};
        }
        default:
            return previous;
    }
}
