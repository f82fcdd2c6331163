#include "render/TaskGLData.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <vector>

#include "PathPlan/PrintTask.h"
#include "foundation/assertreport.h"
#include "foundation/saturate.h"
#include "render/BuildReports.h"
#include "render/LineOutlines.h"
#include "render/PathColorClass.h"
#include "render/Prefault.h"

namespace
{
// A tube stays just below the layer above it.
constexpr double kTubeHeightShare = 0.99;
// The width of a printed line from its extrusion per unit length and the
// layer thickness.
constexpr double kExtrusionWidthFactor = 0.1;
constexpr double kMmToUnits = 1000;
constexpr double kUnitsToMm = 0.001;
// Layer-file windows of the outline jobs: this many layers stay read while
// their outlines are computed together.
constexpr size_t kOutlineWindowLayers = 32;

bool IsCounted(const CScanPath& path, unsigned nSkipMask)
{
    return (unsigned(path.m_nPathFlag) & nSkipMask) == 0;
}

bool IsDrawn(const CScanPath& path, unsigned nSkipMask)
{
    return path.m_vecList.size() >= 2 && IsCounted(path, nSkipMask);
}

// The paths of a layer for the moment. A file-backed layer is read through
// a temporary copy, which goes with this object: the task itself keeps
// nothing loaded.
class LayerPaths
{
public:
    explicit LayerPaths(CScanLayer& layer)
    {
        CScanLayer* pSource = &layer;
        if (layer.IsFileBacked())
        {
            m_Copy = std::make_unique<CScanLayer>();
            m_Copy->CopyFrom(layer);
            pSource = m_Copy.get();
        }
        m_pLayer = pSource;
        m_pPaths = pSource->GetPaths();
    }

    // Null when a file-backed layer cannot be read: it has no paths.
    const ScanPathList* Paths() const { return m_pPaths; }
    CScanLayer& Layer() { return *m_pLayer; }

private:
    std::unique_ptr<CScanLayer> m_Copy;
    CScanLayer* m_pLayer = nullptr;
    const ScanPathList* m_pPaths = nullptr;
};

// A new range begins at every model layer whose number differs from the
// one before.
class RangeTracker
{
public:
    bool Next(int nNumber)
    {
        const bool bNew = !m_bStarted || nNumber != m_nPrevious;
        m_bStarted = true;
        m_nPrevious = nNumber;
        return bNew;
    }

private:
    bool m_bStarted = false;
    int m_nPrevious = 0;
};

// The first model layer of a number up to the common layer count draws the
// auxiliary layers.
bool DrawsAuxiliary(bool bNewRange, int nNumber, int nCommon)
{
    return bNewRange && nNumber <= nCommon;
}

// Copies of the task's auxiliary layers, moved to each layer that draws
// them; the task's own auxiliary layers stay where they are.
class AuxiliaryCopies
{
public:
    explicit AuxiliaryCopies(const CPrintTask& task)
    {
        m_Layers.reserve(task.m_AuxiModel.m_LayerList.size());
        for (const CScanLayer* layer : task.m_AuxiModel.m_LayerList)
        {
            m_Layers.push_back(std::make_unique<CScanLayer>());
            m_Layers.back()->CopyFrom(*layer);
        }
    }

    bool Empty() const { return m_Layers.empty(); }

    // Every drawn path of the copies, moved to the height fZ first when
    // bMove.
    template <typename Fn>
    void ForEachDrawnPath(unsigned nSkipMask, bool bMove, float fZ, Fn&& fn)
    {
        for (const std::unique_ptr<CScanLayer>& copy : m_Layers)
        {
            if (bMove)
                copy->Translate(0, 0, fZ - copy->m_fZ);
            if (const ScanPathList* paths = copy->GetPaths())
            {
                for (const CScanPath* path : *paths)
                {
                    if (IsDrawn(*path, nSkipMask))
                        fn(*path);
                }
            }
        }
    }

