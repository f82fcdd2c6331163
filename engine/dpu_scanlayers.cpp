// Scan layers of a print task: every ordered path layer becomes one scan
// layer per extruder group, its contours tool paths with their feature's
// speed, temperature and extrusion; layers printed faster than the minimum
// layer time slow down; a print job estimates each scan layer's time.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <iostream>

#include "PathPlan/PrintJob.h"
#include "engine/contourpath.h"
#include "engine/dpu.h"
#include "engine/pathtables.h"
#include "engine/scanlayers.h"
#include "engine/taskinfo.h"
#include "foundation/numtext.h"

namespace
{
// "First Layer Speed" when its text is no percentage.
constexpr int kDefaultFirstLayerSpeed = 50;
// The part of a one-extruder layer is lifted by the part of a slice that
// "Support Bond" (percent) does not bond to the support below.
constexpr double kBondPercent = 0.01;
// The raft's estimate: a raft layer lays its area in lines of the raft width
// (c lines per width) and travels twice its outline, with a fifth more for
// the turns.
constexpr double kRaftTimeFactor = 1.2;
constexpr double kRaftOutlineTrips = 2.0;

// The layer number in the upper 16 bits of a flag word, without the
// undefined behaviour of shifting a negative or large number.
int32_t LayerNumberBits(int nLayerNumber)
{
    return static_cast<int32_t>(static_cast<uint32_t>(nLayerNumber) << 16);
}

// The text of "First Layer Speed" as the decimal integer it starts with.
int ReadFirstLayerSpeed(CParamTree& tree)
{
    const std::string strText = tree.GetStrValue("First Layer Speed", "50");
    size_t nStart = 0;
    while (nStart < strText.size() && IsCBlank(strText[nStart]))
        ++nStart;
    if (nStart < strText.size() && strText[nStart] == '+')
        ++nStart;
    int nValue = 0;
    const char* pFirst = strText.data() + nStart;
    const auto result = std::from_chars(pFirst, strText.data() + strText.size(), nValue);
    if (result.ec == std::errc::invalid_argument)
    {
        std::cout << "First Layer Speed is not a decimal number: \"" << strText << "\""
                  << std::endl;
        return kDefaultFirstLayerSpeed;
    }
    if (result.ec == std::errc::result_out_of_range)
    {
        std::cout << "First Layer Speed is out of range: \"" << strText << "\"" << std::endl;
        return kDefaultFirstLayerSpeed;
    }
    return nValue;
}

// The table entry of the contour's feature, or of "Infill ID" when the
// table has none for it (reported with the given text).
template <typename Map>
typename Map::mapped_type FeatureEntry(const Map& map, int nID, int nInfillID, const char* szReport)
{
    const auto found = map.find(nID);
    if (found != map.end())
        return found->second;
    HvReportAssertion(szReport, __FILE__, __LINE__);
    const auto infill = map.find(nInfillID);
    return infill != map.end() ? infill->second : typename Map::mapped_type();
}

// The path scripts of the contour's kind, then the path scripts of all.
void SetPathScripts(CParamTree& tree, int32_t nFlag, CScanPath& path)
{
    const char* szKind = nullptr;
    if (nFlag & CONTOUR_PROFILE)
        szKind = "Profile";
    else if (nFlag & CONTOUR_INFILL)
        szKind = "Infill";
    else if (nFlag & CONTOUR_SUPPORT)
        szKind = "Support";
    if (szKind)
    {
        const std::string strKind(szKind);
        GetScriptLines(tree, "Enable " + strKind + " Start Script", strKind + " Start Script",
                       path.m_StartScript);
        GetScriptLines(tree, "Enable " + strKind + " End Script", strKind + " End Script",
                       path.m_EndScript);
    }
    ScriptLines lines;
    GetScriptLines(tree, "Enable Path Start Script", "Path Start Script", lines);
    path.m_StartScript.insert(path.m_StartScript.end(), lines.begin(), lines.end());
    GetScriptLines(tree, "Enable Path End Script", "Path End Script", lines);
    path.m_EndScript.insert(path.m_EndScript.end(), lines.begin(), lines.end());
}

bool IsFinitePositive(double dValue)
{
    return std::isfinite(dValue) && dValue > 0;
}
}  // namespace

