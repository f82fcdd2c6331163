#include "render/LayerGLData.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "foundation/assertreport.h"
#include "geometry/path.h"
#include "render/BuildReports.h"
#include "render/LineOutlines.h"
#include "render/PathColorClass.h"
#include "render/Prefault.h"

namespace
{
// A point with this x stands for no point: it is left out of strips and box.
constexpr int64_t kLeftOutX = 2147483647;
constexpr double kUnitsToMm = 0.001;
// The extruder field of a contour's flags.
constexpr int kExtruderShift = 16;
constexpr unsigned kExtruderMask = 0xF;
// A contour without a line width is drawn as a tube this wide (half-width).
constexpr double kDefaultHalfWidth = 0.1;
// A tube stays just below the layer above it.
constexpr double kTubeHeightShare = 0.99;
constexpr double kEmptyBoxMin = 2147483647.0;
constexpr double kEmptyBoxMax = -2147483648.0;

int ExtruderField(int32_t nFlags)
{
    return int((unsigned(nFlags) >> kExtruderShift) & kExtruderMask);
}

// The colour class of a contour with the given extruder. The colour array
// has slots for two extruders: every extruder from 1 on shows as the
// second, as for tool paths.
int ContourClass(int32_t nFlags, int nExtruder)
{
    return GetContourColorClass(unsigned(nFlags), std::min(nExtruder, 1));
}

inline float ToMm(int64_t v)
{
    return float(double(v) * kUnitsToMm);
}

// The end marker of a closed or partly drawn profile: where its drawn part
// starts and ends. False when the contour has none.
bool FindMarker(const CContour& c, BuildReports& reports,
                std::pair<ClipperLib::IntPoint, ClipperLib::IntPoint>& marker)
{
    if (!(c.m_nContourFlag & CONTOUR_PROFILE) || (c.m_nContourFlag & CONTOUR_UNCLOSED))
        return false;
    if (c.m_nValues.size() == 2)
    {
        const int64_t n0 = c.m_nValues[0];
        const int64_t n1 = int64_t(c.size()) - 1 - c.m_nValues[1];
        if (!(n0 < n1))
            reports.markerOrder.Raise("n0<n1", __FILE__, __LINE__);
        // Indexes from outside the contour draw no marker.
        if (n0 < 0 || n1 < 0 || n0 >= int64_t(c.size()) || n1 >= int64_t(c.size()))
            return false;
        marker = {c[size_t(n0)], c[size_t(n1)]};
        return true;
    }
    if (c.back() == c.front())
        return false;
    marker = {c.front(), c.back()};
    return true;
}

// The writer of the line strips, shared by the sizing and the drawing walk:
// with bCount set it only counts what it would write.
class LayerLineWriter
{
public:
    LayerLineWriter(GLPathData& out, bool bTravel, bool bCount)
        : m_Out(out), m_bTravel(bTravel), m_bCount(bCount)
    {
    }

    uint64_t Vertices() const { return m_nVertices; }
    uint64_t Strips() const { return m_nStrips; }

    void BeginLayer(double dHeight)
    {
        m_dHeight = dHeight;
        m_fZ = float(dHeight);
    }

    // A strip of nPoints points at(i), led by the travel pair.
    template <typename At>
    void Strip(size_t nPoints, At at, int nClass)
    {
        ++m_nStrips;
        if (m_bCount)
        {
            m_nVertices += 2;
            for (size_t i = 0; i < nPoints; ++i)
                m_nVertices += at(i).X != kLeftOutX ? 1 : 0;
            return;
        }
        const ClipperLib::IntPoint first = at(0);
        Lead(ToMm(first.X), ToMm(first.Y));
        for (size_t i = 0; i < nPoints; ++i)
        {
            const ClipperLib::IntPoint p = at(i);
            if (p.X == kLeftOutX)
                continue;
            m_Out.push_back(PathVertex{ToMm(p.X), ToMm(p.Y), m_fZ, float(nClass)});
            Widen(double(p.X) * kUnitsToMm, double(p.Y) * kUnitsToMm);
        }
        const ClipperLib::IntPoint last = at(nPoints - 1);
        m_Prev = {ToMm(last.X), ToMm(last.Y), m_fZ};
    }