    // Points of the copies' paths that the mask leaves.
    uint64_t CountedPoints(unsigned nSkipMask)
    {
        uint64_t nPoints = 0;
        for (const std::unique_ptr<CScanLayer>& copy : m_Layers)
        {
            if (const ScanPathList* paths = copy->GetPaths())
            {
                for (const CScanPath* path : *paths)
                    nPoints += IsCounted(*path, nSkipMask) ? path->m_vecList.size() : 0;
            }
        }
        return nPoints;
    }

private:
    std::vector<std::unique_ptr<CScanLayer>> m_Layers;
};

// The model layers in drawing order, each with its own paths and then, at
// the first layer of a number up to the common count, the auxiliary copies
// moved to its height.
struct ModelLayer
{
    int nNumber;
    float fZ;
    double dThickness;
};

template <typename OnRange, typename OnPath>
void DrawTaskLayers(CPrintTask& task, AuxiliaryCopies& aux, int nCommon, unsigned nSkipMask,
                    BuildReports& reports, OnRange&& onRange, OnPath&& onPath)
{
    RangeTracker ranges;
    for (CScanLayer* layer : task.m_ScanModel.m_LayerList)
    {
        const ModelLayer model{layer->GetLayerNumber(), layer->m_fZ, layer->m_fThickness};
        const bool bNewRange = ranges.Next(model.nNumber);
        if (bNewRange)
            onRange();
        {
            const LayerPaths paths(*layer);
            if (const ScanPathList* list = paths.Paths())
            {
                for (const CScanPath* path : *list)
                {
                    if (IsDrawn(*path, nSkipMask))
                        onPath(*path, model);
                }
            }
        }
        if (!DrawsAuxiliary(bNewRange, model.nNumber, nCommon))
            continue;
        if (aux.Empty())
        {
            reports.auxiliary.Raise("! auxiLayers.empty()", __FILE__, __LINE__);
            continue;
        }
        aux.ForEachDrawnPath(nSkipMask, true, model.fZ,
                             [&](const CScanPath& path) { onPath(path, model); });
    }
}

// How often the auxiliary layers are drawn.
uint64_t AuxiliaryDraws(const CPrintTask& task, int nCommon)
{
    uint64_t nDraws = 0;
    RangeTracker ranges;
    for (const CScanLayer* layer : task.m_ScanModel.m_LayerList)
    {
        const int nNumber = layer->GetLayerNumber();
        nDraws += DrawsAuxiliary(ranges.Next(nNumber), nNumber, nCommon) ? 1 : 0;
    }
    return nDraws;
}

uint64_t CountModelPoints(CPrintTask& task, unsigned nSkipMask)
{
    uint64_t nPoints = 0;
    for (CScanLayer* layer : task.m_ScanModel.m_LayerList)
    {
        const LayerPaths paths(*layer);
        if (const ScanPathList* list = paths.Paths())
        {
            for (const CScanPath* path : *list)
                nPoints += IsCounted(*path, nSkipMask) ? path->m_vecList.size() : 0;
        }
    }
    return nPoints;
}

uint64_t SaturatingProduct(uint64_t a, uint64_t b)
{
    if (a != 0 && b > UINT64_MAX / a)
        return UINT64_MAX;
    return a * b;
}

uint64_t SaturatingSum(uint64_t a, uint64_t b)
{
    return b > UINT64_MAX - a ? UINT64_MAX : a + b;
}

// The nozzle offset of a path's extruder; none (and false) for an extruder
// the task has no offset for.
bool FindNozzleOffset(const CPrintTask& task, int nExtruder, NozzleShift& offset)
{
    const auto& offsets = task.m_TaskInfo.NozzleOffset;
    if (!(unsigned(nExtruder) < offsets.size()))
    {
        offset = NozzleShift();
        return false;
    }
    const NozzleOffsetRecord& record = offsets[size_t(nExtruder)];
    offset = NozzleShift{record.fX, record.fY, record.fZ};
    return true;
}

// The lift that puts a layer at the highest height of its number; a number
// the list does not hold (a negative one) draws the layer where it is.
double LayerLift(const std::vector<double>& heights, const ModelLayer& model)
{
    if (model.nNumber < 0 || size_t(model.nNumber) >= heights.size())
        return 0;
    return heights[size_t(model.nNumber)] - double(model.fZ);
}

float LineHeight(const std::vector<double>& heights, const ModelLayer& model)
{
    if (model.nNumber < 0 || size_t(model.nNumber) >= heights.size())
        return model.fZ;
    return float(heights[size_t(model.nNumber)]);
}

// A tool-path coordinate as the line data draws it: on the 0.001 mm grid,
// truncated toward zero.
inline float GridCoordinate(float v)
{
    return float(double(TruncToInt64(double(v) * kMmToUnits)) * kUnitsToMm);
}

// The width of a path's printed line; not finite when the layer has no
// thickness.
double LineWidth(const CScanPath& path, double dThickness)
{
    return double(path.FirstSegmentFeedRatio()) * kExtrusionWidthFactor / dThickness;
}

void SetEmptyStream(GLPathData& glData)
{
    glData.clear();
    glData.PathHeadIdx.assign(1, 0);
    glData.LayerHeadIdx.assign(1, 1);
}
}  // namespace

