#pragma once

// The model of the engine benchmarks: a closed (2, 3) torus-knot tube
// standing on edge, 100 mm tall, on the middle of a 150 mm platform. Its
// curved walls overhang, and most layers cut it into several islands.
// Generated as a binary STL file and loaded as a user's model is, with its
// topology.

#include <cstdint>
#include <string>

#include "geometry/cmesh.h"

// 5000 rings of 100 sides: 1,000,000 facets.
constexpr int kKnotSegments = 5000;
constexpr int kKnotSides = 100;
constexpr double kKnotHeight = 100.0;

// The binary STL bytes of the knot with 2 x segments x sides facets.
std::string MakeTorusKnotStl(int nSegments, int nSides);

// The knot written to a private temporary folder and loaded from there.
class TorusKnotModel
{
public:
    // Without bLoad only the file is written (Mesh() stays empty): a
    // benchmark that times the load holds one mesh, not two.
    TorusKnotModel(int nSegments, int nSides, bool bLoad = true);
    ~TorusKnotModel();
    TorusKnotModel(const TorusKnotModel&) = delete;
    TorusKnotModel& operator=(const TorusKnotModel&) = delete;

    const std::string& StlPath() const { return m_strStlPath; }
    // The model as loaded, box computed; aborts when it does not load whole.
    CMesh& Mesh() { return m_Mesh; }
    // A fresh load of the file; the load's result code.
    int Load(CMesh& mesh) const;

private:
    std::string m_strDir;
    std::string m_strStlPath;
    CMesh m_Mesh;
};

// The model of the whole benchmark run at the full facet count.
TorusKnotModel& BenchmarkKnot();
