#pragma once

// The printer's binary motion program is a sequence of fixed 20-byte records:
// a command type and four 32-bit words. Classic printers execute the records
// as they are, so the layout below is the wire format.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <type_traits>

class CMotionCmdBuffer;

enum MotionCmdType : int32_t
{
    ENDCOMMAND = 1,      // end of the program
    OUTCOMMAND = 2,      // output number, value
    JOGCOMMAND = 3,      // coordinated X, Y, Z, A move; always two consecutive records
    SEGMENTCOMMAND = 4,  // one interpolated phase of an X, Y, A move (packed 16-bit fields)
    DWELLCOMMAND = 5,    // delay in milliseconds
    SETCOMMAND = 6,      // register, value
    WAITCOMMAND = 7,     // register, value, comparison character
    HOMECOMMAND = 8,     // axis, two floats
    IFCOMMAND = 9,       // register, value, comparison character, int
    CALLCOMMAND = 10,    // stored program number
    ACOMMAND = 11,       // the two numbers of a raw command beginning with A
};

// Jog speeds: positive moves the axis by the value, negative moves it to the
// value, zero leaves it. These are the speeds the builders give Z and A.
constexpr float kJogAxisSpeed = 10000.0f;
// An argument of the absolute jog builder equal to this leaves its axis.
constexpr double kJogKeepAxis = -1e10;

struct MotionCmd
{
    int32_t CmdType;
    uint32_t Words[4];  // words 1 to 4 of the record

    // nWord counts from 1, as the words of the record are numbered.
    int32_t Int(int nWord) const
    {
        int32_t v;
        std::memcpy(&v, &Words[nWord - 1], sizeof v);
        return v;
    }
    uint32_t Uint(int nWord) const { return Words[nWord - 1]; }
    float Float(int nWord) const
    {
        float v;
        std::memcpy(&v, &Words[nWord - 1], sizeof v);
        return v;
    }
    void SetInt(int nWord, int32_t v) { std::memcpy(&Words[nWord - 1], &v, sizeof v); }
    void SetUint(int nWord, uint32_t v) { Words[nWord - 1] = v; }
    void SetFloat(int nWord, float v) { std::memcpy(&Words[nWord - 1], &v, sizeof v); }
};
static_assert(sizeof(MotionCmd) == 20, "a motion command is exactly 20 bytes");
static_assert(std::is_trivially_copyable_v<MotionCmd>);

constexpr size_t kMotionCmdBytes = 20;

// The 20 little-endian bytes of a record, and back.
void MotionCmdToBytes(const MotionCmd& cmd, unsigned char* pBytes);
MotionCmd MotionCmdFromBytes(const unsigned char* pBytes);
// Writes the records as their bytes; false when the stream fails.
bool WriteMotionCmds(FILE* pFile, const MotionCmd* pCmds, size_t nCount);

// Source of the words a record does not use. Nothing reads those words; the
// records still carry arbitrary values there, as the printers have always
// received them. One generator per thread (or per converter), seedable, so a
// run is reproducible.
class MotionWordSource
{
public:
    static constexpr uint64_t kDefaultSeed = 0x853c49e6748fea9bULL;

    explicit MotionWordSource(uint64_t nSeed = kDefaultSeed) { Seed(nSeed); }
    void Seed(uint64_t nSeed);
    uint32_t Next()
    {
        // PCG32 (XSH RR): small state, good enough for filler words, and cheap
        // enough to run five times for every record of a large program.
        const uint64_t old = m_nState;
        m_nState = old * 6364136223846793005ULL + m_nIncrement;
        const uint32_t xorshifted = static_cast<uint32_t>(((old >> 18u) ^ old) >> 27u);
        const uint32_t rot = static_cast<uint32_t>(old >> 59u);
        return (xorshifted >> rot) | (xorshifted << ((32u - rot) & 31u));
    }
    uint64_t Next64() { return (uint64_t{Next()} << 32) | Next(); }

private:
    uint64_t m_nState = 0;
    uint64_t m_nIncrement = 1;
};

// The calling thread's generator; the builders use it unless given another.
MotionWordSource& ThreadMotionWordSource();

// A record of the given type whose five words were first filled from the
// source: every builder starts from this.
inline MotionCmd NewMotionCmd(int32_t nType, MotionWordSource& words = ThreadMotionWordSource())
{
    MotionCmd cmd;
    const uint32_t type = words.Next();
    std::memcpy(&cmd.CmdType, &type, sizeof type);
    for (uint32_t& w : cmd.Words)
        w = words.Next();
    cmd.CmdType = nType;
    return cmd;
}

// The record builders. Each fills the record as NewMotionCmd does and then
// writes the type and the words the command uses.
MotionCmd MakeEndCommand(MotionWordSource& words = ThreadMotionWordSource());
MotionCmd MakeOutCommand(int32_t nOutput, int32_t nValue,
                         MotionWordSource& words = ThreadMotionWordSource());
MotionCmd MakeDwellCommand(uint32_t nMilliseconds,
                           MotionWordSource& words = ThreadMotionWordSource());
MotionCmd MakeSetCommand(int32_t nRegister, int32_t nValue,
                         MotionWordSource& words = ThreadMotionWordSource());
MotionCmd MakeSetFloatCommand(int32_t nRegister, float fValue,
                              MotionWordSource& words = ThreadMotionWordSource());