TaskTubePoints CountTaskTubePoints(CPrintTask& task, unsigned nSkipMask)
{
    const int nCommon = task.CommonLayerCount();
    TaskTubePoints points;
    points.nPoints = CountModelPoints(task, nSkipMask);
    AuxiliaryCopies aux(task);
    points.nDrawnPoints = SaturatingSum(
        points.nPoints,
        SaturatingProduct(aux.CountedPoints(nSkipMask), AuxiliaryDraws(task, nCommon)));
    return points;
}

bool BuildTaskTubeData(CPrintTask& task, GLMeshData& glData, unsigned nSkipMask, bool bAutomatic,
                       int nColorMode, double dFrom, double dTo, uint64_t nBudgetBytes)
{
    glData.clear();
    glData.HeadIdx.clear();
    const int nCommon = task.CommonLayerCount();
    // The model alone decides most declines, before anything is allocated.
    const uint64_t nModelPoints = CountModelPoints(task, nSkipMask);
    if (ChooseTubeLevel(nModelPoints, nModelPoints, bAutomatic, nBudgetBytes) == kNoTubeLevel)
        return false;
    AuxiliaryCopies aux(task);
    const uint64_t nDrawnPoints = SaturatingSum(
        nModelPoints,
        SaturatingProduct(aux.CountedPoints(nSkipMask), AuxiliaryDraws(task, nCommon)));
    const int nLevel = ChooseTubeLevel(nModelPoints, nDrawnPoints, bAutomatic, nBudgetBytes);
    if (nLevel == kNoTubeLevel)
        return false;

    // The exact size: the tube walk without its triangles. The auxiliary
    // copies move only in z, so their tubes have the same shape everywhere.
    BuildReports reports;
    uint64_t nVertices = 0;
    uint64_t nRanges = 0;
    const auto measure = [&](const CScanPath& path)
    {
        NozzleShift offset;
        FindNozzleOffset(task, path.m_nExtruder, offset);
        return MeasurePathTube(path, offset.x, offset.y).Vertices(nLevel);
    };
    uint64_t nAuxVertices = 0;
    aux.ForEachDrawnPath(nSkipMask, false, 0,
                         [&](const CScanPath& path) { nAuxVertices += measure(path); });
    RangeTracker ranges;
    for (CScanLayer* layer : task.m_ScanModel.m_LayerList)
    {
        const int nNumber = layer->GetLayerNumber();
        const bool bNewRange = ranges.Next(nNumber);
        nRanges += bNewRange ? 1 : 0;
        const LayerPaths paths(*layer);
        if (const ScanPathList* list = paths.Paths())
        {
            for (const CScanPath* path : *list)
                nVertices += IsDrawn(*path, nSkipMask) ? measure(*path) : 0;
        }
        if (DrawsAuxiliary(bNewRange, nNumber, nCommon))
            nVertices += nAuxVertices;
    }
    // The group starts are ints; only a budget beyond the default gets here.
    if (nVertices > uint64_t(INT_MAX))
        return false;
    glData.reserve(nVertices);
    PrefaultReserved(glData);
    glData.HeadIdx.reserve(nRanges + 1);

    const std::vector<double> heights = CollectTaskIndexMaxima(task);
    const double t = task.m_TaskInfo.fLayerThickness;
    uint64_t nPath = 0;
    DrawTaskLayers(
        task, aux, nCommon, nSkipMask, reports,
        [&] { glData.HeadIdx.push_back(int(glData.size())); },
        [&](const CScanPath& path, const ModelLayer& model)
        {
            NozzleShift offset;
            if (!FindNozzleOffset(task, path.m_nExtruder, offset))
                reports.nozzleOffset.Raise(
                    "uint(c->m_nExtruder)<task.m_TaskInfo.NozzleOffset.size() && \"Nozzle "
                    "offset size is less than extrude index.\"",
                    __FILE__, __LINE__);
            const double dPathHeight = path.m_fZ;
            const double dLayerHeight = model.fZ;
            if (!(std::fabs(dPathHeight - dLayerHeight) < 0.01))
                reports.pathHeight.Raise(
                    "fabs(dPathHeight - dLayerHeight)<0.01 && \"The path height is different "
                    "with layer height\"",
                    __FILE__, __LINE__);
            const int nClass = GetPathColorClass(path, unsigned(nColorMode), dFrom, dTo);
            BuildPathTube(path, glData, LayerLift(heights, model), t,
                          kTubeHeightShare * model.dThickness, offset, TubeGroupCode(nPath, nClass),
                          model.nNumber, nLevel, &reports);
            ++nPath;
        });
    glData.HeadIdx.push_back(int(glData.size()));
    return true;
}

