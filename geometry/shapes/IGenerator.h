#pragma once

// Room geometry/shapes/: the primitive shapes and their generators.
//
// The primitive shapes a user can add to a model: cube, sphere, cylinder,
// prism, cone, pyramid, torus, tube, roof, wedge and star. Each shape is a
// generator that fills a mesh with a closed solid whose facets wind
// counter-clockwise seen from outside; the mesh is left unfinished (the
// caller builds its topology).

#include <string>

class CMesh;

// The dimensions a user gives a shape: millimetres, except counts, which
// are stored as floats and truncated toward zero. The meaning of each slot
// depends on the shape (see the generator classes).
struct CShapeParams
{
    float p0 = 0.0f;
    float p1 = 0.0f;
    float p2 = 0.0f;
    float p3 = 0.0f;
};

class IGenerator
{
public:
    virtual ~IGenerator() = default;
    // 1 when the mesh was replaced by the shape, 0 when the block was
    // rejected (the mesh is then untouched). Without a block the
    // generator's own dimensions are used as they are. A block may be
    // written: a side count below 3 becomes 3.
    virtual int Generate(CShapeParams* params, CMesh* mesh) = 0;
    // The file name a new shape gets.
    virtual std::u16string GetDefaultName() const = 0;
};

// Box from the origin into the positive octant: p0, p1, p2 its sizes in x,
// y, z. 12 facets.
class CubeGenerator : public IGenerator
{
public:
    int Generate(CShapeParams* params, CMesh* mesh) override;
    std::u16string GetDefaultName() const override { return u"cube.zmf"; }

    float m_fSizeX = 80.0f;
    float m_fSizeY = 80.0f;
    float m_fSizeZ = 80.0f;
};

// Icosphere centred on the origin: p0 its diameter. 1280 facets.
class SphereGenerator : public IGenerator
{
public:
    int Generate(CShapeParams* params, CMesh* mesh) override;
    std::u16string GetDefaultName() const override { return u"Sphere.zmf"; }

    float m_fDiameter = 50.0f;
};

// Upright cylinder standing on z = 0 around the z axis: p0 diameter, p1
// height. 120 sides, 480 facets.
class CylinderGenerator : public IGenerator
{
public:
    int Generate(CShapeParams* params, CMesh* mesh) override;
    std::u16string GetDefaultName() const override { return u"cylinder.zmf"; }

    float m_fDiameter = 40.0f;
    float m_fHeight = 100.0f;
    // Used by the prism only.
    float m_fSides = 6.0f;
};

// A cylinder with few sides: p0 diameter of the circumscribed circle, p1
// height, p2 side count (raised to 3). 4 x sides facets.
class PrismGenerator : public CylinderGenerator
{
public:
    int Generate(CShapeParams* params, CMesh* mesh) override;
    std::u16string GetDefaultName() const override { return u"prism.zmf"; }
};

// Cone standing on z = 0 with its apex on the z axis: p0 base diameter, p1
// height. 240 facets.
class ConeGenerator : public IGenerator
{
public:
    int Generate(CShapeParams* params, CMesh* mesh) override;
    std::u16string GetDefaultName() const override { return u"cone.zmf"; }

    float m_fDiameter = 40.0f;
    float m_fHeight = 100.0f;
};

// Pyramid or frustum standing on z = 0: p0 base circumradius, p1 top
// circumradius (below 0.1 the pyramid is pointed), p2 height, p3 side count
// (raised to 3). 2 x sides facets pointed, 4 x sides cut.
class PyramidGenerator : public IGenerator
{
public:
    int Generate(CShapeParams* params, CMesh* mesh) override;
    std::u16string GetDefaultName() const override { return u"pyramid.zmf"; }

    float m_fBaseRadius = 40.0f;
    float m_fTopRadius = 0.0f;
    float m_fHeight = 40.0f;
    float m_fSides = 3.0f;
};

// Torus around the z axis, centred on the origin: p0 inner diameter, p1
// outer diameter. 4800 facets.
class TorusGenerator : public IGenerator
{
public:
    int Generate(CShapeParams* params, CMesh* mesh) override;
    std::u16string GetDefaultName() const override { return u"Torus.zmf"; }

    float m_fRingRadius = 40.0f;
    float m_fTubeRadius = 10.0f;
};

// Tube standing on z = 0: p0 inner diameter, p1 outer diameter, p2 height.
// 960 facets.
class TubeGenerator : public IGenerator
{
public:
    int Generate(CShapeParams* params, CMesh* mesh) override;
    std::u16string GetDefaultName() const override { return u"tube.zmf"; }

    float m_fInnerDiameter = 20.0f;
    float m_fOuterDiameter = 40.0f;
    float m_fHeight = 40.0f;
};

// Gable roof on a rectangle from the origin: p0 length in x, p1 width in y,
// p2 ridge height; the ridge runs along x over the middle. 8 facets.
class RoofGenerator : public IGenerator
{
public:
    int Generate(CShapeParams* params, CMesh* mesh) override;
    std::u16string GetDefaultName() const override { return u"roof.zmf"; }

    float m_fLength = 100.0f;
    float m_fWidth = 100.0f;
    float m_fHeight = 80.0f;
};

// Ramp on a rectangle from the origin: p0 length in x, p1 width in y, p2
// height of the back edge (y = p1). 8 facets.
class WedgeGenerator : public IGenerator
{
public:
    int Generate(CShapeParams* params, CMesh* mesh) override;
    std::u16string GetDefaultName() const override { return u"wedge.zmf"; }

    float m_fLength = 100.0f;
    float m_fWidth = 100.0f;
    float m_fHeight = 80.0f;
};

// Star pyramid standing on z = 0: p0 valley radius, p1 tip radius, p2 apex
// height, p3 point count (5 to 30). 4 x points facets.
class StarGenerator : public IGenerator
{
public:
    int Generate(CShapeParams* params, CMesh* mesh) override;
    std::u16string GetDefaultName() const override { return u"star.zmf"; }

    float m_fInnerRadius = 30.0f;
    float m_fOuterRadius = 50.0f;
    float m_fHeight = 15.0f;
    float m_fPoints = 5.0f;
};

// Shape type codes of CreatePrimitive.
enum EShapeType : unsigned
{
    SHAPE_CUBE = 1,
    SHAPE_SPHERE = 2,
    SHAPE_CYLINDER = 3,
    SHAPE_PRISM = 4,
    SHAPE_CONE = 5,
    SHAPE_PYRAMID = 6,
    SHAPE_TORUS = 7,
    SHAPE_TUBE = 8,
    SHAPE_ROOF = 9,
    SHAPE_WEDGE = 10,
    SHAPE_STAR = 11,
    SHAPE_STAR_ALT = 12,  // a second code for the star
};

// Generates the shape of the type code from the block (or the defaults for
// a null block) and stores the shape's default name. Returns the
// generator's result; 0 without a name for an unknown code.
int CreatePrimitive(std::u16string& name, unsigned nType, CShapeParams* params, CMesh* mesh);
