#pragma once

// What the pinning tests hash programs with, and the generator of their
// inputs: both their own, so that the pinned values never depend on a
// library's hash or distributions.

#include <cstddef>
#include <cstdint>

#include "PathPlan/MotionCmd.h"

// FNV-1a over bytes, 64 bits.
class Hash
{
public:
    void Bytes(const void* pData, size_t nSize)
    {
        const auto* p = static_cast<const unsigned char*>(pData);
        for (size_t i = 0; i < nSize; ++i)
            m_nValue = (m_nValue ^ p[i]) * 0x100000001b3ULL;
    }
    template <typename T>
    void Value(const T& v)
    {
        Bytes(&v, sizeof v);
    }
    void Record(const MotionCmd& cmd)
    {
        unsigned char bytes[kMotionCmdBytes];
        MotionCmdToBytes(cmd, bytes);
        Bytes(bytes, sizeof bytes);
    }
    uint64_t Get() const { return m_nValue; }

private:
    uint64_t m_nValue = 0xcbf29ce484222325ULL;
};

template <typename Records>
uint64_t ProgramHash(const Records& records)
{
    Hash hash;
    for (const MotionCmd& cmd : records)
        hash.Record(cmd);
    return hash.Get();
}

// A small generator of its own, so the inputs never depend on a library's
// distributions.
class Lcg
{
public:
    explicit Lcg(uint64_t nSeed) : m_nState(nSeed) {}
    uint32_t Next()
    {
        m_nState = m_nState * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<uint32_t>(m_nState >> 33);
    }
    int Below(int n) { return static_cast<int>(Next() % static_cast<uint32_t>(n)); }
    // A multiple of step in [lo, hi).
    float Steps(float lo, float hi, float step)
    {
        const int n = static_cast<int>((hi - lo) / step);
        return lo + step * static_cast<float>(Below(n));
    }

private:
    uint64_t m_nState;
};
