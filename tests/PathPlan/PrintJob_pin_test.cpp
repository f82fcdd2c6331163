// Pins the motion programs of seeded jobs to the byte: every record, the
// filler words included, and the times and material use the job derives from
// them. The converter and the job are tuned for speed; none of that may
// change what a printer receives. The expected values were taken from the
// converter before it was tuned.
//
// The corner rounding calls the C library's trigonometric functions, so the
// values hold for this platform's libm (glibc on x86-64).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "PathPlan/GCode.h"
#include "PathPlan/PrintJob.h"
#include "foundation/widepath.h"
#include "tests/PathPlan/gcode_sample.h"
#include "tests/PathPlan/job_fixtures.h"
#include "tests/PathPlan/motion_fixtures.h"
#include "tests/PathPlan/program_hash.h"
#include "tests/support/assert_recorder.h"
#include "tests/support/test_files.h"

namespace
{

std::unique_ptr<CPrintTask> PartTask(int nLayers, int nPointsPerLayer)
{
    auto task = MakeJobTask(kTaskFlagNoRaft);
    for (int n = 1; n <= nLayers; ++n)
        task->m_ScanModel.m_LayerList.push_back(PartLayer(150, 150, 25, n, nPointsPerLayer));
    return task;
}

// A random walk that meets every rule of the path code and the planner: turns
// of every angle, segments from far below a step to long lines, repeated
// points, per-point speeds, height changes within a path, retractions, values
// that round half to even or to "-0.00", and now and then a coordinate beyond
// what the converter accepts.
PathRecipe WalkPath(Lcg& rng, float z, int nPoints)
{
    PathRecipe path;
    path.nPathID = (rng.Below(3) == 0) ? 200 : rng.Below(2) == 0 ? 5 : 150;
    path.nPathFlag = rng.Below(4) == 0 ? 0x4 : 0;
    path.fSpeed = rng.Steps(4.0f, 120.0f, 0.5f);
    path.nTemperature = 200 + rng.Below(30);
    float x = rng.Steps(-2.0f, 240.0f, 0.125f);
    float y = rng.Steps(-2.0f, 240.0f, 0.125f);
    float fHeading = rng.Steps(0.0f, 6.28f, 0.01f);
    float fZ = z;
    path.points.push_back(ScanPoint{x, y, fZ, rng.Steps(0.0f, 2.0f, 0.25f), 0.0f, 0});
    for (int i = 1; i < nPoints; ++i)
    {
        const int nKind = rng.Below(100);
        float fLength = rng.Steps(0.05f, 3.0f, 0.01f);
        if (nKind < 5)
            fLength = rng.Steps(0.0001f, 0.003f, 0.0001f);  // shorter than a queued move
        else if (nKind < 12)
            fLength = rng.Steps(10.0f, 80.0f, 0.5f);  // a long line
        fHeading += rng.Steps(-3.2f, 3.2f, 0.02f) * (rng.Below(3) == 0 ? 1.0f : 0.2f);
        if (nKind >= 12 && nKind < 15)
        {
            // A repeated point, and one on an exact rounding tie.
            path.points.push_back(path.points.back());
            x = std::floor(x) + 0.125f;
            y = std::floor(y) + 0.375f;
        }
        else
        {
            x += fLength * std::cos(fHeading);
            y += fLength * std::sin(fHeading);
        }
        if (nKind >= 15 && nKind < 18)
            x = -0.3f - 0.002f * float(rng.Below(4));  // "-0.00" and "0.00" once offset
        if (nKind == 18)
            fZ += 0.05f;
        float a = fLength * 0.033f;
        if (nKind == 19)
            a = -rng.Steps(0.1f, 2.0f, 0.1f);  // a retraction within the path
        else if (nKind == 20)
            a = rng.Below(2) == 0 ? 0.0f : -0.00001f;  // "-0.0000"
        float fSpeed = 0.0f;
        if (nKind >= 21 && nKind < 31)
            fSpeed = rng.Steps(0.0f, 150.0f, 0.05f);
        ScanPoint p{x, y, fZ, a, fSpeed, 0};
        if (nKind == 31 && rng.Below(4) == 0)
            p.x() = 2.5e6f;  // beyond the converter's coordinates: the line is skipped
        path.points.push_back(p);
    }
    return path;
}

// Two nozzles, offsets, scripts, a pause, two layers at one height, auxiliary
// layers for the nozzle switches.
std::unique_ptr<CPrintTask> MixedTask(uint64_t nSeed)
{
    Lcg rng(nSeed);
    auto task = MakeJobTask(kTaskFlagNoRaft | (2 << kTaskFlagNozzleCountShift));
    AddSecondMaterial(*task);
    task->m_TaskInfo.NozzleOffset[0] = NozzleOffsetRecord{0.3f, -0.2f, 0.0f};
    task->m_TaskInfo.NozzleOffset[1] = NozzleOffsetRecord{12.5f, 0.75f, 0.1f};
    ScanLayerList& layers = task->m_ScanModel.m_LayerList;
    for (int n = 1; n <= 6; ++n)
    {
        const float z = 0.25f * float(n);
        for (int nExtruder = 0; nExtruder < (n % 3 == 0 ? 2 : 1); ++nExtruder)
        {
            std::vector<PathRecipe> paths;
            for (int k = 0; k < 4; ++k)
            {
                PathRecipe path = WalkPath(rng, z, 60 + rng.Below(400));
                path.nExtruder = nExtruder;
                path.nMaterial = nExtruder;
                paths.push_back(std::move(path));
            }
            CScanLayer* layer = MakeJobLayer(z, n, nExtruder, paths);
            if (n == 4)
                layer->m_nFlags |= kLayerFlagPause;
            layer->m_StartScript = {"M106 S128", "G4 P150"};
            layer->m_EndScript = {"SET 187 2", "G1 E-0.5 F1800"};
            layer->m_SwitchScript = {"G0 Z" + std::to_string(n) + ".5", "M109 S215"};
            layer->m_PathList.front()->m_StartScript = {"G1 E-1.2 F2400", "G0 X10 Y10"};
            layer->m_PathList.back()->m_EndScript = {"DWELL 40", "JOG 20 Z0.5", "TO 30 Z1"};
            layers.push_back(layer);
        }
    }
    for (int nExtruder = 0; nExtruder < 2; ++nExtruder)
    {
        PathRecipe path = WalkPath(rng, 0.25f, 80);
        path.nExtruder = nExtruder;
        CScanLayer* aux = MakeJobLayer(0.25f, 1, nExtruder, {path});
        aux->m_SwitchScript = {"G1 E-3 F3000", "M104 S190"};
        task->m_AuxiModel.m_LayerList.push_back(aux);
    }
    return task;
}

// A printer unlike the tests' usual one: other scales and clock, z reference.
PrinterInfo OddPrinter()
{
    PrinterInfo p = TestPrinter();
    p.dStepsPerMM[0] = 80.0;
    p.dStepsPerMM[1] = 80.25;
    p.dStepsPerMM[2] = 400.0;
    p.dStepsPerMM[3] = 93.5;
    p.nMotionClock = 16000000;
    p.dNozzleHeight = 210.0;
    p.dLevelReference = -209.5;
    return p;
}

struct JobResult
{
    uint64_t nProgram;  // every record's bytes
    size_t nRecords;
    uint64_t nFigures;  // print time, time maps, material use, estimates
    uint64_t nText;     // the G-code text, when written
};

JobResult MakeJob(CPrintTask& task, const PrinterInfo& printer, int32_t nPathLimit,
                  float fExtrusionScale, bool bText)
{
    ThreadMotionWordSource().Seed(77);
    CPrintJob job;
    job.AddTask(&task);
    job.m_nPathLimit = nPathLimit;
    job.m_fExtrusionScale = fExtrusionScale;
    JobResult result{};
    std::string strText;
    if (bText)
        strText = CreateJobGCode(job, printer);
    else
        EXPECT_EQ(job.CreatePrintJob(printer), kJobGenerated);
    result.nProgram = ProgramHash(job.m_Commands);
    result.nRecords = job.m_Commands.size();
    Hash figures;
    figures.Value(job.m_TaskInfo.fPrintTime);
    for (float fUsage : job.m_TaskInfo.MatUsage)
        figures.Value(fUsage);
    for (const auto& [nID, dTime] : job.m_PathTimeMap)
    {
        figures.Value(nID);
        figures.Value(dTime);
    }
    for (const auto& [nLayer, dTime] : job.m_LayerTimeMap)
    {
        figures.Value(nLayer);
        figures.Value(dTime);
    }
    figures.Value(job.m_dEstimatedDone);
    figures.Value(job.m_nSwitchCount);
    for (float f : job.m_fAxisPosition)
        figures.Value(f);
    figures.Value(job.m_fHeadX);
    figures.Value(job.m_fHeadY);
    figures.Value(job.m_fHeadZ);
    result.nFigures = figures.Get();
    Hash text;
    text.Bytes(strText.data(), strText.size());
    result.nText = bText ? text.Get() : 0;
    return result;
}

void ExpectJob(const JobResult& got, const JobResult& expected)
{
    EXPECT_EQ(got.nRecords, expected.nRecords);
    EXPECT_EQ(got.nProgram, expected.nProgram) << std::hex << "0x" << got.nProgram;
    EXPECT_EQ(got.nFigures, expected.nFigures) << std::hex << "0x" << got.nFigures;
    EXPECT_EQ(got.nText, expected.nText) << std::hex << "0x" << got.nText;
}

TEST(ProgramPin, PartJob)
{
    AssertRecorder asserts;
    const auto task = PartTask(5, 2000);
    ExpectJob(MakeJob(*task, TestPrinter(), CPrintJob::kNoPathLimit, 1.0f, false),
              {0x26ff5146589d75e, 32031, 0xab54eda22055be12, 0x0});
    // A classic printer: pieces of 120 points, no corner rounding.
    ExpectJob(MakeJob(*task, OddPrinter(), 120, 1.0f, false),
              {0x664ff3390d5da8a0, 19041, 0xaa724272396cd37f, 0x0});
    ExpectJob(MakeJob(*task, TestPrinter(), CPrintJob::kNoPathLimit, 1.0f, true),
              {0x26ff5146589d75e, 32031, 0xab54eda22055be12, 0xa49553940c969083});
    EXPECT_EQ(asserts.Total(), 0);
}

TEST(ProgramPin, MixedJob)
{
    AssertRecorder asserts;
    const auto task = MixedTask(2024);
    ExpectJob(MakeJob(*task, OddPrinter(), CPrintJob::kNoPathLimit, 0.95f, false),
              {0x2ae82133eaaf13ed, 37973, 0x9f9ca5ab6f2826ab, 0x0});
    ExpectJob(MakeJob(*task, OddPrinter(), CPrintJob::kNoPathLimit, 0.95f, true),
              {0x2ae82133eaaf13ed, 37973, 0x9f9ca5ab6f2826ab, 0xc88dd755818e95eb});
    ExpectJob(MakeJob(*task, TestPrinter(), 120, 1.0f, false),
              {0xe9b9dc841987657, 24443, 0x2dc49bbabc17d83, 0x0});
    const auto other = MixedTask(99);
    ExpectJob(MakeJob(*other, TestPrinter(), CPrintJob::kNoPathLimit, 1.0f, true),
              {0x94d5fb6433a06f81, 34487, 0x16c68c1fc49f0b5f, 0xc270bc8938166cd1});
}

}  // namespace
