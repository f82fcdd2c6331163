/*
 * Tests the genetic search that places boxes on a platform, from the overlap measure up to the
 * full layout. A genome holds three integers per part: candidate, centre x and centre y.
 * Evaluation turns it into an overlap and a fitness, where lower is better; mutation and crossover
 * make new genomes, ranking and selection choose among them, and the best genome of several seeded
 * runs is written out as positions. Small tests set genes by hand so the numbers can be followed,
 * while random ones use fixed seeds so that they repeat.
 */
#include "engine/Genetic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <thread>

#include "engine/EngineThreads.h"
#include "tests/support/assert_recorder.h"

namespace
{
LayoutBox Box(double x0, double y0, double x1, double y1)
{
    LayoutBox box;
    box.AddPoint({x0, y0, 0.0});
    // The height is the same for every box built here; the overlaps checked below depend on x and
    // y only.
    box.AddPoint({x1, y1, 10.0});
    return box;
}

LayoutBox WithNaNMaximum(LayoutBox box)
{
    // Only one coordinate is spoilt, so a check that looks just at the minimum corner would miss
    // it.
    box.max.x = std::numeric_limits<double>::quiet_NaN();
    return box;
}

// A box of the given width and depth with its minimum corner at the origin.
LayoutBox Footprint(double dWidth, double dDepth)
{
    return Box(0.0, 0.0, dWidth, dDepth);
}

// A population over the parts on a 200 x 200 platform, without genomes.
CLayout2dPop PopulationOf(const LayoutParts& parts, double dPlatform = 200.0)
{
    CLayout2dPop pop;
    LayoutRandom rng(1);
    // A size of 0 creates no genomes but still hands over the parts and the platform, which is all
    // Evaluate and Mutate need for genomes the tests bring along.
    pop.Init(0, parts, Box(0.0, 0.0, dPlatform, dPlatform), rng);
    return pop;
}

CGenome GenomeOf(std::vector<int> genes)
{
    CGenome genome;
    genome.m_Gene = std::move(genes);
    return genome;
}

// The overlap sum every pair gives, in part order.
int64_t PairwiseOverlap(const LayoutParts& parts, const CGenome& genome)
{
    // A plain reference for the sum that Evaluate computes: it visits all pairs and skips none.
    std::vector<LayoutBox> placed;
    for (size_t i = 0; i < parts.size(); ++i)
    {
        const LayoutCandidates& c = parts[i];
        // The candidate gene may exceed the number of candidates and is wrapped: gene 7 with two
        // candidates means candidate 1.
        const LayoutBox& box = c[static_cast<size_t>(genome.m_Gene[3 * i]) % c.size()];
        const double hw = (box.max.x - box.min.x) / 2;
        const double hd = (box.max.y - box.min.y) / 2;
        const double x = genome.m_Gene[3 * i + 1];
        const double y = genome.m_Gene[3 * i + 2];
        placed.push_back(Box(x - hw, y - hd, x + hw, y + hd));
    }
    // Each pair is truncated to whole square millimetres before it is added, so two pairs of 2.5
    // give 4 and not 5.
    int64_t nSum = 0;
    for (size_t i = 0; i < placed.size(); ++i)
    {
        for (size_t j = i + 1; j < placed.size(); ++j)
            nSum += static_cast<int64_t>(BoxOverlapArea(placed[i], placed[j]));
    }
    return nSum;
}

// Six 30 x 20 mm boxes, each also turned by 90 degrees, as the document
// passes its models.
LayoutParts SixBoxes()
{
    return LayoutParts(6, LayoutCandidates{Footprint(30, 20), Footprint(20, 30)});
}

struct Placement
{
    std::vector<_Point3<double>> positions;
    std::vector<int> candidates;
    int nResult = 0;
};

Placement RunLayout(const LayoutParts& parts, uint32_t nSeed = kLayoutBaseSeed)
{
    Placement out;
    // The outputs start with recognisable values: -1 shows an entry that was not written, and a z
    // of 7 shows whether the height was left alone.
    out.positions.assign(parts.size(), _Point3<double>{-1.0, -1.0, 7.0});
    out.candidates.assign(parts.size(), -1);
    out.nResult =
        AutoLayout(Box(0, 0, 200, 200), parts, out.positions, out.candidates, 20, 8, nSeed);
    return out;
}
}  // namespace

