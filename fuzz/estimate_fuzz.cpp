// The program estimate on arbitrary records and printer settings: the first
// 68 bytes give the speed limits, accelerations, axis scales and clock, the
// rest is read as 20-byte records.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "PathPlan/MotionCmdBuffer.h"
#include "PathPlan/ProgramTime.h"
#include "foundation/assertreport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    HvSetAssertHandler([](const AssertReport&) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    float maxSpeed[4] = {150, 150, 20, 1000};
    float acceleration[4] = {1000, 1000, 1000, 10000};
    double steps[4] = {100, 100, 400, 100};
    int32_t clock = 20000000;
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