    // An outline contour kept by the outline jobs.
    void Strip(const LineOutlines::Contour& c, int nClass)
    {
        ++m_nStrips;
        if (m_bCount)
        {
            m_nVertices += 2 + c.nPoints;
            return;
        }
        Lead(c.first.x, c.first.y);
        for (size_t i = 0; i < c.nPoints; ++i)
        {
            m_Out.push_back(PathVertex{c.points[i].x, c.points[i].y, m_fZ, float(nClass)});
            Widen(double(c.points[i].x), double(c.points[i].y));
        }
        m_Prev = {c.last.x, c.last.y, m_fZ};
    }

    void Marker(const std::pair<ClipperLib::IntPoint, ClipperLib::IntPoint>& marker)
    {
        ++m_nStrips;
        m_nVertices += 2;
        if (m_bCount)
            return;
        m_Out.PathHeadIdx.push_back(int(m_Out.size()));
        for (const ClipperLib::IntPoint& p : {marker.first, marker.second})
            m_Out.push_back(PathVertex{ToMm(p.X), ToMm(p.Y), m_fZ, float(kTravelColorClass)});
    }

    void WriteBox(_BoundBox3<_Point3<double>>& box) const
    {
        box.min = _Point3<double>(m_dMin[0], m_dMin[1], m_dMin[2]);
        box.max = _Point3<double>(m_dMax[0], m_dMax[1], m_dMax[2]);
    }

private:
    struct Prev
    {
        float x, y, z;
    };

    void Lead(float fFirstX, float fFirstY)
    {
        m_Out.PathHeadIdx.push_back(int(m_Out.size()));
        if (!m_bTravel)
            m_Prev = {fFirstX, fFirstY, m_fZ};
        m_Out.push_back(PathVertex{m_Prev.x, m_Prev.y, m_Prev.z, float(kTravelColorClass)});
        m_Out.push_back(PathVertex{fFirstX, fFirstY, m_fZ, float(kTravelColorClass)});
    }

    void Widen(double x, double y)
    {
        m_dMin[0] = std::min(m_dMin[0], x);
        m_dMin[1] = std::min(m_dMin[1], y);
        m_dMin[2] = std::min(m_dMin[2], m_dHeight);
        m_dMax[0] = std::max(m_dMax[0], x);
        m_dMax[1] = std::max(m_dMax[1], y);
        m_dMax[2] = std::max(m_dMax[2], m_dHeight);
    }

    GLPathData& m_Out;
    const bool m_bTravel;
    const bool m_bCount;
    uint64_t m_nVertices = 0;
    uint64_t m_nStrips = 0;
    double m_dHeight = 0;
    float m_fZ = 0;
    Prev m_Prev{0, 0, 0};
    double m_dMin[3] = {kEmptyBoxMin, kEmptyBoxMin, kEmptyBoxMin};
    double m_dMax[3] = {kEmptyBoxMax, kEmptyBoxMax, kEmptyBoxMax};
};

// Every strip of the layers in drawing order, through the writer.
void WalkLayerLines(const CLayers& layers, const LineOutlines* pOutlines, LayerLineWriter& writer,
                    BuildReports& reports, GLPathData& out, bool bCount)
{
    std::vector<std::pair<ClipperLib::IntPoint, ClipperLib::IntPoint>> markers;
    size_t nJob = 0;
    for (const CLayer& layer : layers)
    {
        if (!bCount)
            out.LayerHeadIdx.push_back(int(out.PathHeadIdx.size()));
        writer.BeginLayer(layer.m_dHeight);
        markers.clear();
        for (const CContour& s : layer.m_Contours)
        {
            const int nClass = ContourClass(s.m_nContourFlag, ExtruderField(s.m_nContourFlag));
            if (pOutlines)
            {
                // The outline first, then the line there and back in the
                // other extruder's class.
                pOutlines->ForEachContour(
                    nJob, [&](const LineOutlines::Contour& c) { writer.Strip(c, nClass); });
                ++nJob;
                if (s.empty())
                    continue;
                const size_t n = s.size();
                const int nOther = ExtruderField(s.m_nContourFlag) == 0 ? 1 : 0;
                writer.Strip(
                    2 * n, [&](size_t i) { return i < n ? s[i] : s[2 * n - 1 - i]; },
                    ContourClass(s.m_nContourFlag, nOther));
                continue;
            }
            if (s.empty())
                continue;
            std::pair<ClipperLib::IntPoint, ClipperLib::IntPoint> marker;
            if (FindMarker(s, reports, marker))
                markers.push_back(marker);
            writer.Strip(
                s.size(), [&](size_t i) { return s[i]; }, nClass);
        }
        for (const auto& marker : markers)
            writer.Marker(marker);
    }
}
}  // namespace

