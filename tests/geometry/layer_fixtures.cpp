/*
 * Builds contours and layers straight from integer coordinates, so that a test can state its
 * geometry without slicing a mesh. Rect and Square set only the points and the flag; NetArea runs
 * UpdateInfo before it reads areas, which is why it needs a mutable layer.
 */
#include "tests/geometry/layer_fixtures.h"

CContour Rect(int64_t x0, int64_t y0, int64_t x1, int64_t y1, bool bCcw, int32_t nFlag)
{
    CContour c;
    if (bCcw)
        c.assign({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}});
    else
        c.assign({{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}, {x0, y0}});
    c.m_nContourFlag = nFlag;
    return c;
}

CContour Square(int64_t x, int64_t y, int64_t s, bool bCcw, int32_t nFlag)
{
    return Rect(x, y, x + s, y + s, bCcw, nFlag);
}

CContour Polyline(std::initializer_list<ClipperLib::IntPoint> points)
{
    CContour c;
    c.assign(points.begin(), points.end());
    return c;
}

CLayer LayerOf(std::vector<CContour> contours, double dHeight)
{
    CLayer layer;
    layer.m_Contours = std::move(contours);
    layer.m_dHeight = dHeight;
    return layer;
}

double NetArea(CLayer& layer)
{
    layer.UpdateInfo();
    double dSum = 0;
    // Holes count negative: a 10 mm square with a clockwise 4 mm hole gives 100 - 16 = 84.
    for (CContour& c : layer.m_Contours)
        dSum += c.GetArea_Double(false);
    return dSum;
}

size_t CountNonEmpty(const CLayer& layer)
{
    size_t n = 0;
    for (const CContour& c : layer.m_Contours)
        n += !c.empty();
    return n;
}
