/*
 * Looks up what differs between printer models and applies it to the connected printer. A type
 * code is first reduced to a family, and the family then selects nozzle sizes, the door sensor,
 * the probe offset and the levelling distance; the model name is looked up by the type code
 * itself. The connection's methods work on a copy of the printer record, so its bounds, type and
 * level grid must have been loaded first. From these they derive the levelling rectangles, and
 * from the rectangles and the 3 by 3 grid the bed height at a point.
 */
#include "comm/printermodels.h"

#include <algorithm>
#include <iterator>

#include "comm/comminterface.h"

namespace
{

// Several type codes can share one family: 10001, 10002 and 10006 all lead to 10102.
struct CodePair
{
    int nCode;
    int nFamily;
};

// Type code to family, sorted by type code.
constexpr CodePair kFamilies[] = {
    {10001, 10102}, {10002, 10102}, {10003, 10112}, {10004, 10105}, {10005, 10112}, {10006, 10102},
    {10007, 10110}, {10008, 10110}, {10102, 10102}, {10103, 10112}, {10104, 10112}, {10105, 10105},
    {10107, 10110}, {10108, 10110}, {10109, 10110}, {10110, 10110}, {10111, 10111}, {10112, 10112},
    {10113, 10113}, {10114, 10114}, {10115, 10115}, {10116, 10116}, {10117, 10117}, {10118, 10118},
};

// Families 10117 and 10118 have no row, so FamilyPresetXY returns false for them.
struct PresetXY
{
    int nFamily;
    double x;
    double y;
};

constexpr PresetXY kPresets[] = {
    {10102, -120, 30}, {10105, 30, -30}, {10110, -120, 30}, {10111, -140, 30}, {10112, -100, 30},
    {10113, -120, 30}, {10114, 30, -30}, {10115, 30, -30},  {10116, 30, -30},
};

// The names cover the same type codes as kFamilies. A new code needs a row in both tables, or it
// gets a family but the name "ERROR", or the reverse.
struct ModelName
{
    int nCode;
    const char* szDefault;
    const char* szAlternate;
};

constexpr ModelName kModelNames[] = {
    {10001, "Zeno", "Zeno R"},   {10002, "Zeno", "Zeno R"},   {10003, "ZENO_D", "ZENO_D"},
    {10004, "ZENO_F", "ZENO_P"}, {10005, "ZENO_D", "ZENO_D"}, {10006, "Zeno", "Zeno R"},
    {10007, "ZENO_B", "Zeno S"}, {10008, "ZENO_B", "Zeno S"}, {10102, "Zeno", "Zeno R"},
    {10103, "ZENO_D", "ZENO_D"}, {10104, "ZENO_D", "ZENO_D"}, {10105, "ZENO_F", "ZENO_P"},
    {10107, "ZENO_B", "Zeno S"}, {10108, "ZENO_B", "Zeno S"}, {10109, "ZENO_B", "Zeno S"},
    {10110, "ZENO_B", "Zeno S"}, {10111, "ZENO_H", "ZENO_H"}, {10112, "ZENO_E", "ZENO_N"},
    {10113, "ZENO_C", "ZENO_C"}, {10114, "ZENO_G", "ZENO_Q"}, {10115, "ZENO_J", "Zeno T"},
    {10116, "ZENO_K", "ZENO_K"}, {10117, "ZENO_L", "ZENO_L"}, {10118, "ZENO_M", "ZENO_M"},
};

// Searches from the front on the member that key points to, so one function serves all three
// tables and none depends on being sorted. The result points into the constant table and is null
// when no row matches.
template <typename T, size_t N>
const T* Find(const T (&table)[N], int nKey, int T::*key)
{
    const T* it = std::find_if(std::begin(table), std::end(table),
                               [&](const T& entry) { return entry.*key == nKey; });
    return it != std::end(table) ? it : nullptr;
}

}  // namespace

int PrinterFamilyOf(int nTypeCode)
{
    const CodePair* pEntry = Find(kFamilies, nTypeCode, &CodePair::nCode);
    return pEntry != nullptr ? pEntry->nFamily : kFamilyNone;
}

// On false, x and y keep the values the caller gave them.
bool FamilyPresetXY(int nFamily, double& x, double& y)
{
    const PresetXY* pEntry = Find(kPresets, nFamily, &PresetXY::nFamily);
    if (pEntry == nullptr)
        return false;
    x = pEntry->x;
    y = pEntry->y;
    return true;
}

std::vector<double> FamilyNozzleSizes(int nFamily)
{
    std::vector<double> sizes = {0.2, 0.3, 0.4, 0.5, 0.6, 0.8};
    // The two assignments replace the common list, while family 10118 extends it to seven sizes.
    // An unknown family gets the common list.
    if (nFamily == kFamily10112)
        sizes = {0.4};
    else if (nFamily == kFamily10111)
        sizes = {0.2, 0.3, 0.4, 0.5, 0.6};
    else if (nFamily == kFamily10118)
        sizes.push_back(1.0);
    return sizes;
}

bool FamilyHasDoorSensor(int nFamily)
{
    // The families without a sensor are listed, so a family not named here counts as having one.
    return nFamily != kFamily10110 && nFamily != kFamily10111 && nFamily != kFamily10112 &&
           nFamily != kFamily10113 && nFamily != kFamily10102;
}

bool FamilyHasProbeOffset(int nFamily)
{
    return nFamily == kFamily10114 || nFamily == kFamily10115 || nFamily == kFamily10105;
}