MotionCmd MakeWaitCommand(int32_t nRegister, int32_t nValue, int32_t nComparison,
                          MotionWordSource& words = ThreadMotionWordSource());
MotionCmd MakeHomeCommand(int32_t nAxis, float f1, float f2,
                          MotionWordSource& words = ThreadMotionWordSource());
MotionCmd MakeIfCommand(int32_t nRegister, int32_t nValue, int32_t nComparison, int32_t n,
                        MotionWordSource& words = ThreadMotionWordSource());
MotionCmd MakeCallCommand(int32_t nProgram, MotionWordSource& words = ThreadMotionWordSource());
MotionCmd MakeACommand(int32_t a, int32_t b, MotionWordSource& words = ThreadMotionWordSource());

// Jog pairs: first record X speed, X value, Y speed, Y value; second record Z
// speed, Z value, A speed, A value (float32 words).
void MakeJogPair(float vx, float x, float vy, float y, float vz, float z, float va, float a,
                 MotionCmd& first, MotionCmd& second,
                 MotionWordSource& words = ThreadMotionWordSource());
// X and Y by dx, dy at the speed; Z and A by dz, da at kJogAxisSpeed.
void MakeRelativeJog(double speed, double dx, double dy, double dz, double da, MotionCmd& first,
                     MotionCmd& second, MotionWordSource& words = ThreadMotionWordSource());
// X and Y to x, y at the speed, Z to z; A moves by a (never absolutely). An
// argument equal to kJogKeepAxis leaves its axis.
void MakeAbsoluteJog(double speed, double x, double y, double z, double a, MotionCmd& first,
                     MotionCmd& second, MotionWordSource& words = ThreadMotionWordSource());
// X, Y, Z to x, y, z from the given start with a planar speed, A by a; returns 1.
int MakeLineJog(double x, double y, double z, double a, MotionCmd& first, MotionCmd& second,
                double speed, double fromX, double fromY, double fromZ,
                MotionWordSource& words = ThreadMotionWordSource());
// Build a pair (the first record's words drawn before the second's) and push
// both; false when the buffer refused a record.
bool PushRelativeJog(double speed, double dx, double dy, double dz, double da,
                     CMotionCmdBuffer& buffer);
bool PushAbsoluteJog(double speed, double x, double y, double z, double a,
                     CMotionCmdBuffer& buffer);

// The fields of a SEGMENTCOMMAND: n periods of nTicks clock ticks; per axis a
// start increment and its change per period, both in 1/512 axis step.
struct SegmentFields
{
    uint16_t nPeriods = 0;
    uint16_t nTicks = 0;
    int16_t nStartX = 0;
    int16_t nStartY = 0;
    int16_t nStartA = 0;
    int16_t nChangeX = 0;
    int16_t nChangeY = 0;
    int16_t nChangeA = 0;
};

// Inline: the planner makes one for every phase it encodes, written in place
// into its program (a record assembled elsewhere and copied in is read back
// before its parts are stored, which stalls).
inline void WriteSegmentCommand(MotionCmd& cmd, const SegmentFields& f,
                                MotionWordSource& words = ThreadMotionWordSource())
{
    // Every word is a field: the five draws that fill a record only advance
    // the source, so that the records after this one get their usual words.
    for (int i = 0; i < 5; ++i)
        words.Next();
    auto bits = [](int16_t v)
    {
        uint16_t u;
        std::memcpy(&u, &v, sizeof u);
        return uint32_t{u};
    };
    cmd.CmdType = SEGMENTCOMMAND;
    cmd.Words[0] = uint32_t{f.nPeriods} | uint32_t{f.nTicks} << 16;
    cmd.Words[1] = bits(f.nStartX) | bits(f.nStartY) << 16;
    cmd.Words[2] = bits(f.nStartA) | bits(f.nChangeX) << 16;
    cmd.Words[3] = bits(f.nChangeY) | bits(f.nChangeA) << 16;
}
inline MotionCmd MakeSegmentCommand(const SegmentFields& f,
                                    MotionWordSource& words = ThreadMotionWordSource())
{
    MotionCmd cmd;
    WriteSegmentCommand(cmd, f, words);
    return cmd;
}
SegmentFields ReadSegmentFields(const MotionCmd& cmd);

// Axis steps that one segment moves, as the printer computes it:
// (v * n + ((a * n * (n - 1)) >> 1)) >> 9 in 32-bit two's complement with
// arithmetic shifts. Emulated without signed overflow, so any record decodes
// to what the printer would compute, wrap-around included.
inline int32_t DecodeSegmentAxis(int16_t nStart, int16_t nChange, uint16_t nPeriods)
{
    // Arithmetic right shift (toward minus infinity), spelled out because
    // C++17 leaves the shift of a negative value to the implementation.
    auto shiftRight = [](uint32_t bits, int nBits)
    {
        int32_t v;
        std::memcpy(&v, &bits, sizeof v);
        return v >= 0 ? v >> nBits : ~(~v >> nBits);
    };
    auto bits = [](int32_t v)
    {
        uint32_t u;
        std::memcpy(&u, &v, sizeof u);
        return u;
    };
    // Unsigned arithmetic wraps exactly as the printer's 32-bit registers do.
    const uint32_t n = nPeriods;
    const uint32_t linear = bits(nStart) * n;
    const uint32_t quadratic = bits(nChange) * n * (n - 1u);
    return shiftRight(linear + bits(shiftRight(quadratic, 1)), 9);
}
