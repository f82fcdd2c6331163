// Profile regions of one layer (step 5): the cleaned part region, the
// outline that keeps supports away from the part, the profile rings (and the
// first layer's brim) and the area left inside the rings for infill; then
// the same for every addition mesh.

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include "engine/contourpath.h"
#include "engine/dpu.h"
#include "engine/pathtables.h"
#include "engine/regionops.h"
#include "geometry/base/geometryreport.h"
#include "geometry/layer/units.h"

namespace
{
// The corner limit of the raw first ring of a thin wall, degrees.
constexpr double kThinWallCornerAngle = 20.0;
// Further rings simplify coarser, up to this many chord errors.
constexpr double kMaxRingToleranceFactor = 5.0;
// The brim grows outward and never runs out: no platform holds more rings
// than this, and a count from a damaged file must not run for hours.
constexpr int kMaxBrimRings = 1000;

// What a layer's tree says about its profiles.
struct ProfileParams
{
    double dFuseRadius = 0;
    int nThinWall = 0;
    double dSpaceOfPartSupport = 0.3;
    double dSupportWidth = 0.5;
    double dWidth0 = 0.5;  // first ring
    double dWidth1 = 0.5;  // further rings and brim
    int nProfileNumber = 1;
    double dProfileTolerance = 0;
    int nProfileID = 100;
    int nInnerProfileID = 200;
    double dProfileOverlap = 0.2;
    int nSupportID = 2000;
    // The flags of the first and of further rings.
    int nFirstFlag = CONTOUR_PROFILE;
    int nInnerFlag = CONTOUR_INFILL;
};

ProfileParams ReadProfileParams(CParamTree& t)
{
    ProfileParams p;
    p.dFuseRadius = t.GetDoubleValue("Fuse Radius", 0.0);
    p.nThinWall = t.GetIntValue("Thin Wall", 0);
    p.dSpaceOfPartSupport = t.GetDoubleValue("Space of Part Support", 0.3);
    p.dSupportWidth = GetThickScaledValue(t, "Support Width");
    p.dWidth0 = GetThickScaledValue(t, "Profile Width");
    p.dWidth1 = GetThickScaledValue(t, "Inner Profile Width");
    p.nProfileNumber = t.GetIntValue("Profile Number", 1);
    p.dProfileTolerance = t.GetDoubleValue("Profile Tolerance", 0.0);
    p.nProfileID = t.GetIntValue("Profile ID", 100);
    p.nInnerProfileID = t.GetIntValue("Inner Profile ID", 200);
    p.dProfileOverlap = t.GetDoubleValue("Profile Overlap", 0.2);
    p.nSupportID = t.GetIntValue("Support ID", 2000);
    return p;
}

// Both widths must be positive: a ring of no width would be made again and
// again in the same place, a negative one grows the region.
bool CheckWidths(const ProfileParams& p)
{
    const double dWidth0 = p.dWidth0;
    const double dWidth1 = p.dWidth1;
    HV_ASSERT(dWidth0 > 0);
    HV_ASSERT(dWidth1 > 0);
    return dWidth0 > 0 && dWidth1 > 0;
}

// The outline that keeps supports away: the region grown by the gap and
// half a support line.
void MakeOutline(CLayer& region, CLayer& outline, const ProfileParams& p, double c)
{
    const double dSpace = p.dSpaceOfPartSupport + p.dSupportWidth / 2;
    HV_ASSERT(dSpace > 0);
    region.Offset(outline, dSpace, true, 2 * c);
    SetContourMarks(outline, CONTOUR_OUTLINE, 0, false);
}

// The width and simplification tolerance of the innermost ring made.
struct LastRing
{
    double dWidth = 0;
    double dTolerance = 0;
};

// Shrinks the ring region R ring by ring, appending each ring's centre line
// to profiles; with "Thin Wall" the first ring follows the raw outline.
// Stops early when R runs empty.
LastRing MakeRings(CLayer& R, CLayer& raw, CLayer& profiles, const ProfileParams& p,
                   size_t nLayerIdx, double c)
{
    LastRing last;
    last.dTolerance = c;
    int nRings = p.nProfileNumber;
    if (nRings < 0)
        nRings = nLayerIdx % 2 == 0 ? 1 : 2;
    double dPrev = 0;
    double dWidth = p.dWidth0;
    for (int k = 0; k < nRings; ++k)
    {
        double dDist = -(dWidth + dPrev) / 2;
        if (k == 0)
            dDist += p.dProfileTolerance / 2;
        const double dTol =
            k == 0 ? c : c * std::min(std::ldexp(1.0, std::min(k, 3)), kMaxRingToleranceFactor);
        // A further ring narrower than a unit would not move: the same ring
        // again and again.
        const bool bMoves = k == 0 || TruncMmToUnits(dDist) != 0;
        HV_ASSERT(bMoves && "a further ring moves less than a unit");
        if (!bMoves)
            break;
        R.Offset(R, dDist, true, dTol);
        const bool bFirst = k == 0;
        const int nFlag = bFirst ? p.nFirstFlag : p.nInnerFlag;
        const int nID = bFirst ? p.nProfileID : p.nInnerProfileID;
        if (!bFirst || p.nThinWall == 0)
        {
            SetContourMarks(R, nFlag, nID, true);
            profiles.AppendContours(R, -1);
        }
        else
        {
            // Open pieces of walls thinner than a ring stay as they are.
            CLayer ring;
            raw.SimpleOffset(ring, dDist, true, kThinWallCornerAngle, false);
            SetContourMarks(ring, nFlag, nID, true);
            for (CContour& contour : ring.m_Contours)
            {
                if ((contour.m_nContourFlag & CONTOUR_PROFILE) &&
                    (contour.size() < 3 || contour.back() != contour.front()))
                    contour.m_nContourFlag |= CONTOUR_UNCLOSED;
            }
            profiles.AppendContours(ring, nID);
        }
        last.dWidth = dWidth;
        last.dTolerance = dTol;
        if (R.m_Contours.empty())
            break;
        dPrev = dWidth;
        dWidth = p.dWidth1;
    }
    return last;
}

// The infill area inside the rings: the innermost ring's region, overlapped
// by the last ring by the overlap fraction of its width.
void MakeHatchArea(CLayer& R, CLayer& hatchAll, const LastRing& last, const ProfileParams& p)
{
    R.Offset(hatchAll, -(0.5 - p.dProfileOverlap) * last.dWidth, true, last.dTolerance);
    SetContourMarks(hatchAll, CONTOUR_OUTLINE, 0, true);
}

// Rings and infill area of a ring region, or the region itself when the
// widths allow no ring.
void MakeRingsAndArea(CLayer& R, CLayer& raw, CLayer& profiles, CLayer& hatchAll,
                      const ProfileParams& p, size_t nLayerIdx, double c, bool bWidthsOk)
{
    LastRing last;
    last.dTolerance = c;
    if (bWidthsOk)
        last = MakeRings(R, raw, profiles, p, nLayerIdx, c);
    MakeHatchArea(R, hatchAll, last, p);
}
// The layers one profile pass reads and writes at one index.
struct ProfileLayers
{
    CLayer* sliced = nullptr;    // the sliced outline
    CLayer* pre = nullptr;       // the cleaned region
    CLayer* out = nullptr;       // the outline that keeps supports away
    CLayer* profiles = nullptr;  // the rings
    CLayer* hatchAll = nullptr;  // the infill area

