#pragma once

// The automatic platform layout: a genetic algorithm places footprint boxes
// on the build platform so that they do not overlap and their common
// bounding rectangle is small. A layout is a genome of three integers per
// part (candidate, x and y of the box centre in whole millimetres from the
// platform's minimum corner); a run improves a population of layouts by
// crossover, mutation and rank-based selection for a number of generations
// that grows with the number of parts. Several runs go on worker threads at
// once and the best final layout of all runs is written back.
//
// Each run draws from its own generator, seeded with a base seed plus the
// run's index, so one input gives one layout whatever the thread schedule.
// Runs share only the platform and the parts, which they read.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "foundation/assertreport.h"
#include "geometry/base/boundbox3.h"
#include "geometry/base/point3.h"

using LayoutBox = _BoundBox3<_Point3<double>>;
// The candidate footprints of one part (only x and y count), and the parts.
using LayoutCandidates = std::vector<LayoutBox>;
using LayoutParts = std::vector<LayoutCandidates>;
// One generator per run; its draws stand for the C library's rand().
using LayoutRandom = std::mt19937;

// Results of AutoLayout.
constexpr int kLayoutOk = 0;
// The best layout still overlaps, or the input cannot be laid out (no run, a
// platform extent below kMinLayoutExtent, a part without candidates, a
// coordinate beyond kLayoutCoordinateLimit); nothing is written for the
// latter.
constexpr int kLayoutFailed = -1;

// The seed of run 0 unless the caller gives another; run i uses seed + i.
constexpr uint32_t kLayoutBaseSeed = 5489u;

// Positions are whole millimetres drawn below the platform's extents: a
// platform narrower than this has no position to draw.
constexpr double kMinLayoutExtent = 1.0;
// Platform and footprint coordinates lie within this many mm of the origin,
// so that every position, extent and area stays exact in the integer types
// the layout uses.
constexpr double kLayoutCoordinateLimit = 1e6;

// A layout counts as overlapping from this m_dOverlap on (0.3 per mm^2).
constexpr double kLayoutOverlapLimit = 1.0;

// A draw in [0, 2147483647], as the C library's rand() gives on this system.
int LayoutRand(LayoutRandom& rng);
// LayoutRand() % n; 0 when n is not above 0 (no choice to make).
int LayoutRandBelow(LayoutRandom& rng, int n);

// Area in mm^2 of the overlap of two boxes in x and y; 0 when they do not
// overlap in either.
double BoxOverlapArea(const LayoutBox& a, const LayoutBox& b);

// One layout.
class CGenome
{
public:
    CGenome() = default;
    CGenome(const CGenome&) = default;
    CGenome(CGenome&&) = default;
    CGenome& operator=(const CGenome&) = default;
    CGenome& operator=(CGenome&&) = default;
    virtual ~CGenome() = default;

    // Three per part, in part order: candidate (taken modulo the part's
    // candidate count), then the x and y of the box centre.
    std::vector<int> m_Gene;
    double m_dFitness = 0.0;  // lower is better
    double m_dOverlap = 0.0;  // the overlap part of the fitness
};

// A population of layouts.
class CGenomePop
{
public:
    std::vector<CGenome> m_Genes;

    // Sorts by fitness in steps of 0.00001, lower first; genomes equal at
    // that step keep their order.
    virtual void Rank();
    // Draws nCount indices from the ranked population, each rank weighted
    // from 1.0 (the best) down to 0.03 (the worst).
    virtual std::vector<size_t> Select(size_t nCount, LayoutRandom& rng) const;
};

// A population of layouts of given parts on a given platform.
class CLayout2dPop : public CGenomePop
{
public:
    LayoutParts m_PartBoxes;
    _Point3<double> m_PlatSize{0.0, 0.0, 0.0};  // extents of the platform box

