/*
 * Searches for a platform layout with several independent genetic runs and writes the best result
 * into the caller's vectors. AutoLayout refuses unusable input, gives each run its own seed and
 * thread, and compares the runs only after every thread has ended. Within a run, crossover and
 * mutation read the current population and append evaluated genomes to the offspring; Evolve then
 * merges, ranks and draws the next population. The order of random draws is part of the result, so
 * adding, dropping or reordering a draw changes the layout a seed gives.
 */
#include "engine/Genetic.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <utility>

#include "engine/EngineThreads.h"
#include "foundation/saturate.h"

namespace
{
// Genes per part: candidate, x, y.
constexpr size_t kGenesPerPart = 3;
// The first candidate gene is drawn below this; decoding takes it modulo the
// part's candidate count.
constexpr int kCandidateDraw = 20;
// A move shifts a part by -25 to +24 mm per axis.
constexpr int kMoveDraw = 50;
constexpr int kMoveHalf = 25;
// Out of 100 draws, those from this one on swap two parts; the others move one.
constexpr int kSwapFrom = 60;
// The rates of a run's crossover and mutation steps.
constexpr double kLayoutRate = 0.9;
// A rate is compared with a draw in steps of 1 / 24657.
constexpr int kRateSteps = 24657;
// Overlap weight per mm^2 in the fitness.
constexpr double kOverlapWeight = 0.3;
// Fitness is compared in steps of 0.00001.
constexpr double kFitnessSteps = 100000.0;
// Selection weights fall from 1.0 for the best rank by this much to the worst.
constexpr double kSelectionFall = 0.97;
// A selection draw is made in steps of 0.001 of the weight sum.
constexpr double kSelectionSteps = 1000.0;
// The fitness of a layout without parts, and the best-so-far a run's
// candidate must beat.
constexpr double kNoPartsFitness = -2147483648.0;
constexpr double kNoLayoutFitness = 2147483647.0;

// A candidate box placed with its centre at a genome's position.
struct PlacedBox
{
    // Edges in mm measured from the platform's minimum corner, the same origin as the x and y
    // genes.
    double x0 = 0.0;
    double y0 = 0.0;
    double x1 = 0.0;
    double y1 = 0.0;
};

double OverlapArea(double ax0, double ax1, double ay0, double ay1, double bx0, double bx1,
                   double by0, double by1)
{
    // Touching edges give a difference of 0 and count as no overlap. Testing both differences
    // before multiplying matters: two negative ones would give a positive area. Spans 0..10 and
    // 8..20 in x with 0..10 and 5..15 in y give 2 * 5 = 10.
    const double dx = std::min(ax1, bx1) - std::max(ax0, bx0);
    const double dy = std::min(ay1, by1) - std::max(ay0, by0);
    if (dx <= 0.0 || dy <= 0.0)
        return 0.0;
    return dx * dy;
}

// The candidate a gene selects: the gene modulo the count, never negative.
size_t CandidateIndex(int nGene, size_t nCount)
{
    // The count must be above 0, which the caller checks. Adding n lifts a negative remainder:
    // gene -3 with 5 candidates gives (-3 + 5) % 5 = 2, and gene 17 gives 2 as well.
    const int64_t n = static_cast<int64_t>(nCount);
    return static_cast<size_t>(((static_cast<int64_t>(nGene) % n) + n) % n);
}

// Half the width and depth of a box.
double HalfWidth(const LayoutBox& box)
{
    // Only the size of a candidate counts, not where it lies: a box from x 30 to 50 has half width
    // 10 and, with an x gene of 100, is placed from 90 to 110.
    return (box.max.x - box.min.x) * 0.5;
}

double HalfDepth(const LayoutBox& box)
{
    return (box.max.y - box.min.y) * 0.5;
}

// A position moved by a draw and held within [half, extent - half]: first
// the upper limit, then the lower, which wins when the range is empty.
int MovedPosition(int nOld, double dHalf, double dExtent, LayoutRandom& rng)
{
    // With extent 200, half size 30 and old position 160, a shift of +24 gives 184, which is
    // limited to 170. With half size 120 the upper limit is 80 and the lower one 120, so the
    // result is 120.
    const double dMoved = static_cast<double>(nOld) +
                          static_cast<double>(LayoutRandBelow(rng, kMoveDraw) - kMoveHalf);
    return TruncToInt32(std::max(std::min(dMoved, dExtent - dHalf), dHalf));
}

bool IsCoordinateUsable(double v)
{
    return std::isfinite(v) && std::fabs(v) <= kLayoutCoordinateLimit;
}

bool IsBoxUsable(const LayoutBox& box)
{
    // The z range is not tested, because neither fitness nor placement reads it.
    return IsCoordinateUsable(box.min.x) && IsCoordinateUsable(box.max.x) &&
           IsCoordinateUsable(box.min.y) && IsCoordinateUsable(box.max.y);
}

// Why the input cannot be laid out, or null.
const char* RefusalOf(const LayoutBox& platform, const LayoutParts& parts)
{
    if (!IsBoxUsable(platform))
        return "the platform box is not finite or lies beyond the coordinate limit";
    // An inverted platform box has a negative extent and is refused here too. An extent of at
    // least 1 leaves Init a non-empty range to draw positions from.
    if (!(platform.max.x - platform.min.x >= kMinLayoutExtent) ||
        !(platform.max.y - platform.min.y >= kMinLayoutExtent))
        return "the platform is narrower than 1 mm";
    for (const LayoutCandidates& candidates : parts)
    {
        if (candidates.empty())
            return "a part has no candidate box";
        for (const LayoutBox& box : candidates)
        {
            if (!IsBoxUsable(box))
                return "a candidate box is not finite or lies beyond the coordinate limit";
        }
    }
    return nullptr;
}
}  // namespace

