// The raft (after the scan paths are assembled): the lowest "Raft Layer"
// layers of "Scan Path" carry no part; they are replaced by raft paths
// covering the footprint of the first layer above the raft, grown so that
// the raft reaches beyond the part and its supports.

#include "engine/contourpath.h"
#include "engine/dpu.h"
#include "engine/fillpaths.h"
#include "engine/regionops.h"
#include "geometry/base/geometryreport.h"
#include "geometry/layer/units.h"

namespace
{
// The raft modes: the outline itself, line hatch, concentric rings.
constexpr int kRaftOutline = 0;
constexpr int kRaftLines = 1;
constexpr int kRaftRings = 2;
// Without "Raft Expand" the raft grows by 2 mm plus 3 % of the footprint's
// width and depth, so that large parts get a wider rim.
constexpr double kAutoExpandBase = 2.0;
constexpr double kAutoExpandRatio = 0.03;
// The lowest two layers of a line raft start with a ring one raft width
// inside its outline; the others start just inside it.
constexpr int kRingedRaftLayers = 2;
constexpr double kRaftInset = 0.01;
constexpr double kRaftMinHatchLen = 1.0;
constexpr double kCoarseFactor = 10.0;
}  // namespace

int DPU::BuildRaft()
{
    const SliceParamBlock& b = m_SliceBlock;
    const int n = b.m_nRaftLayer;
    if (b.m_nRaftEnable == 0 || n <= 0)
        return 0;
    CLayers* pScan = FindLayerData(LMN_ScanPath);
    CLayer* pOuter = FindLayer(LMN_Outer, static_cast<size_t>(n));
    CLayer* pAll = FindLayer(LMN_AllSupport, static_cast<size_t>(n));
    // A plan with no layer above the raft has no footprint to lay it under.
    if (!pScan || !pOuter || !pAll || pScan->size() <= static_cast<size_t>(n))
        return 0;
    const double c = b.m_dChordError;

    CLayer& allSupport = *pAll;
    if (m_AlgVer == 3)
    {
        // clang-format off
        HV_ASSERT(allSupport.m_Contours.empty());
        // clang-format on
        const CLayer* top = FindLayer(LMN_Sup_TopRegion, static_cast<size_t>(n));
        const CLayer* sparse = FindLayer(LMN_Sup_SparseRegion, static_cast<size_t>(n));
        if (top && sparse)
            CLayer::Boolean(allSupport, *top, *sparse, kBooleanUnion, kFillPositive);
    }

    CLayer F;
    CLayer::Boolean(F, *pOuter, allSupport, kBooleanUnion, kFillPositive);
    double d = b.m_dRaftExpand;
    if (d == 0)
    {
        const _BoundBox2<ClipperLib::IntPoint> box = F.CalcBoundBox(true);
        const double dSize =
            box.IsUnset() ? 0.0
                          : UnitsToMm(box.max.X - box.min.X) + UnitsToMm(box.max.Y - box.min.Y);
        d = kAutoExpandBase + kAutoExpandRatio * dSize;
    }
    F.Offset(F, 2 * d, true, kCoarseFactor * c);
    F.Offset(F, -d, true, kCoarseFactor * c);

    int nMode = b.m_nRaftMode;
    if (nMode != kRaftOutline && nMode != kRaftLines && nMode != kRaftRings)
    {
        // clang-format off
        HV_ASSERT(0 && "Unkonw raft mode, error!!");
        // clang-format on
        // The outline at least keeps the part off the bare platform.
        nMode = kRaftOutline;
    }

    CLayers& scan = *pScan;
    for (int i = 0; i < n; ++i)
    {
        CLayer& layer = scan[static_cast<size_t>(i)];
        const double H = layer.m_dHeight;
        CParamTree* tree = FindLayerTree(H);
        HV_ASSERT(tree);
        if (!tree)
            continue;
        const double dWidth = tree->GetDoubleValue("Raft Width", 1.0);
        int nDensity = tree->GetIntValue("Support Density", 20);
        if (nDensity <= 0)
            nDensity = 1;
        HatchParam request;
        request.nEntityID = tree->GetIntValue("Raft ID", 3000) + i;
        request.dPathWidth = dWidth;
        request.dHatchSpace = dWidth * 100 / nDensity;
        request.dAngle = tree->GetDoubleValue("Fill Hatch Angle", 45.0);
        request.dHatchOffset = 0;
        request.dChordErr = kCoarseFactor * c;
        request.dMinHatchLen = kRaftMinHatchLen;

        CLayer R;
        switch (nMode)
        {
            case kRaftLines:
                request.nFillType = kFillLines;
                request.bProfile = i < kRingedRaftLayers;
                request.dFirstOffset = request.bProfile ? dWidth : kRaftInset;
                GenerateFillPaths(F, R, request, CONTOUR_RAFT);
                break;
            case kRaftRings:
                request.nFillType = kFillConcentric;
                request.dFirstOffset = kRaftInset;
                GenerateFillPaths(F, R, request, CONTOUR_RAFT);
                break;
            default:
                R = F;
                SetContourMarks(R, CONTOUR_RAFT, request.nEntityID, true);
                break;
        }
        layer = std::move(R);
        layer.m_dHeight = H;
    }
    return 0;
}
