#pragma once

// Small generated solids whose measures are known in closed form, and a way
// to compare the facets of two meshes independent of vertex numbering.

#include <array>
#include <string>
#include <vector>

#include "geometry/cmesh.h"

using Point = _Point3<double>;

struct Triangle
{
    Point a, b, c;
};

// The 12 outward-facing triangles of an axis-aligned box.
std::vector<Triangle> BoxTriangles(const Point& min, const Point& max);
// Reserve, AddFacet for every triangle, FinishBuild when asked.
CMesh MakeMesh(const std::vector<Triangle>& triangles, bool bFinish = true);
CMesh MakeBox(const Point& min, const Point& max);
// Facets (A,B,C), (B,D,A), (B,A,C), (B,D,A): the edge A-B has four facets.
std::vector<Triangle> DuplicateFacetTriangles();

// Every facet as its three points, each rounded to a multiple of dStep,
// rotated cyclically to start at its smallest point; the list sorted. Two
// meshes with equal lists have the same facets with the same orientation.
using FacetKey = std::array<std::array<long long, 3>, 3>;
std::vector<FacetKey> CanonicalFacets(const CMesh& mesh, double dStep);

std::string MakeBinaryStl(const std::vector<Triangle>& triangles, uint32_t nCount,
                          const std::string& strHeader = "");
std::string MakeAsciiStl(const std::vector<Triangle>& triangles);

// A torus of 1,000,000 facets (1000 rings of 500 segments, radii 60 and
// 25 mm around (100, 100, 40), up to 0.05 mm of noise per vertex), facets
// ring by ring as exporters write them: the model of the mesh and document
// benchmarks.
constexpr int64_t kNoisyTorusFacets = 1000000;
std::vector<Triangle> NoisyTorus();