int LayoutRand(LayoutRandom& rng)
{
    // The generator gives 32 bits; dropping the lowest leaves 31, so the value fits a non-negative
    // int.
    return static_cast<int>(rng() >> 1);
}

int LayoutRandBelow(LayoutRandom& rng, int n)
{
    // The draw is made before n is looked at, so a call without a choice still advances the
    // generator by one step and later draws do not shift.
    const int nDraw = LayoutRand(rng);
    return n > 0 ? nDraw % n : 0;
}

double BoxOverlapArea(const LayoutBox& a, const LayoutBox& b)
{
    return OverlapArea(a.min.x, a.max.x, a.min.y, a.max.y, b.min.x, b.max.x, b.min.y, b.max.y);
}

// ---------------------------------------------------------------------------
// Populations

void CGenomePop::Rank()
{
    // The position breaks ties, so equal fitness keeps the previous order.
    std::vector<std::pair<int64_t, size_t>> keys;
    // Comparing integers rather than doubles makes near-equal fitness a real tie: 312.300004 and
    // 312.300009 both become 31230000. Each position occurs in one key, so every genome is moved
    // out exactly once.
    keys.reserve(m_Genes.size());
    for (size_t i = 0; i < m_Genes.size(); ++i)
        keys.emplace_back(TruncToInt64(m_Genes[i].m_dFitness * kFitnessSteps), i);
    std::sort(keys.begin(), keys.end());
    std::vector<CGenome> ranked;
    ranked.reserve(m_Genes.size());
    for (const auto& key : keys)
        ranked.push_back(std::move(m_Genes[key.second]));
    m_Genes = std::move(ranked);
}

std::vector<size_t> CGenomePop::Select(size_t nCount, LayoutRandom& rng) const
{
    std::vector<size_t> chosen;
    const size_t n = m_Genes.size();
    if (n == 0)
        return chosen;
    // Running sums of the weights, so a rank owns the stretch between its predecessor's sum and
    // its own. Three genomes weigh 1.0, 0.515 and 0.03, giving sums of 1.0, 1.515 and 1.545; a
    // draw of 1.2 selects index 1. The genomes must already be ranked, since the index is taken as
    // the rank.
    std::vector<double> sums(n);
    double dSum = 0.0;
    for (size_t r = 0; r < n; ++r)
    {
        // A population of one has only the best rank.
        const double dWeight =
            n == 1 ? 1.0
                   : 1.0 - static_cast<double>(r) * kSelectionFall / static_cast<double>(n - 1);
        dSum += dWeight;
        sums[r] = dSum;
    }
    const int nRange = TruncToInt32(dSum * kSelectionSteps);
    chosen.reserve(nCount);
    for (size_t i = 0; i < nCount; ++i)
    {
        const double v = LayoutRandBelow(rng, nRange) / kSelectionSteps;
        // Finds the first sum above the draw, so a draw equal to a sum belongs to the next rank.
        // Draws are independent, and one genome can be chosen several times.
        const auto it = std::upper_bound(sums.begin(), sums.end(), v);
        chosen.push_back(it == sums.end() ? n - 1 : static_cast<size_t>(it - sums.begin()));
    }
    return chosen;
}

