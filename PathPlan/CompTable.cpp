/*
 * Keeps a grid of doubles in one vector; reads and writes share one checked lookup, so an index
 * outside the grid touches no memory.
 */
#include "PathPlan/CompTable.h"

#include <algorithm>

#include "foundation/assertreport.h"

C2DCompTable::~C2DCompTable() = default;

void C2DCompTable::SetTable(int nRows, int nCols, double dXFrom, double dXTo, double dYFrom,
                            double dYTo)
{
    // A negative count becomes 0 before the size_t product, which it would otherwise make huge.
    m_nRows = std::max(nRows, 0);
    m_nCols = std::max(nCols, 0);
    m_dXFrom = dXFrom;
    m_dXTo = dXTo;
    m_dYFrom = dYFrom;
    m_dYTo = dYTo;
    m_Values.assign(size_t(m_nRows) * size_t(m_nCols), 0.0);
}

const double* C2DCompTable::Element(int row, int col) const
{
    // clang-format off
    HV_ASSERT(row>=0 && row<m_nRows);
    HV_ASSERT(col>=0 && col<m_nCols);
    // clang-format on
    if (row < 0 || row >= m_nRows || col < 0 || col >= m_nCols)
        return nullptr;
    // With 4 columns, row 2, column 1 is element 2 * 4 + 1 = 9.
    return &m_Values[size_t(row) * size_t(m_nCols) + size_t(col)];
}

double C2DCompTable::Value(int row, int col) const
{
    const double* p = Element(row, col);
    return p ? *p : 0.0;
}

void C2DCompTable::SetValue(int row, int col, double dValue)
{
    // The distance from the vector's start turns the read-only pointer back into an index that can
    // be written.
    if (const double* p = Element(row, col))
        m_Values[size_t(p - m_Values.data())] = dValue;
}
