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
#include "fuzz/fuzz_input.h"
#include "tests/PathPlan/motion_fixtures.h"

namespace
{

std::vector<MotionCmd> Convert(const std::vector<std::string>& lines, size_t nBatch)
{
    ThreadMotionWordSource().Seed(1);
    CMotionProgam prog;
    prog.m_nPlanBatch = nBatch;
    prog.ConvertGCodeLines(lines, kTestAxisScales, kTestClock);
    return prog.m_Commands;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    IgnoreAssertReports();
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
        if (cmd.CmdType == SEGMENTCOMMAND && !DecodesExactly(cmd))
            __builtin_trap();  // a record the printer would decode wrapped
    }
    const std::vector<MotionCmd> unbatched = Convert(lines, 0);
    if (unbatched.size() != program.size() ||
        (!program.empty() &&
         std::memcmp(unbatched.data(), program.data(), program.size() * sizeof(MotionCmd)) != 0))
        __builtin_trap();  // the program depends on the planner's batching

    (void)EstimateProgramTime(program.data(), program.size(), kTestMaxSpeed, kTestAcceleration,
                              kTestStepsPerMm, kTestClock);
    return 0;
}