void CLayout2dPop::Init(size_t nCount, const LayoutParts& parts, const LayoutBox& platform,
                        LayoutRandom& rng)
{
    // The parts must be stored before the loop below, because Evaluate reads them from the member.
    m_PartBoxes = parts;
    m_PlatSize = {platform.max.x - platform.min.x, platform.max.y - platform.min.y,
                  platform.max.z - platform.min.z};
    // Extents are cut to whole millimetres: 220.5 becomes 220, and positions are drawn from 0 to
    // 219.
    const int nExtentX = TruncToInt32(m_PlatSize.x);
    const int nExtentY = TruncToInt32(m_PlatSize.y);
    m_Genes.assign(nCount, CGenome());
    for (CGenome& genome : m_Genes)
    {
        genome.m_Gene.reserve(kGenesPerPart * parts.size());
        for (size_t i = 0; i < parts.size(); ++i)
        {
            genome.m_Gene.push_back(LayoutRandBelow(rng, kCandidateDraw));
            genome.m_Gene.push_back(LayoutRandBelow(rng, nExtentX));
            genome.m_Gene.push_back(LayoutRandBelow(rng, nExtentY));
        }
        Evaluate(genome);
    }
}

void CLayout2dPop::Evaluate(CGenome& genome) const
{
    const size_t nParts = m_PartBoxes.size();
    HV_ASSERT(nParts > 0);
    HV_ASSERT(genome.m_Gene.size() == kGenesPerPart * nParts);
    if (nParts == 0)
    {
        genome.m_dOverlap = 0.0;
        genome.m_dFitness = kNoPartsFitness;
        return;
    }
    if (genome.m_Gene.size() != kGenesPerPart * nParts)
    {
        // A genome of another layout: never the best.
        genome.m_dOverlap = kNoLayoutFitness;
        genome.m_dFitness = kNoLayoutFitness;
        return;
    }

    // Reused by every evaluation of the thread: a run evaluates thousands of
    // genomes of one size.
    thread_local std::vector<PlacedBox> placed;
    placed.resize(nParts);
    // Starts inside out, so the first placed box sets all four edges.
    PlacedBox bounds{std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
                     std::numeric_limits<double>::lowest(), std::numeric_limits<double>::lowest()};
    for (size_t i = 0; i < nParts; ++i)
    {
        const LayoutCandidates& candidates = m_PartBoxes[i];
        double dHalfW = 0.0;
        double dHalfD = 0.0;
        // A part without candidates is treated as a point of zero size at its position.
        if (!candidates.empty())
        {
            const LayoutBox& box =
                candidates[CandidateIndex(genome.m_Gene[kGenesPerPart * i], candidates.size())];
            dHalfW = HalfWidth(box);
            dHalfD = HalfDepth(box);
        }
        const double x = genome.m_Gene[kGenesPerPart * i + 1];
        const double y = genome.m_Gene[kGenesPerPart * i + 2];
        PlacedBox& p = placed[i];
        p = {x - dHalfW, y - dHalfD, x + dHalfW, y + dHalfD};
        bounds.x0 = std::min(bounds.x0, p.x0);
        bounds.y0 = std::min(bounds.y0, p.y0);
        bounds.x1 = std::max(bounds.x1, p.x1);
        bounds.y1 = std::max(bounds.y1, p.y1);
    }
    // Truncated once for the sum, not per side: a rectangle of 100.6 by 50.7 counts as 151.
    const double dSize = std::trunc((bounds.x1 - bounds.x0) + (bounds.y1 - bounds.y0));
    if (nParts == 1)
    {
        genome.m_dOverlap = 0.0;
        genome.m_dFitness = dSize;
        return;
    }

    // Each pair's area is truncated on its own, so the sum does not depend
    // on the order of the pairs: sweeping by the left edge skips exactly the
    // pairs that do not overlap in x, whose area is 0.
    std::sort(placed.begin(), placed.end(),
              [](const PlacedBox& a, const PlacedBox& b) { return a.x0 < b.x0; });
    int64_t nSum = 0;
    for (size_t i = 0; i < nParts; ++i)
    {
        const PlacedBox& a = placed[i];
        // The boxes are sorted by left edge, so the first one starting at or beyond a's right edge
        // ends the search: all later ones start there or further right. After the sort, an index
        // in placed no longer names a part.
        for (size_t j = i + 1; j < nParts && placed[j].x0 < a.x1; ++j)
        {
            const PlacedBox& b = placed[j];
            const int64_t nArea =
                TruncToInt64(OverlapArea(a.x0, a.x1, a.y0, a.y1, b.x0, b.x1, b.y0, b.y1));
            // Compares with the room left before adding, so the sum stops at the maximum instead
            // of overflowing.
            nSum = nArea > std::numeric_limits<int64_t>::max() - nSum
                       ? std::numeric_limits<int64_t>::max()
                       : nSum + nArea;
        }
    }
    // A summed area of 12 mm^2 adds 3.6; with a size of 151 the fitness is 154.6.
    genome.m_dOverlap = kOverlapWeight * static_cast<double>(nSum);
    genome.m_dFitness = genome.m_dOverlap + dSize;
}