TEST(BoxOverlapArea, OfBoxesThatOverlapTouchOrNot)
{
    // The boxes share x from 8 to 10 and y from 7 to 10, which is 2 * 3 = 6.
    EXPECT_DOUBLE_EQ(BoxOverlapArea(Box(0, 0, 10, 10), Box(8, 7, 20, 20)), 6.0);
    EXPECT_DOUBLE_EQ(BoxOverlapArea(Box(0, 0, 10, 10), Box(10, 0, 20, 10)), 0.0) << "touching";
    EXPECT_DOUBLE_EQ(BoxOverlapArea(Box(0, 0, 10, 10), Box(2, 20, 4, 30)), 0.0) << "apart in y";
    EXPECT_DOUBLE_EQ(BoxOverlapArea(Box(0, 0, 10, 10), Box(2, 2, 4, 4)), 4.0) << "inside";
}

TEST(LayoutEvaluate, OnePartIsItsWidthPlusDepthTruncated)
{
    const LayoutParts parts{{Footprint(30.6, 20.7)}};
    const CLayout2dPop pop = PopulationOf(parts);
    CGenome genome = GenomeOf({0, 50, 60});
    pop.Evaluate(genome);
    EXPECT_EQ(genome.m_dOverlap, 0.0);
    // 30.6 + 20.7 = 51.3 becomes 51. Truncating each side first would give 50, so this also fixes
    // the order of adding and truncating.
    EXPECT_EQ(genome.m_dFitness, 51.0);

    Placement out = RunLayout(parts);
    EXPECT_EQ(out.nResult, kLayoutOk);
    EXPECT_EQ(out.positions[0].z, 7.0) << "z stays as the caller set it";
}

TEST(LayoutEvaluate, ACandidateGeneIsTakenModuloAndReportedAsItIs)
{
    const LayoutParts parts{{Footprint(10, 10), Footprint(30, 40)}};
    const CLayout2dPop pop = PopulationOf(parts);
    CGenome genome = GenomeOf({7, 50, 60});
    pop.Evaluate(genome);
    // 7 % 2 = 1 selects the 30 x 40 footprint, and 30 + 40 = 70; candidate 0 would give 20.
    EXPECT_EQ(genome.m_dFitness, 70.0) << "candidate 1";

    std::vector<_Point3<double>> positions(1, _Point3<double>{0, 0, 3});
    std::vector<int> candidates(1, 0);
    EXPECT_EQ(WriteLayout(genome, 1, positions, candidates), kLayoutOk);
    // The raw gene is handed out, so a caller has to apply the modulo itself before indexing its
    // candidates.
    EXPECT_EQ(candidates[0], 7);
    EXPECT_EQ(positions[0].x, 50.0);
    EXPECT_EQ(positions[0].y, 60.0);
    EXPECT_EQ(positions[0].z, 3.0);
}

TEST(LayoutEvaluate, WithoutPartsTheFitnessIsTheLowest)
{
    // In place before the population is built, so the single expected report covers Init and
    // Evaluate together.
    AssertRecorder recorder;
    const CLayout2dPop pop = PopulationOf({});
    CGenome genome;
    pop.Evaluate(genome);
    EXPECT_EQ(genome.m_dOverlap, 0.0);
    // The lowest 32-bit integer, held as a double.
    EXPECT_EQ(genome.m_dFitness, -2147483648.0);
    EXPECT_EQ(recorder.Count("nParts > 0"), 1);
}