bool BuildTaskLineData(CPrintTask& task, GLPathData& glData, bool bWithContours, unsigned nSkipMask,
                       int nColorMode, double dFrom, double dTo, int nThreads,
                       uint64_t nBudgetBytes)
{
    // clang-format off
    HV_ASSERT(glData.empty() && glData.LayerHeadIdx.empty() && glData.PathHeadIdx.empty());
    // clang-format on
    glData.clear();
    glData.PathHeadIdx.clear();
    glData.LayerHeadIdx.clear();
    // The strip starts are ints.
    const uint64_t nMaxVertices =
        std::min<uint64_t>(nBudgetBytes / sizeof(PathVertex), uint64_t(INT_MAX));
    const int nCommon = task.CommonLayerCount();
    AuxiliaryCopies aux(task);
    const std::vector<double> heights = CollectTaskIndexMaxima(task);

    // What the auxiliary copies add decides the first decline: nothing else
    // multiplies the task's own size.
    uint64_t nAuxVertices = 0;
    uint64_t nAuxStrips = 0;
    aux.ForEachDrawnPath(nSkipMask, false, 0,
                         [&](const CScanPath& path)
                         {
                             nAuxVertices += 2 + path.m_vecList.size();
                             ++nAuxStrips;
                         });
    const uint64_t nAuxDraws = AuxiliaryDraws(task, nCommon);
    if (SaturatingProduct(nAuxVertices, nAuxDraws) > nMaxVertices)
    {
        SetEmptyStream(glData);
        return false;
    }

    // Sizing walk: the box of the model layers, the strips of the centre
    // lines and the outline jobs, which are computed window by window while
    // the layers of a file are read.
    LineOutlines outlines(nThreads);
    std::vector<std::unique_ptr<LayerPaths>> window;
    float fMin[3] = {kEmptyBoxMin, kEmptyBoxMin, kEmptyBoxMin};
    float fMax[3] = {kEmptyBoxMax, kEmptyBoxMax, kEmptyBoxMax};
    uint64_t nVertices = 0;
    uint64_t nStrips = 0;
    uint64_t nRanges = 0;
    RangeTracker ranges;
    for (CScanLayer* layer : task.m_ScanModel.m_LayerList)
    {
        const int nNumber = layer->GetLayerNumber();
        const bool bNewRange = ranges.Next(nNumber);
        nRanges += bNewRange ? 1 : 0;
        auto paths = std::make_unique<LayerPaths>(*layer);
        float fLayerMin[3];
        float fLayerMax[3];
        paths->Layer().GetBox(fLayerMin, fLayerMax);
        for (int k = 0; k < 3; ++k)
        {
            fMin[k] = std::min(fMin[k], fLayerMin[k]);
            fMax[k] = std::max(fMax[k], fLayerMax[k]);
        }
        const double dThickness = layer->m_fThickness;
        if (const ScanPathList* list = paths->Paths())
        {
            for (const CScanPath* path : *list)
            {
                if (!IsDrawn(*path, nSkipMask))
                    continue;
                nVertices += 2 + path->m_vecList.size();
                ++nStrips;
                if (bWithContours)
                    outlines.Add(*path, LineWidth(*path, dThickness));
            }
        }
        if (DrawsAuxiliary(bNewRange, nNumber, nCommon) && !aux.Empty())
        {
            nVertices += nAuxVertices;
            nStrips += nAuxStrips;
            if (bWithContours)
                aux.ForEachDrawnPath(nSkipMask, false, 0,
                                     [&](const CScanPath& path)
                                     { outlines.Add(path, LineWidth(path, dThickness)); });
        }
        if (nVertices > nMaxVertices)
        {
            SetEmptyStream(glData);
            return false;
        }
        if (bWithContours && layer->IsFileBacked())
        {
            window.push_back(std::move(paths));
            if (window.size() >= kOutlineWindowLayers)
            {
                outlines.Run();
                window.clear();
            }
        }
    }
    outlines.Run();
    window.clear();
    for (size_t i = 0; i < outlines.JobCount(); ++i)
    {
        nVertices += outlines.Vertices(i);
        nStrips += outlines.Contours(i);
    }
    if (nVertices > nMaxVertices)
    {
        SetEmptyStream(glData);
        return false;
    }
    glData.reserve(nVertices);
    PrefaultReserved(glData);
    glData.PathHeadIdx.reserve(nStrips + 1);
    glData.LayerHeadIdx.reserve(nRanges + 1);

    // GetLayerListBox's corner, from the same reads.
    PathVertex previous{fMin[0], fMin[1], fMin[2], float(kTravelColorClass)};
    const unsigned nCentreMode = bWithContours ? kColorModeSingle : unsigned(nColorMode);
    BuildReports reports;
    size_t nJob = 0;
    DrawTaskLayers(
        task, aux, nCommon, nSkipMask, reports,
        [&] { glData.LayerHeadIdx.push_back(int(glData.PathHeadIdx.size())); },
        [&](const CScanPath& path, const ModelLayer& model)
        {
            const float fH = LineHeight(heights, model);
            const float fClass = float(GetPathColorClass(path, nCentreMode, dFrom, dTo));
            const std::vector<ScanPoint>& points = path.m_vecList;
            glData.PathHeadIdx.push_back(int(glData.size()));
            glData.push_back(previous);
            glData.push_back(PathVertex{GridCoordinate(points.front().x()),
                                        GridCoordinate(points.front().y()), fH,
                                        float(kTravelColorClass)});
            for (const ScanPoint& p : points)
                glData.push_back(
                    PathVertex{GridCoordinate(p.x()), GridCoordinate(p.y()), fH, fClass});
            previous = PathVertex{GridCoordinate(points.back().x()),
                                  GridCoordinate(points.back().y()), fH, float(kTravelColorClass)};
            // A layer file that reads differently the second time has no
            // outline job for its paths.
            if (!bWithContours || nJob >= outlines.JobCount())
                return;
            const float fOutline = float(GetPathColorClass(path, unsigned(nColorMode), dFrom, dTo));
            outlines.ForEachContour(
                nJob,
                [&](const LineOutlines::Contour& c)
                {
                    glData.PathHeadIdx.push_back(int(glData.size()));
                    const PathVertex lead{c.first.x, c.first.y, fH, float(kTravelColorClass)};
                    glData.push_back(lead);
                    glData.push_back(lead);
                    for (size_t i = 0; i < c.nPoints; ++i)
                        glData.push_back(PathVertex{c.points[i].x, c.points[i].y, fH, fOutline});
                });
            outlines.Release(nJob);
            ++nJob;
        });
    glData.PathHeadIdx.push_back(int(glData.size()));
    glData.LayerHeadIdx.push_back(int(glData.PathHeadIdx.size()));
    return true;
}