void CLayout2dPop::Mutate(CGenome& genome, LayoutRandom& rng) const
{
    const int nParts = static_cast<int>(m_PartBoxes.size());
    if (nParts == 0 || genome.m_Gene.size() != kGenesPerPart * m_PartBoxes.size())
    {
        Evaluate(genome);
        return;
    }
    std::vector<int>& gene = genome.m_Gene;
    if (LayoutRandBelow(rng, 100) >= kSwapFrom)
    {
        const size_t a = static_cast<size_t>(LayoutRandBelow(rng, nParts));
        const size_t b = static_cast<size_t>(LayoutRandBelow(rng, nParts));
        if (a != b)
        {
            // The whole triple changes places, candidate gene included. The gene is then read
            // against the other part's candidate count: a 3 that moves to a part with two
            // candidates selects its candidate 1.
            std::swap_ranges(gene.begin() + kGenesPerPart * a,
                             gene.begin() + kGenesPerPart * (a + 1),
                             gene.begin() + kGenesPerPart * b);
        }
    }
    else
    {
        const size_t a = static_cast<size_t>(LayoutRandBelow(rng, nParts));
        const LayoutCandidates& candidates = m_PartBoxes[a];
        // The candidate is chosen before the move because its half sizes set the limits for the
        // new centre. The draw lies below this part's count, so it indexes the list without a
        // modulo.
        const int c = LayoutRandBelow(rng, static_cast<int>(candidates.size()));
        gene[kGenesPerPart * a] = c;
        double dHalfW = 0.0;
        double dHalfD = 0.0;
        if (!candidates.empty())
        {
            dHalfW = HalfWidth(candidates[static_cast<size_t>(c)]);
            dHalfD = HalfDepth(candidates[static_cast<size_t>(c)]);
        }
        int& x = gene[kGenesPerPart * a + 1];
        x = MovedPosition(x, dHalfW, m_PlatSize.x, rng);
        int& y = gene[kGenesPerPart * a + 2];
        y = MovedPosition(y, dHalfD, m_PlatSize.y, rng);
    }
    Evaluate(genome);
}