double FamilyLevelStartOffset(int nFamily)
{
    switch (nFamily)
    {
        case kFamily10115:
        case kFamily10105:
        case kFamily10114:
            return 3;
        case kFamily10116:
            return 10;
        case kFamily10111:
            return 0;
        default:
            return 20;
    }
}

std::string GetPrinterTypeName(int nTypeCode, bool bAlternate)
{
    const ModelName* pEntry = Find(kModelNames, nTypeCode, &ModelName::nCode);
    if (pEntry == nullptr)
        return "ERROR";
    return bAlternate ? pEntry->szAlternate : pEntry->szDefault;
}

// --- the connection's model ------------------------------------------------------------

namespace
{

// The door sensor's input port.
constexpr int kDoorPort = 3;

// Rectangles of the levelling: a margin inside the working area, and the
// probe's offset from the nozzle on the families that have one.
constexpr double kLevelMargin = 10.0;
constexpr double kProbeOffsetX = 50.0;
constexpr double kProbeOffsetY = 33.0;

// Cell bounds outside the grid rectangle: far enough that the values along
// the nearest edge are used unchanged.
constexpr double kOutsideLow = -1e11;
constexpr double kOutsideHigh = 1e10;

}  // namespace

int CCommInterface::GetPrinterFamily() const
{
    return PrinterFamilyOf(CopyPrinterInfo().nPrinterType);
}

std::vector<double> CCommInterface::GetNozzleSizeList() const
{
    return FamilyNozzleSizes(GetPrinterFamily());
}

bool CCommInterface::IsFrontDoorOpen()
{
    // Without a sensor the door counts as closed, and the printer is not asked.
    if (!FamilyHasDoorSensor(GetPrinterFamily()))
        return false;
    return GetDigitInPort(kDoorPort) != 0;
}

void CCommInterface::GetLevelArea(LevelRect& gridRect, LevelRect& probeRect) const
{
    // One copy supplies both the bounds and the type, so they belong to the same state of the
    // record.
    const PrinterInfo info = CopyPrinterInfo();
    probeRect = {info.dXMin + kLevelMargin, info.dYMin + kLevelMargin, info.dXMax - kLevelMargin,
                 info.dYMax - kLevelMargin};
    gridRect = probeRect;
    if (FamilyHasProbeOffset(PrinterFamilyOf(info.nPrinterType)))
    {
        // The probe reaches the grid rectangle while the nozzle stands in probeRect, which is the
        // same size but shifted by the offset. With X from 0 to 200, the grid spans 10 to 140 and
        // the nozzle positions 60 to 190.
        gridRect.x1 = info.dXMax - kLevelMargin - kProbeOffsetX;
        gridRect.y1 = info.dYMax - kLevelMargin - kProbeOffsetY;
        probeRect.x0 = info.dXMin + kLevelMargin + kProbeOffsetX;
        probeRect.y0 = info.dYMin + kLevelMargin + kProbeOffsetY;
    }
}

namespace
{

// The cell of a coordinate along one side of the grid rectangle: 1 and 2
// inside, 0 and 3 beyond its ends; and the cell's bounds.
int GridCell(double v, double v0, double v1, double& a, double& b)
{
    // Maps the side onto 1 to 3, with the middle grid line at 2. For a side from 10 to 140, 42.5
    // gives 1.5 and falls in cell 1, bounded by 10 and 75. Exactly 140 gives 3 and already counts
    // as outside, with the edge as its lower bound.
    const double dCell = (v - v0) / (v1 - v0) * 2 + 1;
    // NaN (a rectangle without extent) and anything beyond count as outside.
    const int c = dCell > 3 ? 3 : (dCell > 0 ? static_cast<int>(dCell) : 0);
    a = c == 0 ? kOutsideLow : v0 + (c - 1) * (v1 - v0) / 2;
    b = c == 3 ? kOutsideHigh : v0 + c * (v1 - v0) / 2;
    return c;
}

}  // namespace

// Interpolates linearly along x on the two neighbouring grid lines, then along y between the two
// results.
double CCommInterface::GetLevelHeightAt(double x, double y) const
{
    LevelRect grid, probe;
    GetLevelArea(grid, probe);
    const PrinterInfo info = CopyPrinterInfo();
    const double* g = info.dLevelGrid;
    double xa, xb, ya, yb;
    const int cx = GridCell(x, grid.x0, grid.x1, xa, xb);
    const int cy = GridCell(y, grid.y0, grid.y1, ya, yb);
    // Beyond an edge both indices clamp to the same node: cell 0 gives 0 and 0, cell 3 gives 2 and
    // 2. The difference between the nodes is then zero, and the edge value carries on outwards.
    const int ia = std::clamp(cx - 1, 0, 2), ib = std::clamp(cx, 0, 2);
    const int ja = std::clamp(cy - 1, 0, 2), jb = std::clamp(cy, 0, 2);
    const double tx = (x - xa) / (xb - xa);
    // The x index counts in steps of three and the y index in steps of one, so the nine values are
    // stored column by column along y.
    const double lower = g[3 * ia + ja] + (g[3 * ib + ja] - g[3 * ia + ja]) * tx;
    const double upper = g[3 * ia + jb] + (g[3 * ib + jb] - g[3 * ia + jb]) * tx;
    return lower + (y - ya) / (yb - ya) * (upper - lower);
}