TEST(LayoutEvaluate, OverlapIsThreeTenthsOfTheTruncatedPairSums)
{
    // Part 0 is a 10 mm square centred at (5, 5); part 1's size and centre
    // give the overlap.
    struct Case
    {
        const char* szName;
        double dWidth1;
        int nX1;
        int nY1;
        double dOverlap;
        int nResult;
    };
    // In the first case part 1 covers x 9 to 19 and y 7 to 17, sharing 1 * 3 = 3 with part 0, so
    // 0.9. One step lower in y shares 4, so 1.2, which is refused. In the third case 0.5 * 5 = 2.5
    // is cut to 2 and gives 0.6. The limit for acceptance thus lies between 0.9 and 1.2.
    const Case cases[] = {
        {"3 mm^2", 10.0, 14, 12, 0.9, kLayoutOk},
        {"4 mm^2", 10.0, 14, 11, 1.2, kLayoutFailed},
        {"2.5 mm^2 counts 2", 11.0, 15, 10, 0.6, kLayoutOk},
        {"apart", 10.0, 40, 5, 0.0, kLayoutOk},
    };
    for (const Case& c : cases)
    {
        const LayoutParts parts{{Footprint(10, 10)}, {Footprint(c.dWidth1, 10)}};
        const CLayout2dPop pop = PopulationOf(parts);
        CGenome genome = GenomeOf({0, 5, 5, 0, c.nX1, c.nY1});
        pop.Evaluate(genome);
        EXPECT_DOUBLE_EQ(genome.m_dOverlap, c.dOverlap) << c.szName;
        // Passed in empty: WriteLayout brings the positions to the number of parts, and does so
        // even when it reports failure.
        std::vector<_Point3<double>> positions;
        std::vector<int> candidates;
        EXPECT_EQ(WriteLayout(genome, 2, positions, candidates), c.nResult) << c.szName;
        EXPECT_EQ(positions.size(), 2u);
    }
}

TEST(LayoutEvaluate, SkippingPairsApartInXKeepsTheSum)
{
    // Forty parts with sides from 3 to 11 on a 60 mm platform crowd together, so there are many
    // overlapping pairs as well as pairs apart in x.
    LayoutParts parts;
    for (int i = 0; i < 40; ++i)
        parts.push_back({Footprint(5 + i % 7, 3 + i % 5), Footprint(3 + i % 5, 5 + i % 7)});
    const CLayout2dPop pop = PopulationOf(parts, 60.0);
    LayoutRandom rng(7);
    for (int n = 0; n < 50; ++n)
    {
        CGenome genome;
        for (size_t i = 0; i < parts.size(); ++i)
        {
            // Drawn from a range wider than the two candidates, so the modulo is exercised too.
            genome.m_Gene.push_back(LayoutRandBelow(rng, 20));
            genome.m_Gene.push_back(LayoutRandBelow(rng, 60));
            genome.m_Gene.push_back(LayoutRandBelow(rng, 60));
        }
        pop.Evaluate(genome);
        EXPECT_DOUBLE_EQ(genome.m_dOverlap, 0.3 * double(PairwiseOverlap(parts, genome)));
    }
}

TEST(LayoutMutate, APlatformSmallerThanAPartCentresItAtItsHalfWidth)
{
    // Half the part is 10 by 15, more than the 10 mm platform leaves room for, so a move has a
    // single possible result: x = 10 and y = 15.
    const LayoutParts parts{{Footprint(20, 30)}};
    CLayout2dPop pop = PopulationOf(parts, 10.0);
    LayoutRandom rng(3);
    // The start values differ from the expected ones, so the test passes only if mutation has
    // really moved the part.
    CGenome genome = GenomeOf({0, 4, 6});
    for (int i = 0; i < 20; ++i)
        pop.Mutate(genome, rng);
    EXPECT_EQ(genome.m_Gene[1], 10);
    EXPECT_EQ(genome.m_Gene[2], 15);
}

TEST(LayoutMutate, MovesStayOnThePlatformAndSwapsKeepTheGenes)
{
    LayoutParts parts{{Footprint(10, 10)}, {Footprint(20, 20)}, {Footprint(6, 4), Footprint(4, 6)}};
    CLayout2dPop pop = PopulationOf(parts, 100.0);
    LayoutRandom rng(11);
    CGenome genome = GenomeOf({0, 50, 50, 0, 50, 50, 1, 50, 50});
    for (int i = 0; i < 500; ++i)
    {
        pop.Mutate(genome, rng);
        for (size_t p = 0; p < 3; ++p)
        {
            // The smallest half side among the candidates is 2, so on a 100 mm platform no centre
            // may lie outside 2 to 98. Larger parts have narrower limits, but swaps and candidate
            // changes make this common bound the simple one to check.
            EXPECT_GE(genome.m_Gene[3 * p + 1], 2);
            EXPECT_LE(genome.m_Gene[3 * p + 1], 98);
        }
    }
    // A copy is evaluated afresh and compared with the fitness the mutant already carries; a
    // mutation that left the old value in place would show here.
    CGenome evaluated = genome;
    pop.Evaluate(evaluated);
    EXPECT_EQ(evaluated.m_dFitness, genome.m_dFitness) << "a mutant is evaluated";
}