void CLayout2dPop::Crossover(const CGenome& parent0, const CGenome& parent1, CGenome& child,
                             LayoutRandom& rng) const
{
    child = parent0;
    const size_t nParts = m_PartBoxes.size();
    if (nParts > 0)
    {
        const int nPartCount = static_cast<int>(nParts);
        const size_t s = static_cast<size_t>(LayoutRandBelow(rng, nPartCount));
        // The run covers 1 to nParts / 4 + 1 parts and is cut at the last part, without wrapping
        // round. With 10 parts it is 1 to 3 long; starting at part 9 with length 3, only part 9 is
        // taken, genes 27 to 29.
        const size_t k = static_cast<size_t>(LayoutRandBelow(rng, nPartCount / 4 + 1) + 1);
        const size_t nFrom = kGenesPerPart * s;
        const size_t nTo = kGenesPerPart * (s + std::min(k, nParts - s));
        if (child.m_Gene.size() >= nTo && parent1.m_Gene.size() >= nTo)
        {
            std::copy(parent1.m_Gene.begin() + static_cast<std::ptrdiff_t>(nFrom),
                      parent1.m_Gene.begin() + static_cast<std::ptrdiff_t>(nTo),
                      child.m_Gene.begin() + static_cast<std::ptrdiff_t>(nFrom));
        }
    }
    Evaluate(child);
}

// ---------------------------------------------------------------------------
// A run

void CLayout2d::Init(int nPopSize, const LayoutParts& parts, const LayoutBox& platform)
{
    m_PopSize = nPopSize;
    m_CurPopulation.Init(nPopSize > 0 ? static_cast<size_t>(nPopSize) : 0, parts, platform,
                         m_Random);
    // Draws nothing, but the offspring population needs the parts and platform to evaluate what is
    // added to it.
    m_Offspring.Init(0, parts, platform, m_Random);
}

void CLayout2d::Crossover()
{
    HV_ASSERT(int(m_CurPopulation.m_Genes.size()) == m_PopSize);
    if (m_PopSize <= 0 || int(m_CurPopulation.m_Genes.size()) != m_PopSize)
        return;
    const std::vector<CGenome>& genes = m_CurPopulation.m_Genes;
    // The first, third, fifth ... genome drawn is parent 0 of the next child.
    const CGenome* parent0 = nullptr;
    // Each pass decides by the rate whether a genome is drawn, and two drawn genomes make one
    // child. A last one without a partner is dropped, and both parents may be the same genome.
    for (int i = 0; i < m_PopSize; ++i)
    {
        const double p = LayoutRandBelow(m_Random, kRateSteps) / static_cast<double>(kRateSteps);
        if (!(m_dCrossRate > p))
            continue;
        const CGenome& drawn = genes[static_cast<size_t>(LayoutRandBelow(m_Random, m_PopSize))];
        if (!parent0)
        {
            parent0 = &drawn;
            continue;
        }
        // The parents lie in the current population, so growing the offspring vector leaves the
        // pointer to parent 0 valid.
        m_Offspring.m_Genes.emplace_back();
        m_Offspring.Crossover(*parent0, drawn, m_Offspring.m_Genes.back(), m_Random);
        parent0 = nullptr;
    }
}

void CLayout2d::Mutation()
{
    for (const CGenome& genome : m_CurPopulation.m_Genes)
    {
        const double p = LayoutRandBelow(m_Random, kRateSteps) / static_cast<double>(kRateSteps);
        if (p < m_dMutateRate)
        {
            // The mutant is a copy; its original stays in the current population and competes with
            // it in Evolve. Children from the crossover step are not mutated in the same
            // generation.
            m_Offspring.m_Genes.push_back(genome);
            m_Offspring.Mutate(m_Offspring.m_Genes.back(), m_Random);
        }
    }
}

// ---------------------------------------------------------------------------
// The layout

int AutoLayoutRun(const LayoutBox& platform, const LayoutParts& parts, CLayout2d& run, int nFactor)
{
    const int64_t nParts = static_cast<int64_t>(parts.size());
    run.Init(static_cast<int>(kGenesPerPart * parts.size()), parts, platform);
    run.m_dCrossRate = kLayoutRate;
    run.m_dMutateRate = kLayoutRate;
    // Through the driver's slots, as every kind of evolution runs.
    CEvolution<CLayout2dPop>& evolution = run;
    // Ten parts with a factor of 20 give 200 generations. Only Evolve ranks the population, so its
    // front genome is known to be the best only after at least one generation.
    const int64_t nGenerations = static_cast<int64_t>(nFactor) * nParts;
    for (int64_t g = 0; g < nGenerations; ++g)
    {
        evolution.Crossover();
        evolution.Mutation();
        evolution.Evolve();
    }
    return 0;
}

