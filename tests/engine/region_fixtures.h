#pragma once

// An engine on a generated model for the tests of the region and path
// steps: the model, its tree and the engine, built up to a chosen step, and
// measures of the contours the steps leave.

#include <gtest/gtest.h>

#include <memory>
#include <streambuf>
#include <string>
#include <vector>

#include "engine/dpu.h"
#include "tests/engine/engine_fixtures.h"
#include "tests/support/assert_recorder.h"

// The integer box of a contour's points.
_BoundBox2<ClipperLib::IntPoint> BoxOf(const CContour& c);
// The contours of a layer whose flag is exactly nFlag.
std::vector<const CContour*> WithFlag(const CLayer& layer, int nFlag);
// The number of non-empty contours.
size_t CountContours(const CLayer& layer);
// The closed counter-clockwise rectangle between the corners (mm).
CContour RectContour(double x0, double y0, double x1, double y1);

// A sub-model of the given type over a block.
SubModel& AddSubModel(DPU& dpu, int nType, double x0, double y0, double z0, double x1, double y1,
                      double z1);

// A 20 mm cube from the origin, the model-only tree (no support, no raft,
// one extruder) and an engine with two layer workers.
class RegionTest : public testing::Test
{
protected:
    // Sets the model and the plan from the tree (Clear(38), SetModel) and
    // runs steps 0 to nLast of the version; the build's result.
    int Build(int nAlgVer, int nLast);
    // Layer i of an entry, which must exist.
    CLayer& Layer(const std::string& strName, size_t i);
    CLayers& Entry(const std::string& strName);
    size_t Layers() const { return m_Dpu.m_LayerPathParams.size(); }

    CMesh m_Mesh = MakeBlock(0, 0, 0, 20, 20, 20);
    CParamTree m_Tree = MakeModelOnlyTree();
    DPU m_Dpu;
    AssertRecorder m_Reports;
};

// What standard output receives while it lives, from any thread.
class StdoutCapture
{
public:
    StdoutCapture();
    ~StdoutCapture();
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;
    std::string Text() const;

private:
    class LockedBuffer;
    std::unique_ptr<LockedBuffer> m_Buffer;
    std::streambuf* m_Previous = nullptr;
};

// Empty when both engines hold the same layer data (names, heights,
// thicknesses and every contour's points, flag, ID and predefined
// extruder), else the first difference.
std::string CompareLayerData(const DPU& a, const DPU& b);
