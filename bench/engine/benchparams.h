#pragma once

// The parameters of the engine benchmarks: the shipped "Data/default.conf"
// beside the program, as the studio reads it. The file goes into the
// benchmark's context; a program without it ends at once.

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "foundation/paramtree.h"

const CParamTree& BenchParams();

// The tree of a build of the whole road: supports and raft off, the
// thickness range given.
CParamTree RoadTree(double dSliceThick, double dMaxThick);

// The tree of RoadTree with supports and raft on.
CParamTree SupportRoadTree(double dSliceThick, double dMaxThick);

// User and system seconds of the process, all threads.
double CpuSeconds();

// Wall and CPU time of one stage, into counters named after it.
class Stage
{
public:
    Stage(benchmark::State& state, const char* szName);
    ~Stage() { Stop(); }
    Stage(const Stage&) = delete;
    Stage& operator=(const Stage&) = delete;

    // Wall seconds; the counters are set once.
    double Stop();
    double Cpu() const { return m_dCpuUsed; }

private:
    benchmark::State& m_State;
    std::string m_strName;
    std::chrono::steady_clock::time_point m_Start;
    double m_dCpu;
    double m_dWall = 0.0;
    double m_dCpuUsed = 0.0;
    bool m_bStopped = false;
};