    // The entries of the model (nType below 0) or of an addition type;
    // false when one is missing or too short.
    bool Find(std::map<std::string, CLayers>& data, size_t nLayerIdx, int nType)
    {
        const auto entry = data.find(LayerDataName(LMN_Sliced, nType));
        const size_t nTotalLayers = entry != data.end() ? entry->second.size() : 0;
        // clang-format off
        HV_ASSERT(nLayerIdx<nTotalLayers);
        // clang-format on
        sliced = FindLayerAt(data, LayerDataName(LMN_Sliced, nType), nLayerIdx);
        pre = FindLayerAt(data, LayerDataName(LMN_Preprocess, nType), nLayerIdx);
        out = FindLayerAt(data, LayerDataName(LMN_Outer, nType), nLayerIdx);
        profiles = FindLayerAt(data, LayerDataName(LMN_Profiles, nType), nLayerIdx);
        hatchAll = FindLayerAt(data, LayerDataName(LMN_Hatch_AllRegion, nType), nLayerIdx);
        return sliced && pre && out && profiles && hatchAll;
    }

    // The cleaned region takes K's contours; every written layer the
    // height of the plan.
    void Start(CLayer& K, double h)
    {
        pre->m_Contours = std::move(K.m_Contours);
        pre->m_dHeight = h;
        out->m_dHeight = h;
        hatchAll->m_dHeight = h;
        profiles->m_dHeight = h;
    }
};
}  // namespace