void BuildLayerPaths(const std::vector<CContour*>& group, CScanLayer& scanLayer, CParamTree& tree,
                     ClipperLib::IntPoint& prevPos, int nLayerNumber)
{
    CScanLayer& S = scanLayer;
    S.m_fPrintTime = 0;
    S.m_fMaterialUsage = 0;
    S.m_nFlags |= LayerNumberBits(nLayerNumber);
    S.m_fThickness = static_cast<float>(tree.GetDoubleValue("Layer Thick", 2.34));

    const int nExtruder = S.m_nExtruder;
    const bool bKnownExtruder = nExtruder >= 0 && nExtruder < static_cast<int>(MAX_EXTRUDERS);
    if (!bKnownExtruder)
        HvReportAssertion("nExtruder>=0 && nExtruder<MAX_EXTRUDERS", __FILE__, __LINE__);
    const size_t e = bKnownExtruder ? static_cast<size_t>(nExtruder) : 0;
    const double U = tree.GetDoubleValue(s_ESCALE_DESC[e], 1.0);
    const double dThick = tree.GetDoubleValue("Layer Thick", 0.2);

    if (!SelectMaterialByName(tree, tree.GetStrValue(s_EMAT_DESC[e], "No Mat for the extuder")))
        HV_ASSERT(0);
    const double dDensity = tree.GetDoubleValue("Mat Density", 1.0);
    float fSpeedFactor = static_cast<float>(tree.GetDoubleValue("Mat Speed Ratio", 1.0));
    if (nLayerNumber == 1)
        fSpeedFactor = static_cast<float>(fSpeedFactor * (ReadFirstLayerSpeed(tree) / 100.0));

    const SpeedMap speedMap = BuildSpeedMap(tree, fSpeedFactor);
    double W = FilamentFactor(tree);
    if (nLayerNumber == 1)
        W *= tree.GetIntValue("First Layer Feed", 100) / 100.0;
    const ScaleMap scaleMap = BuildScaleMap(tree, W);
    const TemperatureMap temperatures = BuildTemperatureMap(tree);
    const int nInfillID = tree.GetIntValue("Infill ID", 1200);

    const double dJump = tree.GetDoubleValue("Jump Speed", 100.0);
    const auto fSlow = static_cast<float>(tree.GetDoubleValue("Slowest Speed", 10.0));
    const auto fShort = static_cast<float>(tree.GetDoubleValue("Short Profile Length", 30.0));
    const double dWithdraw = std::trunc(tree.GetDoubleValue("Retract Length", 20.12) * U);
    const double dHop = tree.GetDoubleValue("Z Hop Distance", 0.0);
    // What a path takes when its speed is no speed: "Slowest Speed", or, when
    // that is none either, the slowest any table defaults to.
    const float fFallbackSpeed = fSlow > 0 ? fSlow : 10.0f;

    for (CContour* c : group)
    {
        if (!c || c->size() < 2)
            continue;
        auto* P = new CScanPath();
        P->m_fSpeedFactor = 1.0f;
        SetPathScripts(tree, c->m_nContourFlag, *P);
        P->m_nMaterial = S.m_nMaterial;
        P->m_nExtruder = S.m_nExtruder;
        P->m_fZ = S.m_fZ;
        c->m_nContourFlag =
            (c->m_nContourFlag & ~(CONTOUR_EXTRUDER_MASK << CONTOUR_EXTRUDER_SHIFT)) |
            ((S.m_nExtruder & CONTOUR_EXTRUDER_MASK) << CONTOUR_EXTRUDER_SHIFT);

        const int nID = c->m_nContourID;
        P->m_nTemperature = FeatureEntry(temperatures, nID, nInfillID,
                                         "temperatures.find( c->m_nContourID)!=temperatures.end()");
        const auto speed = FeatureEntry(speedMap, nID, nInfillID,
                                        "speedMap.find( c->m_nContourID)!=speedMap.end()");
        P->m_fSpeed = speed.first;
        P->m_fAcc = speed.second;
        P->m_fExtra[0] = speed.second;
        if (!(P->m_fSpeed > 0))
        {
            HvReportAssertion("fSpeed > 0 && \"a path speed of 0, the slowest speed is used\"",
                              __FILE__, __LINE__);
            P->m_fSpeed = fFallbackSpeed;
        }
        if ((c->m_nContourFlag & CONTOUR_PROFILE) && P->m_fSpeed > fSlow)
        {
            const auto fLength = static_cast<float>(c->GetLength(true));
            if (fLength < fShort)
                P->m_fSpeed = std::max(P->m_fSpeed * std::sqrt(fLength / fShort), fSlow);
        }

        const double s = FeatureEntry(scaleMap, nID, nInfillID,
                                      "scaleMap.find( c->m_nContourID)!=scaleMap.end()");
        c->m_dWidth = s * U * 0.1 / dThick;
        ConvertToPath(*c, *P, s * U, dWithdraw, 0, 0, dDensity);
        if (!P->m_vecList.empty())
            P->m_vecList.front().z() = static_cast<float>(P->m_fZ + dHop);

        S.m_PathList.push_back(P);
        S.m_fMaterialUsage += P->m_fMaterialUsage;
        const ClipperLib::IntPoint& first = c->front();
        const int64_t d =
            std::max(std::llabs(prevPos.X - first.X), std::llabs(prevPos.Y - first.Y));
        S.m_fPrintTime = static_cast<float>(static_cast<double>(d) * 0.001 / dJump +
                                            kPathTravelOverhead + kPathTravelOverhead) +
                         (S.m_fPrintTime + P->m_fPrintTime);
        prevPos = c->back();
    }
}

