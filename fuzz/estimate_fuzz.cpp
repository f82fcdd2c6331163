// The program estimate on arbitrary records and printer settings: the first
// 68 bytes give the speed limits, accelerations, axis scales and clock, the
// rest is read as 20-byte records.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "PathPlan/MotionCmdBuffer.h"
#include "PathPlan/ProgramTime.h"
#include "fuzz/fuzz_input.h"
#include "tests/PathPlan/motion_fixtures.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    IgnoreAssertReports();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    float maxSpeed[4];
    float acceleration[4];
    double steps[4];
    std::memcpy(maxSpeed, kTestMaxSpeed, sizeof maxSpeed);
    std::memcpy(acceleration, kTestAcceleration, sizeof acceleration);
    std::memcpy(steps, kTestStepsPerMm, sizeof steps);
    int32_t clock = kTestClock;
    constexpr size_t kSettings =
        sizeof maxSpeed + sizeof acceleration + sizeof steps + sizeof clock;
    if (nSize >= kSettings)
    {
        std::memcpy(maxSpeed, pData, sizeof maxSpeed);
        std::memcpy(acceleration, pData + 16, sizeof acceleration);
        std::memcpy(steps, pData + 32, sizeof steps);
        std::memcpy(&clock, pData + 64, sizeof clock);
        pData += kSettings;
        nSize -= kSettings;
    }
    std::vector<MotionCmd> program;
    CMotionCmdBuffer buffer;
    for (size_t i = 0; i + kMotionCmdBytes <= nSize; i += kMotionCmdBytes)
    {
        program.push_back(MotionCmdFromBytes(pData + i));
        buffer.Push(program.back());
    }
    const double a =
        EstimateProgramTime(program.data(), program.size(), maxSpeed, acceleration, steps, clock);
    const double b = EstimateProgramTime(buffer, maxSpeed, acceleration, steps, clock);
    if (!(a == b || (a != a && b != b)))
        __builtin_trap();  // the two walks must agree
    return 0;
}