    // nCount random genomes, each evaluated.
    void Init(size_t nCount, const LayoutParts& parts, const LayoutBox& platform,
              LayoutRandom& rng);
    // Fitness and overlap of a genome: the width plus depth of the placed
    // boxes' bounding rectangle, truncated, plus 0.3 per mm^2 of pairwise
    // overlap (each pair's area truncated).
    void Evaluate(CGenome& genome) const;
    // Swaps two parts (40 in 100) or moves one part and picks its candidate
    // (60 in 100), then evaluates.
    void Mutate(CGenome& genome, LayoutRandom& rng) const;
    // The child is parent 0 with a run of parts taken from parent 1.
    void Crossover(const CGenome& parent0, const CGenome& parent1, CGenome& child,
                   LayoutRandom& rng) const;
};

// The driver of one run.
template <class Pop>
class CEvolution
{
public:
    int m_PopSize = -1;
    double m_dCrossRate = 0.0;
    double m_dMutateRate = 0.0;
    Pop m_CurPopulation;
    Pop m_Offspring;  // children and mutants of the running generation
    LayoutRandom m_Random;

    // The generation's children into m_Offspring; a layout kind overrides it.
    virtual void Crossover() { HV_ASSERT(0); }
    // The generation's mutants into m_Offspring; a layout kind overrides it.
    virtual void Mutation() { HV_ASSERT(0); }
    // The current population and the offspring, ranked; m_PopSize of them
    // drawn by rank become the next population, ranked again.
    virtual void Evolve();
};

template <class Pop>
void CEvolution<Pop>::Evolve()
{
    Pop all = m_CurPopulation;
    all.m_Genes.insert(all.m_Genes.end(), m_Offspring.m_Genes.begin(), m_Offspring.m_Genes.end());
    all.Rank();
    const std::vector<size_t> chosen =
        all.Select(m_PopSize > 0 ? static_cast<size_t>(m_PopSize) : 0, m_Random);
    m_CurPopulation.m_Genes.clear();
    m_Offspring.m_Genes.clear();
    m_CurPopulation.m_Genes.reserve(chosen.size());
    for (size_t nIdx : chosen)
        m_CurPopulation.m_Genes.push_back(all.m_Genes[nIdx]);
    m_CurPopulation.Rank();
}

// One layout run. Final: runs are held and destroyed by value, and the
// driver's slots hold no destructor.
class CLayout2d final : public CEvolution<CLayout2dPop>
{
public:
    // Seeds the run's generator.
    void Seed(uint32_t nSeed) { m_Random.seed(nSeed); }
    // m_PopSize random genomes in the current population, none in the
    // offspring; both know the parts and the platform.
    void Init(int nPopSize, const LayoutParts& parts, const LayoutBox& platform);
    void Crossover() override;
    void Mutation() override;
};

// Places the parts: one run per nRuns, each with nFactor x parts
// generations; the best final layout is written as one candidate (the gene
// as it is, not reduced modulo the candidate count) and one position (x and
// y from the platform's minimum corner; z is left) per part. kLayoutOk, or
// kLayoutFailed when the best layout overlaps or the input is refused
// (nothing written then). Without parts nothing is written and the result
// is kLayoutOk. The outputs get one element per part.
int AutoLayout(const LayoutBox& platform, const LayoutParts& parts,
               std::vector<_Point3<double>>& positions, std::vector<int>& candidates, int nFactor,
               int nRuns, uint32_t nBaseSeed = kLayoutBaseSeed);

// The thread body of one run: AutoLayoutRun, then the live count goes down.
void AutoLayoutWorker(const LayoutBox& platform, const LayoutParts& parts, CLayout2d& run,
                      int nFactor, std::atomic<int>& nLive);

// Initialises the run (3 x parts genomes, both rates 0.9) and runs its
// nFactor x parts generations; 0.
int AutoLayoutRun(const LayoutBox& platform, const LayoutParts& parts, CLayout2d& run, int nFactor);

// The best genome of the runs' ranked populations: the lowest fitness, the
// earlier run on equal fitness; null when no run has a genome.
const CGenome* BestLayoutGenome(const std::vector<CLayout2d>& runs);

// Writes a genome's candidates and positions (as AutoLayout does) and
// answers kLayoutOk, or kLayoutFailed when it overlaps.
int WriteLayout(const CGenome& genome, size_t nParts, std::vector<_Point3<double>>& positions,
                std::vector<int>& candidates);