TEST(LayoutCrossover, TheChildIsParentZeroWithARunOfParentOne)
{
    LayoutParts parts(8, LayoutCandidates{Footprint(5, 5)});
    CLayout2dPop pop = PopulationOf(parts);
    CGenome parent0;
    CGenome parent1;
    for (int i = 0; i < 8; ++i)
    {
        // The x genes mark the origin: 10 to 17 come from parent 0 and 100 to 107 from parent 1,
        // with the last digit giving the part.
        parent0.m_Gene.insert(parent0.m_Gene.end(), {0, 10 + i, 10});
        parent1.m_Gene.insert(parent1.m_Gene.end(), {1, 100 + i, 100});
    }
    LayoutRandom rng(5);
    for (int n = 0; n < 50; ++n)
    {
        CGenome child;
        pop.Crossover(parent0, parent1, child, rng);
        ASSERT_EQ(child.m_Gene.size(), 24u);
        // One run of 1 to 3 parts (8 / 4 + 1) from parent 1.
        int nFirst = -1;
        int nLast = -1;
        for (int i = 0; i < 8; ++i)
        {
            if (child.m_Gene[3 * i + 1] >= 100)
            {
                nFirst = nFirst < 0 ? i : nFirst;
                nLast = i;
            }
        }
        // At least one part must come from parent 1; the child is never a pure copy of parent 0.
        ASSERT_GE(nFirst, 0);
        EXPECT_LE(nLast - nFirst + 1, 3);
        // Between the first and last such part no gap is allowed, and each part must keep its own
        // index.
        for (int i = nFirst; i <= nLast; ++i)
            EXPECT_EQ(child.m_Gene[3 * i + 1], 100 + i);
    }
}

TEST(GenomePop, RankSortsInStepsOfAHundredThousandthAndKeepsTies)
{
    CGenomePop pop;
    // 1.000004 and 1.000001 fall into the same step of 0.00001 and count as equal, so genome 1
    // stays ahead of genome 3. An exact comparison would swap them.
    for (double dFitness : {3.0, 1.000004, 2.0, 1.000001, 0.5})
    {
        CGenome genome;
        genome.m_dFitness = dFitness;
        // The gene stores the insertion index, which identifies the genome after sorting.
        genome.m_Gene = {int(pop.m_Genes.size())};
        pop.m_Genes.push_back(genome);
    }
    pop.Rank();
    std::vector<int> order;
    for (const CGenome& genome : pop.m_Genes)
        order.push_back(genome.m_Gene[0]);
    EXPECT_EQ(order, (std::vector<int>{4, 1, 3, 2, 0}));
}

TEST(GenomePop, SelectFavoursTheBestRank)
{
    CGenomePop pop;
    // The genomes are all alike, so a preference can only come from their position in the list,
    // which Select takes as the rank.
    pop.m_Genes.resize(10);
    LayoutRandom rng(9);
    std::map<size_t, int> counts;
    for (size_t nIdx : pop.Select(20000, rng))
    {
        ASSERT_LT(nIdx, 10u);
        ++counts[nIdx];
    }
    // Weights 1.0 for the best and 0.03 for the worst.
    EXPECT_GT(counts[0], 20 * counts[9]);
    EXPECT_GT(counts[0], counts[5]);

    CGenomePop single;
    single.m_Genes.resize(1);
    // With one genome each draw gives index 0, and with none the result is empty rather than an
    // invalid index.
    EXPECT_EQ(single.Select(3, rng), (std::vector<size_t>{0, 0, 0}));
    EXPECT_TRUE(CGenomePop().Select(3, rng).empty());
}

