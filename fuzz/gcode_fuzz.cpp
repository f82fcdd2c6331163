// G-code conversion on arbitrary text. Besides crashes it checks two promises
// of the converter: every SEGMENTCOMMAND decodes under the printer's 32-bit
// rule without wrapping, and the program does not depend on how the planner
// batches its work.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "PathPlan/GCode.h"
#include "PathPlan/ProgramTime.h"
#include "foundation/assertreport.h"

namespace
{

const float kScales[8] = {100, 100, 400, 100, 100, 100, 100, 100};

int64_t ExactSteps(int16_t v, int16_t a, uint16_t n)
{
    const int64_t sum = int64_t{v} * n + int64_t{a} * n * (n - 1) / 2;
    return sum >= 0 ? sum / 512 : -((-sum + 511) / 512);
}

std::vector<MotionCmd> Convert(const std::vector<std::string>& lines, size_t nBatch)
{
    ThreadMotionWordSource().Seed(1);
    CMotionProgam prog;
    prog.m_nPlanBatch = nBatch;
    prog.ConvertGCodeLines(lines, kScales, 20000000);
    return prog.m_Commands;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    HvSetAssertHandler([](const AssertReport&) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    std::vector<std::string> lines;
    const char* p = reinterpret_cast<const char*>(pData);
    const char* pEnd = p + nSize;
    while (p < pEnd)
    {
        const char* pLineEnd = static_cast<const char*>(std::memchr(p, '\n', pEnd - p));
        const char* pNext = pLineEnd ? pLineEnd + 1 : pEnd;
        lines.emplace_back(p, pNext);
        p = pNext;
    }
    const std::vector<MotionCmd> program = Convert(lines, 64);
    for (const MotionCmd& cmd : program)
    {
        if (cmd.CmdType != SEGMENTCOMMAND)
            continue;
        const SegmentFields f = ReadSegmentFields(cmd);
        if (DecodeSegmentAxis(f.nStartX, f.nChangeX, f.nPeriods) !=
                ExactSteps(f.nStartX, f.nChangeX, f.nPeriods) ||
            DecodeSegmentAxis(f.nStartY, f.nChangeY, f.nPeriods) !=
                ExactSteps(f.nStartY, f.nChangeY, f.nPeriods) ||
            DecodeSegmentAxis(f.nStartA, f.nChangeA, f.nPeriods) !=
                ExactSteps(f.nStartA, f.nChangeA, f.nPeriods))
            __builtin_trap();  // a record the printer would decode wrapped
    }
    const std::vector<MotionCmd> unbatched = Convert(lines, 0);
    if (unbatched.size() != program.size() ||
        (!program.empty() &&
         std::memcmp(unbatched.data(), program.data(), program.size() * sizeof(MotionCmd)) != 0))
        __builtin_trap();  // the program depends on the planner's batching

    const float maxSpeed[4] = {150, 150, 20, 1000};
    const float acceleration[4] = {1000, 1000, 1000, 10000};
    const double steps[4] = {100, 100, 400, 100};
    (void)EstimateProgramTime(program.data(), program.size(), maxSpeed, acceleration, steps,
                              20000000);
    return 0;
}
