#include "geometry/mesh/vertexweldmap.h"

namespace
{
// Linear probing stays short below three quarters full; the table doubles
// beyond that, so a low facet estimate costs a rehash, never a failure.
constexpr double kMaxFill = 0.75;
// Prepared tables start at half full for the planned vertex count.
constexpr double kPlannedFill = 0.5;
constexpr unsigned kMinBits = 4;
// The slot index comes from the 32-bit tag.
constexpr unsigned kMaxBits = 32;
}  // namespace

void CVertexWeldMap::Prepare(uint64_t nPlannedVertexes)
{
    unsigned nBits = kMinBits;
    while (nBits < kMaxBits && static_cast<double>(uint64_t(1) << nBits) * kPlannedFill <
                                   static_cast<double>(nPlannedVertexes))
        ++nBits;
    Allocate(nBits);
}

void CVertexWeldMap::Release()
{
    std::vector<Slot>().swap(m_Slots);
    m_nShift = kMaxBits;
    m_nCount = 0;
    m_nGrowAt = 0;
}

void CVertexWeldMap::Add(uint64_t nHash, uint32_t nVertex)
{
    Insert(Tag(nHash), nVertex);
    if (++m_nCount > m_nGrowAt)
        Grow();
}

void CVertexWeldMap::Allocate(unsigned nBits)
{
    const size_t nSlots = size_t(1) << nBits;
    m_Slots.assign(nSlots, Slot{kNoVertex, 0});
    m_nShift = kMaxBits - nBits;
    m_nCount = 0;
    m_nGrowAt = nBits >= kMaxBits ? UINT64_MAX
                                  : static_cast<uint64_t>(static_cast<double>(nSlots) * kMaxFill);
}

void CVertexWeldMap::Insert(uint32_t nTag, uint32_t nVertex)
{
    const size_t nMask = m_Slots.size() - 1;
    size_t i = nTag >> m_nShift;
    while (m_Slots[i].nVertex != kNoVertex)
        i = (i + 1) & nMask;
    m_Slots[i] = {nVertex, nTag};
}

void CVertexWeldMap::Grow()
{
    const unsigned nBits = kMaxBits - m_nShift;
    if (nBits >= kMaxBits)
        return;
    std::vector<Slot> old;
    old.swap(m_Slots);
    const uint64_t nCount = m_nCount;
    Allocate(nBits + 1);
    for (const Slot& slot : old)
    {
        if (slot.nVertex != kNoVertex)
            Insert(slot.nTag, slot.nVertex);
    }
    m_nCount = nCount;
}