TEST(Layout2d, AGenerationKeepsThePopulationSize)
{
    const LayoutParts parts = SixBoxes();
    CLayout2d run;
    run.Seed(1);
    // The size is -1 until Init sets it.
    EXPECT_EQ(run.m_PopSize, -1);
    run.Init(18, parts, Box(0, 0, 200, 200));
    EXPECT_EQ(run.m_CurPopulation.m_Genes.size(), 18u);
    EXPECT_TRUE(run.m_Offspring.m_Genes.empty());
    run.m_dCrossRate = 0.9;
    run.m_dMutateRate = 0.9;
    run.Crossover();
    // Eighteen genomes form nine pairs with at most one child each; the crossover rate may leave a
    // pair out.
    EXPECT_LE(run.m_Offspring.m_Genes.size(), 9u);
    const size_t nChildren = run.m_Offspring.m_Genes.size();
    // Mutants are appended to the children already there, so Crossover has to run first for the
    // count to show it.
    run.Mutation();
    EXPECT_GT(run.m_Offspring.m_Genes.size(), nChildren);
    // Takes the offspring into the population, cuts it back to 18 and empties the offspring for
    // the next generation.
    run.Evolve();
    EXPECT_EQ(run.m_CurPopulation.m_Genes.size(), 18u);
    EXPECT_TRUE(run.m_Offspring.m_Genes.empty());
    // Ranking treats values within one step as ties, so a neighbour may be larger by up to that
    // step; hence the 1e-5.
    for (size_t i = 1; i < run.m_CurPopulation.m_Genes.size(); ++i)
        EXPECT_LE(run.m_CurPopulation.m_Genes[i - 1].m_dFitness,
                  run.m_CurPopulation.m_Genes[i].m_dFitness + 1e-5);
}

TEST(Layout2d, TheDriversOwnStepsMustBeOverridden)
{
    AssertRecorder recorder;
    CEvolution<CLayout2dPop> evolution;
    // The generic driver's versions do nothing useful but assert; the layout run supplies its own.
    evolution.Crossover();
    evolution.Mutation();
    EXPECT_EQ(recorder.Count("0"), 2);
}

TEST(AutoLayout, EqualFitnessTheEarlierRunWins)
{
    std::vector<CLayout2d> runs(3);
    runs[0].m_CurPopulation.m_Genes = {GenomeOf({0, 1, 1})};
    runs[1].m_CurPopulation.m_Genes = {GenomeOf({0, 2, 2})};
    runs[2].m_CurPopulation.m_Genes = {GenomeOf({0, 3, 3})};
    runs[0].m_CurPopulation.m_Genes[0].m_dFitness = 5.0;
    runs[1].m_CurPopulation.m_Genes[0].m_dFitness = 4.0;
    runs[2].m_CurPopulation.m_Genes[0].m_dFitness = 4.0;
    // Runs 1 and 2 tie at 4.0 and the earlier one is kept, so the choice does not depend on which
    // run finishes first. The result points into the runs and is valid only as long as they are.
    EXPECT_EQ(BestLayoutGenome(runs), &runs[1].m_CurPopulation.m_Genes[0]);
    EXPECT_EQ(BestLayoutGenome({}), nullptr);
}

TEST(AutoLayout, WithoutPartsOrRunsNothingIsWritten)
{
    AssertRecorder recorder;
    std::vector<_Point3<double>> positions(2, _Point3<double>{1, 2, 3});
    std::vector<int> candidates(2, 9);
    // No parts counts as success, and the outputs keep both their size and their values.
    EXPECT_EQ(AutoLayout(Box(0, 0, 200, 200), {}, positions, candidates, 20, 8), kLayoutOk);
    EXPECT_EQ(positions[0].x, 1.0);
    EXPECT_EQ(candidates[1], 9);
    EXPECT_EQ(AutoLayout(Box(0, 0, 200, 200), SixBoxes(), positions, candidates, 20, 0),
              kLayoutFailed);
    // Without a run there is no best genome, which is asserted once and reported as failure before
    // the outputs are resized from 2 to 6.
    EXPECT_EQ(recorder.Count("best"), 1);
    EXPECT_EQ(positions.size(), 2u);
    EXPECT_EQ(candidates[0], 9);
}