void BuildLayersLineData(CLayers& layers, GLPathData& glData, int bTravel, int bWithContours,
                         int nThreads)
{
    // clang-format off
    HV_ASSERT(glData.empty() && glData.LayerHeadIdx.empty() && glData.PathHeadIdx.empty());
    // clang-format on
    glData.clear();
    glData.PathHeadIdx.clear();
    glData.LayerHeadIdx.clear();

    LineOutlines outlines(nThreads);
    if (bWithContours)
    {
        for (const CLayer& layer : layers)
        {
            for (const CContour& s : layer.m_Contours)
                outlines.Add(s, s.m_dWidth > 0 ? s.m_dWidth : layer.m_dThickness);
        }
        outlines.Run();
    }
    const LineOutlines* pOutlines = bWithContours ? &outlines : nullptr;

    // Sized first, so that the arrays are written once.
    BuildReports reports;
    LayerLineWriter counter(glData, bTravel != 0, true);
    WalkLayerLines(layers, pOutlines, counter, reports, glData, true);
    glData.reserve(counter.Vertices());
    PrefaultReserved(glData);
    glData.PathHeadIdx.reserve(counter.Strips() + 1);
    glData.LayerHeadIdx.reserve(layers.size() + 1);

    LayerLineWriter writer(glData, bTravel != 0, false);
    WalkLayerLines(layers, pOutlines, writer, reports, glData, false);
    glData.PathHeadIdx.push_back(int(glData.size()));
    glData.LayerHeadIdx.push_back(int(glData.PathHeadIdx.size()));
    writer.WriteBox(layers.m_Box);
}

bool BuildLayersTubeData(const CLayers& layers, GLMeshData& glData, bool bAutomatic,
                         uint64_t nBudgetBytes)
{
    glData.clear();
    glData.HeadIdx.clear();
    uint64_t nPoints = 0;
    for (const CLayer& layer : layers)
    {
        for (const CContour& c : layer.m_Contours)
            nPoints += c.size();
    }
    const int nLevel = ChooseTubeLevel(nPoints, nPoints, bAutomatic, nBudgetBytes);
    if (nLevel == kNoTubeLevel)
        return false;

    TubeShape shape;
    for (const CLayer& layer : layers)
    {
        for (const CContour& c : layer.m_Contours)
            shape += MeasureContourTube(c);
    }
    glData.reserve(shape.Vertices(nLevel));
    PrefaultReserved(glData);
    glData.HeadIdx.reserve(layers.size() + 1);
    uint64_t nContour = 0;
    for (size_t j = 0; j < layers.size(); ++j)
    {
        const CLayer& layer = layers[j];
        glData.HeadIdx.push_back(int(glData.size()));
        for (const CContour& c : layer.m_Contours)
        {
            const double w = c.m_dWidth > 0 ? 0.5 * c.m_dWidth : kDefaultHalfWidth;
            const int nClass = ContourClass(c.m_nContourFlag, ExtruderField(c.m_nContourFlag));
            BuildContourTube(c, glData, w, kTubeHeightShare * layer.m_dThickness, layer.m_dHeight,
                             TubeGroupCode(nContour, nClass), int(j), nLevel);
            ++nContour;
        }
    }
    glData.HeadIdx.push_back(int(glData.size()));
    return true;
}