void AutoLayoutWorker(const LayoutBox& platform, const LayoutParts& parts, CLayout2d& run,
                      int nFactor, std::atomic<int>& nLive)
{
    AutoLayoutRun(platform, parts, run, nFactor);
    nLive.fetch_sub(1);
}

const CGenome* BestLayoutGenome(const std::vector<CLayout2d>& runs)
{
    const CGenome* best = nullptr;
    // Genomes that Evaluate marked as belonging to another layout have exactly this fitness and,
    // by the strict comparison, are never picked. The returned pointer refers into the runs and
    // lasts only as long as they stay unchanged.
    double dBest = kNoLayoutFitness;
    for (const CLayout2d& run : runs)
    {
        if (run.m_CurPopulation.m_Genes.empty())
            continue;
        const CGenome& candidate = run.m_CurPopulation.m_Genes.front();
        if (candidate.m_dFitness < dBest)
        {
            dBest = candidate.m_dFitness;
            best = &candidate;
        }
    }
    return best;
}

int WriteLayout(const CGenome& genome, size_t nParts, std::vector<_Point3<double>>& positions,
                std::vector<int>& candidates)
{
    // The outputs only grow: longer vectors keep their extra elements, and existing z values stay.
    if (positions.size() < nParts)
        positions.resize(nParts, _Point3<double>{0.0, 0.0, 0.0});
    if (candidates.size() < nParts)
        candidates.resize(nParts, 0);
    const size_t nWritten = std::min(nParts, genome.m_Gene.size() / kGenesPerPart);
    for (size_t i = 0; i < nWritten; ++i)
    {
        candidates[i] = genome.m_Gene[kGenesPerPart * i];
        positions[i].x = genome.m_Gene[kGenesPerPart * i + 1];
        positions[i].y = genome.m_Gene[kGenesPerPart * i + 2];
    }
    // The positions are written even when the layout fails. A summed overlap of 3 mm^2 gives 0.9
    // and still passes; 4 mm^2 gives 1.2 and fails.
    return genome.m_dOverlap >= kLayoutOverlapLimit ? kLayoutFailed : kLayoutOk;
}

int AutoLayout(const LayoutBox& platform, const LayoutParts& parts,
               std::vector<_Point3<double>>& positions, std::vector<int>& candidates, int nFactor,
               int nRuns, uint32_t nBaseSeed)
{
    if (nRuns < 1)
    {
        HvReportAssertion("best", __FILE__, __LINE__);
        return kLayoutFailed;
    }
    // Tested before the platform, so an unusable platform without parts still succeeds.
    if (parts.empty())
        return kLayoutOk;
    if (const char* szWhy = RefusalOf(platform, parts))
    {
        std::printf("AutoLayout() Can't lay out the parts: %s\n", szWhy);
        return kLayoutFailed;
    }

    // Sized once before the jobs are made: each job refers to its element by index and writes only
    // that one, so the vector must not be resized while threads run.
    std::vector<CLayout2d> runs(static_cast<size_t>(nRuns));
    std::atomic<int> nLive{0};
    std::vector<std::function<void()>> jobs;
    jobs.reserve(runs.size());
    for (size_t i = 0; i < runs.size(); ++i)
    {
        runs[i].Seed(nBaseSeed + static_cast<uint32_t>(i));
        nLive.fetch_add(1);
        // Capturing locals by reference relies on RunJobsOnThreads returning only after every job
        // has ended.
        jobs.emplace_back([&platform, &parts, &runs, &nLive, nFactor, i]()
                          { AutoLayoutWorker(platform, parts, runs[i], nFactor, nLive); });
    }
    RunJobsOnThreads(jobs);
    HV_ASSERT(nLive.load() == 0);

    const CGenome* best = BestLayoutGenome(runs);
    HV_ASSERT(best);
    if (!best)
        return kLayoutFailed;
    return WriteLayout(*best, parts.size(), positions, candidates);
}
