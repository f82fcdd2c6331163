/*
 * Builds the records of a motion program and converts them to and from their little-endian bytes.
 * Each builder starts from a record filled by a MotionWordSource and overwrites the words its
 * command uses, so with a given source the order of builder calls decides the filler. The jog
 * builders work out speeds and signs and hand them to MakeJogPair, whose two records have to stay
 * together and in order. The Push functions build a pair and pass it to a CMotionCmdBuffer.
 */
#include "PathPlan/MotionCmd.h"

#include <cmath>

#include "PathPlan/MotionCmdBuffer.h"

namespace
{

// Host byte order: on a little-endian host the in-memory records already are
// the file's bytes and are written in one block.
constexpr bool kLittleEndianHost = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

// Shifting the value instead of copying memory gives the same bytes on any host: 0x01020304 is
// stored as 04 03 02 01.
void PutU32(unsigned char* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

uint32_t GetU32(const unsigned char* p)
{
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

uint16_t LowHalf(uint32_t v)
{
    return static_cast<uint16_t>(v & 0xFFFFu);
}

uint16_t HighHalf(uint32_t v)
{
    return static_cast<uint16_t>(v >> 16);
}

// Bits to signed values, without relying on implementation-defined conversions.
int16_t FromBits16(uint16_t u)
{
    int16_t v;
    std::memcpy(&v, &u, sizeof v);
    return v;
}

int32_t FromBits32(uint32_t u)
{
    int32_t v;
    std::memcpy(&v, &u, sizeof v);
    return v;
}

uint32_t Bits32(int32_t v)
{
    uint32_t u;
    std::memcpy(&u, &v, sizeof u);
    return u;
}

// Keeps a line jog's axis speed between 0.1 and kJogAxisSpeed. The lower bound is never zero
// because a zero speed tells the printer to leave the axis, whatever its value word says.
float ClampJogSpeed(double v)
{
    constexpr double kMinJogSpeed = 0.1;  // slowest axis speed of a line jog
    // The negated comparison also sends NaN to the minimum.
    if (!(v >= kMinJogSpeed))
        v = kMinJogSpeed;
    return static_cast<float>(v > kJogAxisSpeed ? kJogAxisSpeed : v);
}

}  // namespace

// The type goes to offset 0 and the words to offsets 4, 8, 12 and 16, so pBytes needs room for 20
// bytes.
void MotionCmdToBytes(const MotionCmd& cmd, unsigned char* pBytes)
{
    PutU32(pBytes, Bits32(cmd.CmdType));
    for (int i = 0; i < 4; ++i)
        PutU32(pBytes + 4 + 4 * i, cmd.Words[i]);
}

MotionCmd MotionCmdFromBytes(const unsigned char* pBytes)
{
    MotionCmd cmd;
    cmd.CmdType = FromBits32(GetU32(pBytes));
    for (int i = 0; i < 4; ++i)
        cmd.Words[i] = GetU32(pBytes + 4 + 4 * i);
    return cmd;
}

bool WriteMotionCmds(FILE* pFile, const MotionCmd* pCmds, size_t nCount)
{
    // An empty list succeeds without touching the stream or the record pointer.
    if (nCount == 0)
        return true;
    // One block write works because a record is exactly 20 bytes without padding. fwrite counts
    // whole records here, so a short write yields false.
    if constexpr (kLittleEndianHost)
        return std::fwrite(pCmds, kMotionCmdBytes, nCount, pFile) == nCount;
    unsigned char bytes[kMotionCmdBytes];
    for (size_t i = 0; i < nCount; ++i)
    {
        MotionCmdToBytes(pCmds[i], bytes);
        if (std::fwrite(bytes, 1, sizeof bytes, pFile) != sizeof bytes)
            return false;
    }
    return true;
}

void MotionWordSource::Seed(uint64_t nSeed)
{
    // The PCG reference seeding: any seed gives a full-period stream.
    m_nState = 0;
    // The increment must be odd for the full period. The shift drops the seed's top bit, which
    // still takes part when the seed is added to the state below.
    m_nIncrement = (nSeed << 1u) | 1u;
    // The value is discarded; the call is made for its step. With seed 5 the increment is 11, this
    // step takes the state from 0 to 11, and adding the seed makes it 16 before the last step.
    Next();
    m_nState += nSeed;
    Next();
}

// Each thread gets its own generator on first use, so no locking is needed. They all start from
// the default seed, hence two threads draw the same sequence until one is reseeded.
MotionWordSource& ThreadMotionWordSource()
{
    thread_local MotionWordSource source;
    return source;
}

MotionCmd MakeEndCommand(MotionWordSource& words)
{
    return NewMotionCmd(ENDCOMMAND, words);
}

MotionCmd MakeOutCommand(int32_t nOutput, int32_t nValue, MotionWordSource& words)
{
    MotionCmd cmd = NewMotionCmd(OUTCOMMAND, words);
    cmd.SetInt(1, nOutput);
    cmd.SetInt(2, nValue);
    return cmd;
}

MotionCmd MakeDwellCommand(uint32_t nMilliseconds, MotionWordSource& words)
{
    MotionCmd cmd = NewMotionCmd(DWELLCOMMAND, words);
    cmd.SetUint(1, nMilliseconds);
    return cmd;
}

MotionCmd MakeSetCommand(int32_t nRegister, int32_t nValue, MotionWordSource& words)
{
    MotionCmd cmd = NewMotionCmd(SETCOMMAND, words);
    cmd.SetInt(1, nRegister);
    cmd.SetInt(2, nValue);
    return cmd;
}

MotionCmd MakeSetFloatCommand(int32_t nRegister, float fValue, MotionWordSource& words)
{
    MotionCmd cmd = NewMotionCmd(SETCOMMAND, words);
    cmd.SetInt(1, nRegister);
    cmd.SetFloat(2, fValue);
    return cmd;
}

MotionCmd MakeWaitCommand(int32_t nRegister, int32_t nValue, int32_t nComparison,
                          MotionWordSource& words)
{
    MotionCmd cmd = NewMotionCmd(WAITCOMMAND, words);
    cmd.SetInt(1, nRegister);
    cmd.SetInt(2, nValue);
    cmd.SetInt(3, nComparison);
    return cmd;
}

MotionCmd MakeHomeCommand(int32_t nAxis, float f1, float f2, MotionWordSource& words)
{
    MotionCmd cmd = NewMotionCmd(HOMECOMMAND, words);
    cmd.SetInt(1, nAxis);
    cmd.SetFloat(2, f1);
    cmd.SetFloat(3, f2);
    return cmd;
}

// Uses all four words, so no filler remains in the finished record.
MotionCmd MakeIfCommand(int32_t nRegister, int32_t nValue, int32_t nComparison, int32_t n,
                        MotionWordSource& words)
{
    MotionCmd cmd = NewMotionCmd(IFCOMMAND, words);
    cmd.SetInt(1, nRegister);
    cmd.SetInt(2, nValue);
    cmd.SetInt(3, nComparison);
    cmd.SetInt(4, n);
    return cmd;
}

MotionCmd MakeCallCommand(int32_t nProgram, MotionWordSource& words)
{
    MotionCmd cmd = NewMotionCmd(CALLCOMMAND, words);
    cmd.SetInt(1, nProgram);
    return cmd;
}

MotionCmd MakeACommand(int32_t a, int32_t b, MotionWordSource& words)
{
    MotionCmd cmd = NewMotionCmd(ACOMMAND, words);
    cmd.SetInt(1, a);
    cmd.SetInt(2, b);
    return cmd;
}

// Every drawn word is overwritten, yet both draws matter: they advance the source by ten words,
// which fixes the filler of the records built afterwards.
void MakeJogPair(float vx, float x, float vy, float y, float vz, float z, float va, float a,
                 MotionCmd& first, MotionCmd& second, MotionWordSource& words)
{
    first = NewMotionCmd(JOGCOMMAND, words);
    second = NewMotionCmd(JOGCOMMAND, words);
    first.SetFloat(1, vx);
    first.SetFloat(2, x);
    first.SetFloat(3, vy);
    first.SetFloat(4, y);
    second.SetFloat(1, vz);
    second.SetFloat(2, z);
    second.SetFloat(3, va);
    second.SetFloat(4, a);
}

// The speed must be positive, since its sign is what makes X and Y relative. A negative one would
// turn dx and dy into target positions, and zero would leave both axes.
void MakeRelativeJog(double speed, double dx, double dy, double dz, double da, MotionCmd& first,
                     MotionCmd& second, MotionWordSource& words)
{
    const float v = static_cast<float>(speed);
    MakeJogPair(v, static_cast<float>(dx), v, static_cast<float>(dy), kJogAxisSpeed,
                static_cast<float>(dz), kJogAxisSpeed, static_cast<float>(da), first, second,
                words);
}

void MakeAbsoluteJog(double speed, double x, double y, double z, double a, MotionCmd& first,
                     MotionCmd& second, MotionWordSource& words)
{
    const float v = static_cast<float>(speed);
    const bool bX = x != kJogKeepAxis;
    const bool bY = y != kJogKeepAxis;
    const bool bZ = z != kJogKeepAxis;
    // Negated speeds mark X, Y and Z as absolute, and a kept axis gets speed zero. With speed 50,
    // x 10 and y kept, the first record holds -50, 10, 0, 0. A kept A axis instead has its usual
    // speed and a distance of zero.
    MakeJogPair(bX ? -v : 0.0f, bX ? static_cast<float>(x) : 0.0f, bY ? -v : 0.0f,
                bY ? static_cast<float>(y) : 0.0f, bZ ? -kJogAxisSpeed : 0.0f,
                bZ ? static_cast<float>(z) : 0.0f, kJogAxisSpeed,
                a != kJogKeepAxis ? static_cast<float>(a) : 0.0f, first, second, words);
}

int MakeLineJog(double x, double y, double z, double a, MotionCmd& first, MotionCmd& second,
                double speed, double fromX, double fromY, double fromZ, MotionWordSource& words)
{
    constexpr double kMinDuration = 0.001;  // s; also what a non-positive speed gives
    const double dx = x - fromX;
    const double dy = y - fromY;
    const double dz = z - fromZ;
    // The planar distance alone sets the duration shared by all axes. From (0, 0, 0) to (30, 40,
    // 1) at speed 100 it is 50 / 100 = 0.5 s, so X runs at 60, Y at 80 and Z at 2.
    double t = speed > 0.0 ? std::sqrt(dx * dx + dy * dy) / speed : kMinDuration;
    // A move without X and Y distance would otherwise divide by zero below. At the minimum
    // duration a pure Z move of 1 runs at 1000, and one of 20 is clamped from 20000 to 10000.
    if (!(t >= kMinDuration))
        t = kMinDuration;
    // The sign is applied after clamping, so X, Y and Z are always absolute. A stays positive and
    // relative; its direction comes from the sign of a.
    MakeJogPair(-ClampJogSpeed(std::fabs(dx / t)), static_cast<float>(x),
                -ClampJogSpeed(std::fabs(dy / t)), static_cast<float>(y),
                -ClampJogSpeed(std::fabs(dz / t)), static_cast<float>(z),
                ClampJogSpeed(std::fabs(a / t)), static_cast<float>(a), first, second, words);
    return 1;
}

bool PushRelativeJog(double speed, double dx, double dy, double dz, double da,
                     CMotionCmdBuffer& buffer)
{
    MotionCmd first, second;
    MakeRelativeJog(speed, dx, dy, dz, da, first, second);
    // The second record is not offered once the first is refused. If only the second is refused,
    // the first stays in the buffer, so false does not mean that nothing was added.
    return buffer.Push(first) && buffer.Push(second);
}

bool PushAbsoluteJog(double speed, double x, double y, double z, double a, CMotionCmdBuffer& buffer)
{
    MotionCmd first, second;
    MakeAbsoluteJog(speed, x, y, z, a, first, second);
    return buffer.Push(first) && buffer.Push(second);
}

// Reverses the packing of WriteSegmentCommand, low half first: Words[0] of 0x00640003 means 3
// periods of 100 ticks. The command type is not checked, so the caller must pass a SEGMENTCOMMAND.
SegmentFields ReadSegmentFields(const MotionCmd& cmd)
{
    SegmentFields f;
    f.nPeriods = LowHalf(cmd.Words[0]);
    f.nTicks = HighHalf(cmd.Words[0]);
    f.nStartX = FromBits16(LowHalf(cmd.Words[1]));
    f.nStartY = FromBits16(HighHalf(cmd.Words[1]));
    f.nStartA = FromBits16(LowHalf(cmd.Words[2]));
    f.nChangeX = FromBits16(HighHalf(cmd.Words[2]));
    f.nChangeY = FromBits16(LowHalf(cmd.Words[3]));
    f.nChangeA = FromBits16(HighHalf(cmd.Words[3]));
    return f;
}
