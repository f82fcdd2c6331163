#pragma once

// The weld hash of a mesh being built: finds the vertex that already lies in
// a point's 0.001 mm cell. It is a flat open-addressing table with linear
// probing of 8-byte slots (vertex index and 32 bits of the cell's hash), so a
// lookup usually touches one cache line. The cell itself is not stored: a
// vertex keeps the coordinates of the first point that made it, so the
// caller's predicate recomputes the vertex's cell and compares it exactly.

#include <cstddef>
#include <cstdint>
#include <vector>

class CVertexWeldMap
{
public:
    static constexpr uint32_t kNoVertex = UINT32_MAX;

    // An empty table sized for about nPlannedVertexes vertices.
    void Prepare(uint64_t nPlannedVertexes);
    // Drops the table: the map is no longer live.
    void Release();
    bool IsLive() const { return !m_Slots.empty(); }
    // Number of slots; 0 once released.
    size_t size() const { return m_Slots.size(); }
    // Number of vertices held.
    uint64_t Count() const { return m_nCount; }

    // The vertex held for the cell of hash nHash for which bSameCell(vertex)
    // holds, or else nNewVertex, which is then entered.
    template <typename SameCell>
    uint32_t FindOrAdd(uint64_t nHash, uint32_t nNewVertex, SameCell bSameCell)
    {
        const uint32_t nTag = Tag(nHash);
        const size_t nMask = m_Slots.size() - 1;
        for (size_t i = nTag >> m_nShift;; i = (i + 1) & nMask)
        {
            Slot& slot = m_Slots[i];
            if (slot.nVertex == kNoVertex)
            {
                slot = {nNewVertex, nTag};
                if (++m_nCount > m_nGrowAt)
                    Grow();
                return nNewVertex;
            }
            if (slot.nTag == nTag && bSameCell(slot.nVertex))
                return slot.nVertex;
        }
    }
    // Starts loading the slot where the lookup of nHash begins, so that the
    // lookups of a facet's three points wait for memory together.
    void Prefetch(uint64_t nHash) const { __builtin_prefetch(&m_Slots[Tag(nHash) >> m_nShift]); }
    // Enters a vertex without looking for its cell (rebuilding from the
    // vertices of a mesh, which may hold two vertices of one cell).
    void Add(uint64_t nHash, uint32_t nVertex);

private:
    struct Slot
    {
        uint32_t nVertex;
        uint32_t nTag;
    };
    static uint32_t Tag(uint64_t nHash) { return static_cast<uint32_t>(nHash >> 32); }
    void Allocate(unsigned nBits);
    void Insert(uint32_t nTag, uint32_t nVertex);
    void Grow();

    std::vector<Slot> m_Slots;
    unsigned m_nShift = 32;  // slot index = tag >> shift
    uint64_t m_nCount = 0;
    uint64_t m_nGrowAt = 0;
};