void AddScanLayer(CPrintTask& task, CScanLayer* scanLayer, int nLayerNumber)
{
    scanLayer->m_nFlags |= kLayerFlagInTask | LayerNumberBits(nLayerNumber);
    ScanLayerList& list = task.m_ScanModel.m_LayerList;
    const int nNumber = scanLayer->GetLayerNumber();
    auto pos = list.end();
    while (pos != list.begin())
    {
        const CScanLayer* before = *(pos - 1);
        if (before->GetLayerNumber() < nNumber || before->m_fZ < scanLayer->m_fZ)
            break;
        --pos;
    }
    list.insert(pos, scanLayer);
    TaskInfo& info = task.m_TaskInfo;
    info.fPrintTime += scanLayer->m_fPrintTime;
    const int nMaterial = scanLayer->m_nMaterial;
    if (nMaterial >= 0 && static_cast<size_t>(nMaterial) < info.MatUsage.size())
    {
        info.MatUsage[static_cast<size_t>(nMaterial)] += scanLayer->m_fMaterialUsage;
    }
    else
    {
        std::cout << " the mat usage array size is small than material index" << std::endl;
        HV_ASSERT(false);
    }
}

namespace
{
// What the scan layers of one ordered layer need beside the layer.
struct LayerContext
{
    int nNumber = 0;  // from 1
    double dBase = 0.0;
    bool bNoRaft = false;
};

// The scan layers of one ordered layer, one per extruder group that has
// contours, after the minimum layer time and the pause mark; not estimated.
std::vector<CScanLayer*> MakeLayerScanLayers(CLayer& L, CParamTree& T, const LayerContext& ctx,
                                             ClipperLib::IntPoint& prevPos)
{
    const double z = L.m_dHeight - ctx.dBase;
    bool bExactlyOne = false;
    int nFirst = 0;
    GetUsedExtruders(T, bExactlyOne, nFirst);
    std::vector<ScriptLines> switchCodes;
    GetSwitchCodes(T, switchCodes);
    PartContours groups;
    SplitByExtruder(L, groups, T);

    const double R = T.GetIntValue("Support Bond", 20) * kBondPercent;
    const auto fSliceThick = static_cast<float>(T.GetDoubleValue("Slice Thick", 0.2));
    const bool bRaftLayer =
        !L.m_Contours.empty() && (L.m_Contours.front().m_nContourFlag & CONTOUR_RAFT) != 0;
    std::vector<CScanLayer*> kept;
    float fSum = 0.0f;
    for (size_t g = 0; g < groups.size(); ++g)
    {
        if (groups[g].empty())
            continue;
        // Without a raft the support of layer 1 is printed with the part,
        // so layer 2 has none of its own.
        if (g == 1 && bExactlyOne && ctx.bNoRaft && ctx.nNumber == 2)
            continue;
        auto* S = new CScanLayer();
        S->m_fZ = static_cast<float>(z);
        double k = -1.0;
        if (bExactlyOne)
        {
            if (g == 0 || (g == 1 && ctx.nNumber == 1 && ctx.bNoRaft))
                k = R > 1 ? 0.0 : R < 0 ? 1.0 : 1.0 - R;
        }
        else if (g == 0)
        {
            k = R > 1 ? 0.0 : 1.0 - R;
        }
        if (k >= 0.0)
            S->m_fZ = static_cast<float>(S->m_fZ + fSliceThick * k);
        if (bRaftLayer)
            S->m_nFlags |= kLayerFlagLeftOut;
        const int nExtruder = bExactlyOne ? nFirst : static_cast<int>(g);
        S->m_nMaterial = nExtruder;
        S->m_nExtruder = nExtruder;
        S->m_SwitchScript = switchCodes[g];
        GetScriptLines(T, "Enable Layer Start Script", "Layer Start Script", S->m_StartScript);
        GetScriptLines(T, "Enable Layer End Script", "Layer End Script", S->m_EndScript);
        BuildLayerPaths(groups[g], *S, T, prevPos, ctx.nNumber);
        fSum += S->m_fPrintTime;
        kept.push_back(S);
    }

    const auto m = static_cast<float>(T.GetDoubleValue("Min Layer Time", 10.0));
    const auto v = static_cast<float>(T.GetDoubleValue("Slowest Speed", 10.0));
    if (m > fSum)
    {
        const float f = std::sqrt(fSum / m);
        for (CScanLayer* S : kept)
        {
            if (S->m_nFlags & kLayerFlagLeftOut)
                continue;
            for (CScanPath* path : S->m_PathList)
                path->m_fSpeed = std::max(path->m_fSpeed * f, v);
        }
    }
    if (T.GetIntValue("Layer Pause", 0) != 0 && !kept.empty())
        kept.front()->m_nFlags |= kLayerFlagPause;
    return kept;
}

// The raft's own estimate of a raft scan layer from its layer's area and
// outline; false (the job's estimate stays) when the block's raft width or
// speed is no positive number.
bool RaftLayerTime(CLayer& L, const CScanLayer& S, size_t nScanLayers, const PrintParams& params,
                   float& fTime)
{
    const int nLayerIdx = S.GetLayerNumber() - 1;
    // Past the fourth raft layer the block has no line count or speed of its
    // own: the fourth's are used.
    if (!(nLayerIdx < MAX_RAFT_LAYERS))
        HvReportAssertion("nLayerIdx<4", __FILE__, __LINE__);
    if (nScanLayers != 1)
        HvReportAssertion("scanLayers.size()==1", __FILE__, __LINE__);
    const size_t k = static_cast<size_t>(std::clamp(nLayerIdx, 0, MAX_RAFT_LAYERS - 1));
    const float w = params.fRaftWidth;
    const float s = params.fRaftSpeed[k];
    if (!IsFinitePositive(w) || !IsFinitePositive(s))
    {
        HvReportAssertion(
            "fRaftWidth > 0 && fRaftSpeed > 0 && \"the raft estimate needs a raft "
            "width and speed\"",
            __FILE__, __LINE__);
        return false;
    }
    double A = 0.0;
    double Q = 0.0;
    for (CContour& c : L.m_Contours)
    {
        A += c.GetArea_Double(true);
        Q += GetPolylineLength(c) * 0.001;
    }
    Q *= kRaftOutlineTrips;
    const float fLines = static_cast<float>(params.nRaftLineCount[k]) * w;
    fTime = static_cast<float>(kRaftTimeFactor * ((A / fLines) + Q) / s);
    return true;
}
}  // namespace

