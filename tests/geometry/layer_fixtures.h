#pragma once

// Small 2D fixtures in units of 0.001 mm: rectangles of either orientation
// and layers made of them.

#include <initializer_list>
#include <vector>

#include "geometry/path.h"

// The closed rectangle from (x0, y0) to (x1, y1), first point repeated;
// counter-clockwise unless bCcw is false.
CContour Rect(int64_t x0, int64_t y0, int64_t x1, int64_t y1, bool bCcw = true, int32_t nFlag = 0);
// A square of side s with its lower left corner at (x, y).
CContour Square(int64_t x, int64_t y, int64_t s, bool bCcw = true, int32_t nFlag = 0);
CContour Polyline(std::initializer_list<ClipperLib::IntPoint> points);
CLayer LayerOf(std::vector<CContour> contours, double dHeight = 0);
// Sum of the signed areas (mm^2) of the layer's contours, after UpdateInfo.
double NetArea(CLayer& layer);
// The number of non-empty contours.
size_t CountNonEmpty(const CLayer& layer);