int DPU::ProfileRegion(size_t nLayerIdx)
{
    ProfileLayers L;
    if (!L.Find(m_LayerData, nLayerIdx, -1))
        return 0;
    CLayer* S = L.sliced;
    const double h = S->m_dHeight;
    CParamTree* tree = FindLayerTree(h);
    if (!tree)
    {
        // clang-format off
        HvReportAssertion("layerParam && \"The parameter of profile region isn't set \"", __FILE__, __LINE__);
        // clang-format on
        return 0;
    }
    const ProfileParams p = ReadProfileParams(*tree);
    const bool bWidthsOk = CheckWidths(p);
    const double c = m_SliceBlock.m_dChordError;

    // The closing passes through the union of the offsets, which merges
    // overlapping outlines and drops the area inside reversed Subtract
    // contours.
    CLayer K(*S);
    if (std::fabs(p.dFuseRadius) > c)
    {
        K.Offset(K, p.dFuseRadius, true, c);
        K.Offset(K, -p.dFuseRadius, true, c);
    }
    L.Start(K, h);
    CLayer* pre = L.pre;
    MakeOutline(*pre, *L.out, p, c);

    // A Separate sub-model takes its area out of the model's rings and is
    // itself clipped to the model.
    CLayer R;
    CLayer* separate = m_AdditionMeshes.count(SMT_Separate) != 0
                           ? FindLayer(AdditionLayers(LMN_Sliced, SMT_Separate), nLayerIdx)
                           : nullptr;
    if (separate)
    {
        CLayer::Boolean(R, *pre, *separate, kBooleanDifference, kFillPositive);
        CLayer::Boolean(*separate, *pre, *separate, kBooleanIntersection, kFillPositive);
    }
    else
    {
        R = *pre;
    }
    MakeRingsAndArea(R, *S, *L.profiles, *L.hatchAll, p, nLayerIdx, c, bWidthsOk);

    const SliceParamBlock& b = m_SliceBlock;
    if (bWidthsOk && b.m_nRaftEnable == 0 && b.m_nFirstLayerBrim > 0 && nLayerIdx == 0)
    {
        CLayer brim(*pre);
        HV_ASSERT(b.m_nFirstLayerBrim <= kMaxBrimRings);
        const int nBrim = std::min(b.m_nFirstLayerBrim, kMaxBrimRings);
        for (int j = 0; j < nBrim; ++j)
        {
            brim.Offset(brim, j == 0 ? p.dWidth1 / 2 : p.dWidth1, true, c);
            if (brim.m_Contours.empty())
                break;
            SetContourMarks(brim, CONTOUR_INFILL, p.nInnerProfileID, true);
            L.profiles->AppendContours(brim, -1);
        }
    }
    AdditionProfileRegion(nLayerIdx);
    return 0;
}

int DPU::AdditionProfileRegion(size_t nLayerIdx)
{
    CLayer* model = FindLayer(LMN_Sliced, nLayerIdx);
    CLayer* out = FindLayer(LMN_Outer, nLayerIdx);
    if (!model || !out)
        return 0;
    // Every entry of the layer has the plan's height; the addition layers
    // keep the model's when their mesh was not sliced in this build.
    const double h = model->m_dHeight;
    CParamTree* tree = FindLayerTree(h);
    if (!tree)
        return 0;
    const double c = m_SliceBlock.m_dChordError;
    for (const auto& addItem : m_AdditionMeshes)
    {
        // clang-format off
        HV_ASSERT_TEXT(!addItem.second.m_Facets.empty(), "!addItem.second.Facets().empty() && \"The addtion mesh can't be empty! @ slice\"");
        // clang-format on
        const int t = addItem.first;
        ProfileLayers L;
        if (!L.Find(m_LayerData, nLayerIdx, t))
            continue;

        ProfileParams p = ReadProfileParams(*tree);
        if (t == SMT_Support)
        {
            bool bExactlyOne = false;
            int nFirst = 0;
            GetUsedExtruders(*tree, bExactlyOne, nFirst);
            // With one extruder the Support addition is printed as support.
            if (bExactlyOne)
            {
                p.nProfileID = p.nInnerProfileID = p.nSupportID;
                p.dWidth0 = p.dWidth1 = p.dSupportWidth;
                p.nFirstFlag = p.nInnerFlag = CONTOUR_SUPPORT;
            }
        }
        const bool bWidthsOk = CheckWidths(p);

        CLayer K(*L.sliced);
        if (t == SMT_Extruder2)
        {
            CLayer::Boolean(K, K, *model, kBooleanDifference, kFillPositive);
        }
        else if (t == SMT_Support)
        {
            CLayer clearance;
            model->Offset(clearance, p.dSpaceOfPartSupport, true, c);
            CLayer::Boolean(K, K, clearance, kBooleanDifference, kFillPositive);
        }
        else if (t != SMT_Separate)
        {
            // clang-format off
            HV_ASSERT(0 && "The addition mesh's type is not processed!");
            // clang-format on
        }
        L.Start(K, h);
        MakeOutline(*L.pre, *L.out, p, c);
        CLayer R(*L.pre);
        MakeRingsAndArea(R, *L.sliced, *L.profiles, *L.hatchAll, p, nLayerIdx, c, bWidthsOk);
        CLayer::Boolean(*out, *out, *L.out, kBooleanUnion, kFillPositive);
    }
    return 0;
}
