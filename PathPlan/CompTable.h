#pragma once

// A table of values over a rectangle: rows run along X, columns along Y, and
// row r, column c lies at X = X from + r (X to - X from) / (rows - 1),
// Y = Y from + c (Y to - Y from) / (columns - 1). The raft generator keeps the
// printer's platform level grid in one.

#include <cstdint>
#include <vector>

class C2DCompTable
{
public:
    int32_t m_nRows = 0;
    int32_t m_nCols = 0;
    double m_dXFrom = 0.0;
    double m_dXTo = 100.0;
    double m_dYFrom = 0.0;
    double m_dYTo = 100.0;

    C2DCompTable() = default;
    virtual ~C2DCompTable();
    C2DCompTable(const C2DCompTable&) = default;
    C2DCompTable& operator=(const C2DCompTable&) = default;

    // Gives the table nRows x nCols values (all 0) over the rectangle; the
    // old values are released.
    void SetTable(int nRows, int nCols, double dXFrom, double dXTo, double dYFrom, double dYTo);
    bool HasValues() const { return !m_Values.empty(); }
    // Element access reports a row or column outside the table; the read
    // then gives 0 and the write does nothing.
    double Value(int row, int col) const;
    void SetValue(int row, int col, double dValue);

private:
    const double* Element(int row, int col) const;

    std::vector<double> m_Values;  // row by row
};