void DPU::BuildScanLayers(CPrintTask& task, CLayers& layers)
{
    TaskInfo& taskInfo = task.m_TaskInfo;
    PrintParams& params = task.m_PrintParams;
    float fBase = layers.empty() ? 0.0f : static_cast<float>(layers.front().m_dHeight);
    CPrintJob job;
    job.SetMainTask(&task);
    HVPrint config;
    FillPrintConfig(config, m_SliceParams);

    const _BoundBox3<_Point3<double>>& box = layers.m_Box;
    taskInfo.dSizeX[0] = static_cast<float>(box.min.x);
    taskInfo.dSizeX[1] = static_cast<float>(box.max.x);
    taskInfo.dSizeY[0] = static_cast<float>(box.min.y);
    taskInfo.dSizeY[1] = static_cast<float>(box.max.y);
    taskInfo.dSizeZ[0] = static_cast<float>(box.min.z);
    taskInfo.dSizeZ[1] = static_cast<float>(box.max.z);
    taskInfo.nLayerCount = static_cast<int32_t>(layers.size());

    const bool bNoRaft = (taskInfo.nTaskFlags & kTaskFlagNoRaft) != 0;
    if (bNoRaft)
    {
        HV_ASSERT(!taskInfo.NozzleOffset.empty());
        if (!(taskInfo.nTaskFlags & kTaskFlagMultiExtruder) && !taskInfo.NozzleOffset.empty())
            fBase += taskInfo.NozzleOffset.front().fZ;
        fBase += params.fRaftThick - taskInfo.fLayerThickness;
    }
    params.fHeightBase = fBase;

    ClipperLib::IntPoint prevPos{0, 0};
    for (size_t i = 0; i < layers.size(); ++i)
    {
        CLayer& L = layers[i];
        LayerContext ctx;
        ctx.nNumber = static_cast<int>(i) + 1;
        ctx.dBase = fBase;
        ctx.bNoRaft = bNoRaft;
        CParamTree* pTree = FindLayerTree(L.m_dHeight);
        if (!pTree)
            HvReportAssertion("layersParam.find( layer.m_dHeight ) != layersParam.end()", __FILE__,
                              __LINE__);
        CParamTree emptyTree;
        CParamTree& T = pTree ? *pTree : emptyTree;
        const std::vector<CScanLayer*> kept = MakeLayerScanLayers(L, T, ctx, prevPos);
        for (CScanLayer* S : kept)
        {
            const float t0 = job.m_TaskInfo.fPrintTime;
            job.GenLayerCode({S}, config);
            S->m_fPrintTime = job.m_TaskInfo.fPrintTime - t0;
            // The program is never read: only its time counts.
            job.m_Commands.Reset(0, 0);
            if (S->m_nFlags & kLayerFlagLeftOut)
            {
                float fTime = 0.0f;
                if (RaftLayerTime(L, *S, kept.size(), params, fTime))
                    S->m_fPrintTime = fTime;
            }
            AddScanLayer(task, S, ctx.nNumber);
            m_EstTimeMap[ctx.nNumber] += S->m_fPrintTime;
            m_IndexMap[S->m_nExtruder] = ctx.nNumber;
        }
    }
    if (!task.m_ScanModel.m_LayerList.empty())
    {
        task.m_ScanModel.m_LayerList.front()->m_fPrintTime += kTaskStartTime;
        taskInfo.fPrintTime += kTaskStartTime;
    }
}
