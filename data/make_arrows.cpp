// Writes the two gizmo meshes of the 3D view into a folder: "arrow.STL", the
// move handle, a 30 mm arrow from the origin along +x, and "arrow_rot.STL",
// the rotate handle, a ring about the x axis centred at x = 15 (the view
// moves it back by 15 mm onto its axis). Both are made from the primitive
// shapes, which stand along z, turned onto x.
//
// Usage: hv_make_arrows FOLDER

#include <cstdio>
#include <string>

#include "foundation/widepath.h"
#include "geometry/cmesh.h"
#include "geometry/shapes/IGenerator.h"

namespace
{
// Move handle: a shaft and a cone tip, 30 mm together.
constexpr float kShaftDiameter = 1.6f;
constexpr float kShaftLength = 24.0f;
constexpr float kTipDiameter = 4.0f;
constexpr float kTipLength = 6.0f;
// Rotate handle: a thin ring.
constexpr float kRingInner = 16.0f;
constexpr float kRingOuter = 20.0f;
constexpr double kRingCentreX = 15.0;

// Adds the shape's facets turned from z onto x (a quarter turn about y:
// x' = z + dx, z' = -x) and lifted along the new axis by dx.
bool AddTurned(CMesh& target, unsigned nType, CShapeParams params, double dx)
{
    CMesh shape;
    std::u16string strName;
    if (CreatePrimitive(strName, nType, &params, &shape) == 0)
        return false;
    for (const CFacet& facet : shape.m_Facets)
    {
        double p[9];
        for (int k = 0; k < 3; ++k)
        {
            const _Point3<double>& v = shape.m_Vertexes[facet.m_VertexIdx[k]];
            p[3 * k] = v.z + dx;
            p[3 * k + 1] = v.y;
            p[3 * k + 2] = -v.x;
        }
        target.AddFacet(p);
    }
    return true;
}

bool Write(CMesh& mesh, const std::string& strPath)
{
    mesh.FinishBuild();
    if (mesh.SaveBinaryStl(Utf8ToWidePath(strPath)) < 0)
    {
        std::fprintf(stderr, "hv_make_arrows: cannot write %s\n", strPath.c_str());
        return false;
    }
    return true;
}
}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: hv_make_arrows FOLDER\n");
        return 2;
    }
    const std::string strDir = argv[1];
    CMesh move;
    move.Reserve(1024);
    const bool bMove = AddTurned(move, SHAPE_CYLINDER, {kShaftDiameter, kShaftLength, 0, 0}, 0.0) &&
                       AddTurned(move, SHAPE_CONE, {kTipDiameter, kTipLength, 0, 0}, kShaftLength);
    CMesh rotate;
    rotate.Reserve(8192);
    // The torus is centred on its own origin: turned onto x it is a ring
    // about the x axis.
    const bool bRotate =
        AddTurned(rotate, SHAPE_TORUS, {kRingInner, kRingOuter, 0, 0}, kRingCentreX);
    if (!bMove || !bRotate)
    {
        std::fprintf(stderr, "hv_make_arrows: a shape was refused\n");
        return 1;
    }
    return Write(move, strDir + "/arrow.STL") && Write(rotate, strDir + "/arrow_rot.STL") ? 0 : 1;
}
