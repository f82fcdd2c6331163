#pragma once

// The slicing parameters of the engine: the block of values read once per
// model from its parameter tree, the thickness sections of the layer plan,
// the static name tables (parameters that change slicing, per-extruder
// parameter names, printer model aliases) and the small parameter helpers
// shared by the engine's steps.

#include <array>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/paramtree.h"
#include "geometry/base/boundbox3.h"
#include "geometry/base/point3.h"

// Version of the engine, printed by its banner.
constexpr int kDpuVersion = 30102;

// Extruders a print can use; the per-extruder name lists have one name each.
constexpr size_t MAX_EXTRUDERS = 3;

// Raft layers the print parameter block describes: the raft step and the
// scan layers of a task know no more than four.
constexpr int MAX_RAFT_LAYERS = 4;

// The thinnest layer a thickness section may ask for, in mm.
constexpr double kMinSectionThick = 0.001;

// The support line spacing when "Support Density" is 0 or less: no sparse
// support line ever fits.
constexpr double kNoSupportSpacing = 10000000000.0;

// One thickness section of the layer plan: heights h with z0 <= h <= z1 get
// layers dThick thick (mm).
struct CThickSection
{
    double z0 = 0.0;
    double z1 = 0.0;
    double dThick = 0.0;
};

// The values that shape the layer plan, level and support detection and the
// raft, read from the slicing tree by DPU::ReadSliceParams. The member
// initialisers are the values of a fresh engine; the defaults of a read are
// in ReadSliceParams.
struct SliceParamBlock
{
    double m_dChordError = 0.01;   // "Chord Error", mm
    double m_dProfileGap = 3.0;    // "Profile Gap": largest contour gap, mm
    double m_dSliceThick = 0.2;    // "Slice Thick": the minimum layer thickness, mm
    std::string m_strCustomThick;  // "Custom Thick"
    std::vector<CThickSection> thickSects;
    double m_dMaxSliceThick = 0.2;   // "Max Slice Thick", mm
    double m_dThickRatio = 1.0;      // "Thick Ratio"
    int m_nLevelEnable = 1;          // "Level Enable"
    double m_dLevelAngle = 30.0;     // "Level Angle", degrees
    int m_nTopLayers = 4;            // "Top Layers"
    int m_nBottomLayers = 4;         // "Bottom Layers"
    double m_dMinLevelArea = 3.0;    // "Min Level Area", mm^2
    int m_nSupportEnable = 1;        // "Support Enable"
    int m_nSupportLayers = 3;        // "Support Layers"
    double m_dSupportAngle = 40.0;   // "Support Angle", degrees
    double m_dMinSupportArea = 5.0;  // "Min Support Area", mm^2
    // "Support Width" x 100 / "Support Density", mm.
    double m_dSupportSpace = 2.0;
    double m_dSupportSmooth = 2.0;  // "Support Smooth", mm
    int m_nRaftEnable = 1;          // "Raft Enable"
    int m_nRaftLayer = 4;           // "Raft Layer", at most MAX_RAFT_LAYERS
    double m_dRaftThick = 0.25;     // "Raft Thick", mm
    double m_dRaftExpand = 0.0;     // "Raft Expand", mm
    int m_nRaftMode = 0;            // "Raft Mode"
    int m_nFirstLayerBrim = 0;      // "First Layer Brim"
    int m_nPreheat = 0;             // "Preheat"
    int m_nAutoClose = 0;           // "Auto Close"
};

// The 27 parameters whose change requires slicing again.
extern const std::set<std::string> s_SliceParamNames;

// Per-extruder parameter names, in extruder order.
using ExtruderNames = std::array<const char*, MAX_EXTRUDERS>;
inline constexpr ExtruderNames s_EXTRUDER_DESC = {"Extruder 1", "Extruder 2", "Extruder 3"};
inline constexpr ExtruderNames s_EMAT_DESC = {"E1 Mat", "E2 Mat", "E3 Mat"};
inline constexpr ExtruderNames s_ESCALE_DESC = {"E1 Scale", "E2 Scale", "E3 Scale"};
inline constexpr ExtruderNames s_EENTITY_DESC = {"E1 Entity ID", "E2 Entity ID", "E3 Entity ID"};
inline constexpr ExtruderNames s_EOFFSETX_DESC = {"E1 Offset X", "E2 Offset X", "E3 Offset X"};
inline constexpr ExtruderNames s_EOFFSETY_DESC = {"E1 Offset Y", "E2 Offset Y", "E3 Offset Y"};
inline constexpr ExtruderNames s_EOFFSETZ_DESC = {"E1 Offset Z", "E2 Offset Z", "E3 Offset Z"};
inline constexpr ExtruderNames s_ESWITCH_DESC = {"E1 Switch", "E2 Switch", "E3 Switch"};

// Printer model ID to the IDs it stands for: printers that share that
// model's name and print settings. An ID without an entry stands for itself.
extern const std::map<int, std::vector<int>> s_PrinterModelAliases;

// True exactly when the name is one of s_SliceParamNames (case-sensitive).
bool IsSliceParam(const std::string& strName);

// "[z0, z1, thick][z0 z1 thick]..." to sections: the text splits at every
// "[", each part at commas, closing brackets, semicolons and runs of blanks
// into exactly three decimal numbers (point as decimal separator, any
// locale). A part of another field count, a field that is not a number or a
// thickness below kMinSectionThick gives no section at all.
std::vector<CThickSection> ParseThickSections(std::string_view strText);

// The decimal integers of a text split at commas, closing brackets and runs
// of blanks; parts that are not integers are skipped.
std::set<int> ParseIntSet(std::string_view strText);

// The named double of a layer's tree (default 0.5) times the square root of
// its "Layer Thick" over its "Slice Thick" (both default 0.2): widths of
// layers thicker than the slice thickness. The lookup builds the tree's name
// index, so a tree is read by one thread only.
double GetThickScaledValue(CParamTree& layerTree, const std::string& strName);

// The box between ("Origin X", "Origin Y", "Origin Z") (default 0) and that
// point plus ("Build Size X", "Build Size Y", "Build Size Z") (default 100).
_BoundBox3<_Point3<double>> GetPlatformBox(CParamTree& tree);

// The section thickness of the first section with z0 <= h <= z1, else the
// default.
double GetSectionThick(double dHeight, const std::vector<CThickSection>& thickSects,
                       double dDefault);

// The version banner on standard output.
void PrintDPUVersion(const int& version);
