#pragma once

// Filament materials and their print sets: the record behind one line of a
// ".fmd" material file, the lookups over its print sets, the candidate
// nozzle and layer lists that decide which print sets may exist, and the
// printer family and print quality tables they are named by.
//
// A material's JSON text is read and written through cJSON; numbers go
// through cJSON's own conversions, which use a point as decimal separator
// whatever the locale.

#include <cstdint>
#include <list>
#include <random>
#include <set>
#include <string>
#include <vector>

// One block of tuned values for one printer type, nozzle, layer thickness and
// print quality. The comments name each value's key in the material file;
// "p1" to "p4" are the set's key.
struct PrintSet
{
    int32_t nPrinterType = -1;                    // "p1": -1 is the generic set for any printer
    float fNozzleDia = 0.4f;                      // "p2", mm
    float fLayerThick = 0.2f;                     // "p3", mm; rounded to 0.01 before writing
    int32_t nQuality = 0;                         // "p4": index into the quality names
    float fFeed = 1.0f;                           // "p5": derived before writing
    float fLineWidth[3] = {0.5f, 0.5f, 0.5f};     // "p11": contour, infill, support (mm)
    float fSpeed[3] = {30.0f, 40.0f, 50.0f};      // "p12": contour, infill, support (mm/s)
    float fExtrude[3] = {1.0f, 1.0f, 1.0f};       // "p13": extrusion ratios (fractions)
    int32_t nNozzleTemp = 210;                    // "p6", °C
    int32_t nRaftTemp = 220;                      // "p7", °C
    int32_t nPlatformTemp = 50;                   // "p8", °C
    int32_t nTempBias[3] = {0, 0, 0};             // "p14": contour, infill, support (°C)
    int32_t nWithdraw = 20;                       // "p9"
    int32_t nPeelRatio = 10;                      // "p10"
    float fAcc[3] = {1000.0f, 1500.0f, 2000.0f};  // "p15", mm/s²; at least 1000 when written
    float fOverlap = 0.2f;                        // "p16" (fraction)
    float fJumpSpeed = 150.0f;                    // "p17", mm/s; 150 when written
    float fCornerRadius = 0.1f;                   // "p18", mm
    float fCornerAngle = 30.0f;                   // "p19", degrees
    float fBottomWidth = 0.8f;                    // "p20" (fraction)
    float fBottomFeed = 0.8f;                     // "p21" (fraction)
    float fJointSize = 1.5f;                      // "p22" (fraction)
    float fRaftThick = 0.25f;                     // "p23", mm; derived from the nozzle
    float fRaftWidth = 0.6f;                      // "p24", mm; derived from the nozzle
    float fRaftArea = 1.2f;                       // "p25": derived, nothing reads it
    float fRaftSpeed = 15.0f;                     // "p28", mm/s
    int32_t nOffsetTimes = 1;                     // "p26"
    float fTolerance = 0.02f;                     // "p27", mm
};

// The print-set order: printer type, then nozzle (closer than 0.01 counts as
// equal), then layer thickness (closer than 0.001 counts as equal), then
// quality. A strict less-than.
bool ComparePrintSets(const PrintSet& a, const PrintSet& b);

// AddPrintSet's results.
constexpr int kPrintSetAppended = 1;
constexpr int kPrintSetReplaced = 0;
constexpr int kPrintSetLocked = -1;      // locked material, digest missing or wrong
constexpr int kPrintSetNotAllowed = -2;  // key outside the candidate lists
// The material already holds kMaxPrintSets print sets. Far more than any
// printer family, nozzle, layer and quality could use; it keeps a hostile
// file, whose every new key costs a walk over the list, from taking hours.
constexpr int kPrintSetListFull = -3;
constexpr size_t kMaxPrintSets = 16384;

// Text fields hold at most this many bytes of a name, in 34-byte fields.
constexpr size_t kMaterialTextMax = 32;
// Length of a lock digest: 32 hexadecimal characters.
constexpr size_t kLockDigestMax = 32;

// One filament material with its print sets. Copies duplicate the print-set
// list; pointers to print sets stay valid until their set is removed.
class CPrintMaterial
{
public:
    CPrintMaterial();
    CPrintMaterial(const CPrintMaterial& other);
    CPrintMaterial& operator=(const CPrintMaterial& other);
    virtual ~CPrintMaterial();

    // Basic values, by their keys in the material file.
    int32_t m_nMatID = 0;                       // "b1": bits 16 to 23 hold the manufacturer code
    int32_t m_nPrintTemp = 210;                 // "b4", °C
    int32_t m_nSecondTemp = 220;                // not stored; set to "b4" before writing
    int32_t m_nPlatformTemp = 50;               // "b5", °C
    int32_t m_nPlatformTemp2 = 50;              // "b6": set to "b5" before writing
    float m_fShrink[3] = {0.0f, 0.0f, 0.0f};    // "b9": x, y, z as fractions
    float m_fDensity = 1.05f;                   // "b8", g/cm³
    float m_fDiameter = 1.7f;                   // "b7", filament diameter in mm
    float m_fFeedFactor = 1.0f;                 // "b10": 28.9 / "b7"² before writing
    int32_t m_nReserved = 50;                   // "b11": 100 before writing
    float m_fReserved[3] = {0.0f, 0.0f, 0.0f};  // "b12" to "b14": kept, never read
    bool m_bMarked = false;                     // not stored; the library clears it on copies
    int32_t m_nStamp = 0;                       // "m2": days from 2000-01-01 of a copy
    // Not stored: a printer type without print sets of its own resolves to
    // the generic sets (-1). Copies made by the library clear it.
    int32_t m_nFallback = 1;