TEST(AutoLayout, RefusedInputsWriteNothing)
{
    struct Case
    {
        const char* szName;
        LayoutBox platform;
        LayoutParts parts;
    };
    // Each case breaks one precondition: a side below 1 mm, a part with nothing to choose from,
    // for which the candidate modulo would divide by zero, or a coordinate that is not a number or
    // too large.
    const Case cases[] = {
        {"a platform 0.5 mm wide", Box(0, 0, 0.5, 200), SixBoxes()},
        {"a platform 0.9 mm deep", Box(0, 0, 200, 0.9), SixBoxes()},
        {"a part without candidates", Box(0, 0, 200, 200), {{Footprint(10, 10)}, {}}},
        {"a NaN candidate", Box(0, 0, 200, 200), {{WithNaNMaximum(Box(0, 0, 10, 10))}}},
        {"a platform beyond 1e6 mm", Box(0, 0, 3e6, 200), SixBoxes()},
        {"a NaN platform", WithNaNMaximum(Box(0, 0, 200, 200)), SixBoxes()},
        {"a candidate beyond 1e6 mm", Box(0, 0, 200, 200), {{Box(-2e6, 0, 10, 10)}}},
    };
    for (const Case& c : cases)
    {
        std::vector<_Point3<double>> positions(c.parts.size(), _Point3<double>{1, 2, 3});
        std::vector<int> candidates(c.parts.size(), 9);
        EXPECT_EQ(AutoLayout(c.platform, c.parts, positions, candidates, 20, 8), kLayoutFailed)
            << c.szName;
        // The starting values must survive, so a caller can keep its old placement after a
        // refusal.
        EXPECT_EQ(positions.front().x, 1.0) << c.szName;
        EXPECT_EQ(candidates.front(), 9) << c.szName;
    }
}

TEST(AutoLayout, SixBoxesOnAPlatformGiveOneLayoutPerSeed)
{
    const LayoutParts parts = SixBoxes();
    const Placement first = RunLayout(parts);
    EXPECT_EQ(first.nResult, kLayoutOk);

    // The layout the default seed gives, for the record: the overlap that
    // is left and whether every box lies on the platform.
    double dOverlap = 0.0;
    bool bInside = true;
    std::vector<LayoutBox> placed;
    for (size_t i = 0; i < parts.size(); ++i)
    {
        // Candidates come back as raw genes, so they are wrapped here by the two footprints each
        // box has.
        const LayoutBox& c = parts[i][static_cast<size_t>(first.candidates[i]) % 2];
        const double hw = (c.max.x - c.min.x) / 2;
        const double hd = (c.max.y - c.min.y) / 2;
        const _Point3<double>& p = first.positions[i];
        placed.push_back(Box(p.x - hw, p.y - hd, p.x + hw, p.y + hd));
        bInside = bInside && p.x - hw >= 0 && p.y - hd >= 0 && p.x + hw <= 200 && p.y + hd <= 200;
        EXPECT_EQ(p.z, 7.0);
    }
    for (size_t i = 0; i < placed.size(); ++i)
    {
        for (size_t j = i + 1; j < placed.size(); ++j)
            dOverlap += std::trunc(BoxOverlapArea(placed[i], placed[j]));
    }
    // Evaluation weights this sum by 0.3: 3 gives 0.9 and is still accepted, 4 gives 1.2 and is
    // not. A successful result therefore implies at most 3.
    EXPECT_LE(dOverlap, 3.0);
    // Printed only; lying inside the platform is not asserted.
    std::printf("Default seed: overlap %g mm^2, all inside %s\n", dOverlap, bInside ? "yes" : "no");

    // Another thread schedule, even all runs on this thread, changes nothing.
    const ThreadStarter previous =
        SetThreadStarter([](const std::function<void()>&) { return std::thread(); });
    // The starter now returns an empty thread and never calls the function it is given, so the
    // calling thread has to do all runs itself.
    AssertRecorder recorder;
    const Placement again = RunLayout(parts);
    // Put back before the last layout below, which again uses the normal starter, and before other
    // tests run.
    SetThreadStarter(previous);
    EXPECT_EQ(again.candidates, first.candidates);
    for (size_t i = 0; i < parts.size(); ++i)
    {
        // Compared exactly: equal seeds must give identical positions, not merely close ones.
        EXPECT_EQ(again.positions[i].x, first.positions[i].x) << i;
        EXPECT_EQ(again.positions[i].y, first.positions[i].y) << i;
    }
    EXPECT_EQ(RunLayout(parts).candidates, first.candidates);
}