    // Name ("b2") and manufacturer ("b3"), each cut to 32 bytes.
    std::string GetName() const { return m_szName; }
    std::string GetManu() const { return m_szManu; }
    void SetNameAndManu(const std::string& strName, const std::string& strManu);
    // Lock digest ("m1"): 32 hexadecimal characters, or empty for a material
    // that is not locked. Longer texts are cut to 32.
    const std::string& GetLockDigest() const { return m_strLockDigest; }
    void SetLockDigest(const std::string& strDigest);
    bool IsLocked() const { return !m_strLockDigest.empty(); }

    // The material's compact JSON text, after UpdateDerivedValues. 0, or -1
    // when the text could not be made (out of memory).
    int WriteMaterialJson(std::string& strText);
    // Reads a material's JSON text into this record (keys in any case). 1 for
    // a complete material; 0 when the text is not JSON, lacks a text "b2" or
    // "b3", has no "group" array or holds a print set that is not an object.
    // Values already read stay in every case.
    int ReadMaterialJson(const std::string& strText);
    // The values that are derived before writing; returns 1.
    int UpdateDerivedValues();
    // Gives the material a new ID drawn from rng (see the .cpp) and returns it.
    // The caller draws again while the ID is taken in its library.
    int32_t MakeMaterialID(std::mt19937& rng);

    // Lookups; a negative nozzle, thickness or quality is a wildcard, and a
    // digest of null is none. Nozzles match within 0.01 mm, thicknesses within
    // 0.001 mm.
    //
    // The first print set of the type whose nozzle, thickness and quality
    // fit; a negative value ends the comparison there (a negative nozzle
    // matches every thickness and quality). Null when none fits.
    PrintSet* FindPrintSet(int32_t nType, float fNozzle, float fThick, int32_t nQuality);
    const PrintSet* FindPrintSet(int32_t nType, float fNozzle, float fThick,
                                 int32_t nQuality) const;
    // Every print set FindPrintSet would accept, in list order.
    std::vector<PrintSet*> GetPrintSets(int32_t nType, float fNozzle, float fThick,
                                        int32_t nQuality);
    // Print sets of the type whose nozzle, thickness and quality each fit or
    // are negative, every wildcard on its own.
    int CountPrintSets(int32_t nType, float fNozzle, float fThick, int32_t nQuality) const;
    // Removes what CountPrintSets counts; 0 and nothing removed when the
    // material is locked and the digest is none or differs.
    int RemovePrintSets(int32_t nType, float fNozzle, float fThick, int32_t nQuality,
                        const char* szDigest);
    // Appends a copy of the set or overwrites the set of the same key; the
    // kPrintSet* results.
    int AddPrintSet(const PrintSet& set, const char* szDigest);
    // Copies every set of fromType whose nozzle fits to toType. The number of
    // sets found, or -1 (nothing copied) when the lock refuses the digest.
    int CopyPrintSets(int32_t nFromType, int32_t nToType, float fNozzle, const char* szDigest);
    bool HasPrinterType(int32_t nType) const;
    // The family code of the type; -1 (the generic sets) when the fallback
    // flag is set and no print set has that family code.
    int32_t ResolvePrinterType(int32_t nType) const;
    // The first hit of FindPrintSet for the resolved type, then the generic
    // type, then both again at quality 0. Null when all miss.
    PrintSet* SelectPrintSet(int32_t nType, float fNozzle, float fThick, int32_t nQuality);
    // Stable sort by ComparePrintSets; pointers to the sets stay valid.
    void SortPrintSets();
    // After sorting, the distinct nozzles (thicknesses, qualities) of the
    // resolved type, appended to the list in ascending order; the first two
    // return the resolved type.
    int32_t GetNozzles(int32_t nType, std::vector<float>& nozzles);
    int32_t GetLayerThicks(int32_t nType, float fNozzle, std::vector<float>& thicks);
    void GetQualities(int32_t nType, float fNozzle, float fThick, std::set<int32_t>& qualities);
    // Every printer type of the print sets, unresolved.
    void GetPrinterTypes(std::set<int32_t>& types) const;
    // Walks the print sets: the first (or null) and the one after the last
    // returned (null at the end).
    PrintSet* FirstPrintSet();
    PrintSet* NextPrintSet();

    const std::list<PrintSet>& GetPrintSetList() const { return m_PrintSets; }

private:
    char m_szName[kMaterialTextMax + 2] = "Undefine";  // "b2"
    char m_szManu[kMaterialTextMax + 2] = "Halvard";   // "b3"
    std::string m_strLockDigest;                       // "m1"
    std::list<PrintSet> m_PrintSets;                   // "group", in insertion order
    std::list<PrintSet>::iterator m_itCursor;          // FirstPrintSet / NextPrintSet

    bool RefusesDigest(const char* szDigest) const;
};

// The nozzles (mm) a print set of the printer type may have, and the layer
// thicknesses (mm) it may have with that nozzle.
std::vector<double> GetCandidateNozzles(int32_t nType);
std::vector<double> GetCandidateLayerThicks(int32_t nType, double dNozzle);

// The printer family of a type code; a code without a row is its own family.
int32_t GetPrinterFamily(int32_t nType);
// The display name of the type's family, "Unknow printer" when it has none.
std::string GetPrinterName(int32_t nType);
// The quality name of an index, "Unknow Quality" outside 0 to 6.
std::string GetQualityName(int32_t nIndex);
// The first index of that exact name, -1 when there is none.
int32_t GetQualityIndex(const std::string& strName);
// All family codes, ascending (-1 first), and all quality indices.
std::vector<int32_t> GetPrinterFamilies();
std::vector<int32_t> GetQualityIndices();
