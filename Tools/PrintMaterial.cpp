/*
 * Holds one material: its basic values and a list of print sets keyed by printer type, nozzle,
 * layer thickness and quality. One field table drives both reading and writing the JSON of a print
 * set, so the two directions share their keys. Sets read from JSON or copied between printer types
 * go through AddPrintSet, which checks the lock digest, the key and the list size. Lookups compare
 * nozzle and thickness within tolerances and take negative values as wildcards. Several getters
 * sort the list first, because dropping near-duplicates needs ascending input. Callers receive
 * pointers into the list, which end with the set they point to.
 */
#include "Tools/PrintMaterial.h"

#include <cjson/cJSON.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <type_traits>

namespace
{
// Nozzles closer than this are one nozzle, thicknesses closer than the other
// one thickness: the values come from user input and float text.
constexpr double kNozzleTolerance = 0.01;
constexpr double kThickTolerance = 0.001;

// The float is widened before the comparison: 0.4f is about 0.400000006 as a double, so it would
// never equal 0.4 exactly but fits it here. A NaN fits nothing.
bool NozzleFits(float fValue, double dWanted)
{
    return std::fabs(double(fValue) - dWanted) < kNozzleTolerance;
}

bool ThickFits(float fValue, double dWanted)
{
    return std::fabs(double(fValue) - dWanted) < kThickTolerance;
}

// Printer type codes to family codes; every family maps to itself.
const std::map<int32_t, int32_t>& TypeToFamily()
{
    // Built on the first call and shared afterwards. Because a family code maps to itself,
    // resolving a code twice gives the same result as resolving it once.
    static const std::map<int32_t, int32_t> s_TypeToFamily = {
        {10001, 10102}, {10002, 10102}, {10003, 10112}, {10004, 10105}, {10005, 10112},
        {10006, 10102}, {10007, 10110}, {10008, 10110}, {10102, 10102}, {10103, 10112},
        {10104, 10112}, {10105, 10105}, {10107, 10110}, {10108, 10110}, {10109, 10110},
        {10110, 10110}, {10111, 10111}, {10112, 10112}, {10113, 10113}, {10114, 10114},
        {10115, 10115}, {10116, 10116}, {10117, 10117}, {10118, 10118},
    };
    return s_TypeToFamily;
}

// Keyed by family code, so a type code has to go through GetPrinterFamily before the lookup. The
// entry -1 is the default type that ResolvePrinterType and SelectPrintSet fall back to.
const std::map<int32_t, std::string>& FamilyNames()
{
    static const std::map<int32_t, std::string> s_FamilyNames = {
        {-1, "Default"},   {10102, "Zeno A"}, {10105, "Zeno F"}, {10110, "Zeno B"},
        {10111, "Zeno H"}, {10112, "Zeno D"}, {10113, "Zeno C"}, {10114, "Zeno G"},
        {10115, "Zeno J"}, {10116, "Zeno K"}, {10117, "Zeno L"}, {10118, "Zeno M"},
    };
    return s_FamilyNames;
}

// The position of a name is the quality number stored in print sets and files. Reordering or
// inserting names would change the meaning of stored numbers; new names belong at the end.
const std::vector<std::string>& QualityNames()
{
    static const std::vector<std::string> s_QualityNames = {
        "Normal", "Fine", "Fast", "Turbo", "Custom1", "Custom2", "Custom3",
    };
    return s_QualityNames;
}

// Printers whose head takes only its own nozzle and a short layer list.
bool IsFixedNozzleType(int32_t nType)
{
    return nType == 10104 || nType == 10112;
}

// Copies at most kMaterialTextMax bytes of the text into a 34-byte field,
// zero-filled behind it.
void CopyText(char (&field)[kMaterialTextMax + 2], const std::string& strText)
{
    // The field is two bytes longer than the longest copy, so at least two zero bytes always end
    // the text and it can be read as a C string. Longer text is cut without notice.
    std::memset(field, 0, sizeof(field));
    std::memcpy(field, strText.data(), std::min(strText.size(), kMaterialTextMax));
}

// JSON reading helpers. Members are found without regard to case. A number
// beyond the float range saturates instead of leaving it undefined.
float ToFloat(double dValue)
{
    // clamp would hand a NaN through unchanged, so it has to be caught before.
    if (std::isnan(dValue))
        return 0.0f;
    return static_cast<float>(std::clamp(dValue, -double(FLT_MAX), double(FLT_MAX)));
}

// A missing member or one of another type leaves nValue as it was, so the caller's default
// survives an incomplete file.
bool GetJsonInt(const cJSON* object, const char* szName, int32_t& nValue)
{
    const cJSON* item = cJSON_GetObjectItem(object, szName);
    if (!cJSON_IsNumber(item))
        return false;
    // cJSON saturates valueint at the int range.
    nValue = item->valueint;
    return true;
}

// Follows the same rule as GetJsonInt: fValue changes only when the member is a number.
bool GetJsonFloat(const cJSON* object, const char* szName, float& fValue)
{
    const cJSON* item = cJSON_GetObjectItem(object, szName);
    if (!cJSON_IsNumber(item))
        return false;
    fValue = ToFloat(item->valuedouble);
    return true;
}

// Reads at most nCount numbers of the named array into the buffer, no more
// than the array holds; elements not read (or not numbers) keep their value.
template <class T>
void GetJsonArray(const cJSON* object, const char* szName, T* pValues, int nCount)
{
    // An absent name yields null, which the array test below rejects, so the buffer then stays as
    // it was.
    const cJSON* array = cJSON_GetObjectItem(object, szName);
    if (!cJSON_IsArray(array))
        return;
    int nIndex = 0;
    // The index advances for skipped elements too, so positions are kept: [1, "x", 3] sets
    // elements 0 and 2 and leaves element 1 alone.
    for (const cJSON* element = array->child; element && nIndex < nCount;
         element = element->next, ++nIndex)
    {
        if (!cJSON_IsNumber(element))
            continue;
        if constexpr (std::is_same_v<T, float>)
            pValues[nIndex] = ToFloat(element->valuedouble);
        else
            pValues[nIndex] = element->valueint;
    }
}

// The members of a print set in the file's (numeric) key order.
struct PrintSetField
{
    // Exactly one of the four member pointers below is set in each row; it tells the reader and
    // the writer the type of the value.
    const char* szKey;
    int32_t PrintSet::*pInt;
    float PrintSet::*pFloat;
    int32_t (PrintSet::*pIntArray)[3];
    float (PrintSet::*pFloatArray)[3];
};

// This helper and the three after it fill one pointer and null the others, which keeps the rule of
// one pointer per row.
constexpr PrintSetField IntField(const char* szKey, int32_t PrintSet::*p)
{
    return {szKey, p, nullptr, nullptr, nullptr};
}
constexpr PrintSetField FloatField(const char* szKey, float PrintSet::*p)
{
    return {szKey, nullptr, p, nullptr, nullptr};
}
constexpr PrintSetField IntArrayField(const char* szKey, int32_t (PrintSet::*p)[3])
{
    return {szKey, nullptr, nullptr, p, nullptr};
}
constexpr PrintSetField FloatArrayField(const char* szKey, float (PrintSet::*p)[3])
{
    return {szKey, nullptr, nullptr, nullptr, p};
}

// Adding a member to the file format takes one row here, and the array size has to grow with it. A
// size larger than the number of rows would leave an empty row, whose null pointers would end up
// in the final else branch of the reader and the writer.
constexpr std::array<PrintSetField, 28> kPrintSetFields = {
    IntField("p1", &PrintSet::nPrinterType),
    FloatField("p2", &PrintSet::fNozzleDia),
    FloatField("p3", &PrintSet::fLayerThick),
    IntField("p4", &PrintSet::nQuality),
    FloatField("p5", &PrintSet::fFeed),
    IntField("p6", &PrintSet::nNozzleTemp),
    IntField("p7", &PrintSet::nRaftTemp),
    IntField("p8", &PrintSet::nPlatformTemp),
    IntField("p9", &PrintSet::nWithdraw),
    IntField("p10", &PrintSet::nPeelRatio),
    FloatArrayField("p11", &PrintSet::fLineWidth),
    FloatArrayField("p12", &PrintSet::fSpeed),
    FloatArrayField("p13", &PrintSet::fExtrude),
    IntArrayField("p14", &PrintSet::nTempBias),
    FloatArrayField("p15", &PrintSet::fAcc),
    FloatField("p16", &PrintSet::fOverlap),
    FloatField("p17", &PrintSet::fJumpSpeed),
    FloatField("p18", &PrintSet::fCornerRadius),
    FloatField("p19", &PrintSet::fCornerAngle),
    FloatField("p20", &PrintSet::fBottomWidth),
    FloatField("p21", &PrintSet::fBottomFeed),
    FloatField("p22", &PrintSet::fJointSize),
    FloatField("p23", &PrintSet::fRaftThick),
    FloatField("p24", &PrintSet::fRaftWidth),
    FloatField("p25", &PrintSet::fRaftArea),
    IntField("p26", &PrintSet::nOffsetTimes),
    FloatField("p27", &PrintSet::fTolerance),
    FloatField("p28", &PrintSet::fRaftSpeed),
};

// Members the object lacks keep the value the set came with. The last branch takes float arrays
// without a test, as one of the four pointers must be set.
void ReadPrintSet(const cJSON* object, PrintSet& set)
{
    for (const PrintSetField& field : kPrintSetFields)
    {
        if (field.pInt)
            GetJsonInt(object, field.szKey, set.*field.pInt);
        else if (field.pFloat)
            GetJsonFloat(object, field.szKey, set.*field.pFloat);
        else if (field.pIntArray)
            GetJsonArray(object, field.szKey, set.*field.pIntArray, 3);
        else
            GetJsonArray(object, field.szKey, set.*field.pFloatArray, 3);
    }
}

using JsonPtr = std::unique_ptr<cJSON, decltype(&cJSON_Delete)>;

// Adds a number array; false when cJSON ran out of memory.
template <class T>
bool AddJsonArray(cJSON* object, const char* szKey, const T (&values)[3])
{
    // The new array already belongs to object, so a failure further down needs no cleanup here.
    cJSON* array = cJSON_AddArrayToObject(object, szKey);
    if (!array)
        return false;
    for (T value : values)
    {
        if (!cJSON_AddItemToArray(array, cJSON_CreateNumber(double(value))))
            return false;
    }
    return true;
}

bool AddJsonNumber(cJSON* object, const char* szKey, double dValue)
{
    return cJSON_AddNumberToObject(object, szKey, dValue) != nullptr;
}

// The new object joins the group before it is filled. From then on the tree owns it, and a failure
// halfway is cleaned up when the caller deletes the root.
bool AddPrintSetJson(cJSON* group, const PrintSet& set)
{
    cJSON* object = cJSON_CreateObject();
    if (!cJSON_AddItemToArray(group, object))
    {
        // An object that could not be attached has no owner yet and must be freed here.
        // cJSON_Delete accepts null, which covers a failed creation.
        cJSON_Delete(object);
        return false;
    }
    for (const PrintSetField& field : kPrintSetFields)
    {
        bool bAdded = false;
        if (field.pInt)
            bAdded = AddJsonNumber(object, field.szKey, double(set.*field.pInt));
        else if (field.pFloat)
            bAdded = AddJsonNumber(object, field.szKey, double(set.*field.pFloat));
        else if (field.pIntArray)
            bAdded = AddJsonArray(object, field.szKey, set.*field.pIntArray);
        else
            bAdded = AddJsonArray(object, field.szKey, set.*field.pFloatArray);
        if (!bAdded)
            return false;
    }
    return true;
}

// A print set fits the key given with wildcards, each on its own.
bool FitsEachWildcard(const PrintSet& set, int32_t nType, float fNozzle, float fThick,
                      int32_t nQuality)
{
    // The type is always compared, so -1 means the default type and not any type. With nozzle -1
    // and thickness 0.2 the thickness still counts, whereas FitsCascade would accept every set of
    // the type.
    return set.nPrinterType == nType && (fNozzle < 0 || NozzleFits(set.fNozzleDia, fNozzle)) &&
           (fThick < 0 || ThickFits(set.fLayerThick, fThick)) &&
           (nQuality < 0 || set.nQuality == nQuality);
}

// A print set fits the key where a negative value ends the comparison.
bool FitsCascade(const PrintSet& set, int32_t nType, float fNozzle, float fThick, int32_t nQuality)
{
    // The order of the tests is the order of the selection levels: type, nozzle, thickness,
    // quality. Values after the first negative one are ignored.
    if (set.nPrinterType != nType)
        return false;
    if (fNozzle < 0)
        return true;
    if (!NozzleFits(set.fNozzleDia, fNozzle))
        return false;
    if (fThick < 0)
        return true;
    if (!ThickFits(set.fLayerThick, fThick))
        return false;
    return nQuality < 0 || set.nQuality == nQuality;
}

bool IsCandidate(const std::vector<double>& candidates, float fValue, double dTolerance)
{
    return std::any_of(candidates.begin(), candidates.end(),
                       [&](double dCandidate)
                       { return std::fabs(double(fValue) - dCandidate) < dTolerance; });
}

// A print set may exist for a candidate nozzle of its type and a candidate
// thickness of that nozzle, at a quality that is an index (a negative one
// would be a wildcard for every lookup).
bool IsAllowedKey(const PrintSet& set)
{
    // The thickness list depends on the nozzle. For type 10110, nozzle 0.4 with thickness 0.2 is
    // allowed, but 0.4 with 0.4 is not, since the list for that nozzle ends at 0.35.
    return set.nQuality >= 0 &&
           IsCandidate(GetCandidateNozzles(set.nPrinterType), set.fNozzleDia, kNozzleTolerance) &&
           IsCandidate(GetCandidateLayerThicks(set.nPrinterType, set.fNozzleDia), set.fLayerThick,
                       kThickTolerance);
}

// Appends the value of every set that fits, in list order, except one that
// is not more than dTolerance above the last value appended: on a sorted list
// that leaves the distinct values in ascending order.
template <class Fits>
void AppendDistinct(const std::list<PrintSet>& sets, Fits fits, float PrintSet::*pValue,
                    double dTolerance, std::vector<float>& values)
{
    // Values already in the vector are neither cleared nor compared; only values appended by this
    // call count as the last one.
    bool bAny = false;
    float fLast = 0.0f;
    for (const PrintSet& set : sets)
    {
        if (!fits(set))
            continue;
        const float fValue = set.*pValue;
        // The comparison is with the last value appended, not the last one seen. With a tolerance
        // of 0.001, the values 0.2, 0.2005 and 0.2012 give 0.2 and 0.2012.
        if (bAny && !(double(fValue) > double(fLast) + dTolerance))
            continue;
        values.push_back(fValue);
        fLast = fValue;
        bAny = true;
    }
}

// The manufacturers whose materials this program makes IDs for, with the lock
// digest their materials carry. Empty: a digest compiled into the program
// would unlock every material of that maker for anyone who reads it.
struct KnownManufacturer
{
    const char* szName;    // upper case
    const char* szDigest;  // 32 hexadecimal characters
};
constexpr std::array<KnownManufacturer, 0> kKnownManufacturers{};
// Fills the whole manufacturer byte. Listed makers are numbered from 1, so the table must stay
// below 255 entries to keep this code distinct.
constexpr int32_t kOtherManufacturer = 255;

// The cast to unsigned char is needed because toupper is undefined for negative values, which
// bytes above 127 can have where char is signed.
std::string UpperCase(std::string strText)
{
    for (char& c : strText)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return strText;
}

// The material-type byte of an ID, by the family the name starts with; 0 for
// a name of no known family. PLA and ABS keep the codes of the vendor IDs.
int32_t MaterialTypeCode(const std::string& strName)
{
    // The first matching row wins. If a new prefix begins with the letters of another row, the
    // longer one has to come first.
    static const std::array<std::pair<const char*, int32_t>, 7> s_Types = {{
        {"PLA", 1},
        {"ABS", 2},
        {"PETG", 3},
        {"TPU", 4},
        {"NYLON", 5},
        {"PA", 5},
        {"PC", 6},
    }};
    const std::string strUpper = UpperCase(strName);
    for (const auto& [szPrefix, nCode] : s_Types)
    {
        // rfind with position 0 tests only the start of the name: "pa12" becomes "PA12" and gives
        // 5, while "My PLA" gives 0.
        if (strUpper.rfind(szPrefix, 0) == 0)
            return nCode;
    }
    return 0;
}
}  // namespace

// Sorts by type, nozzle, thickness and quality. Nozzles or thicknesses within tolerance count as
// equal, so the next key decides: nozzles 0.4 and 0.405 are ordered by their thickness.
bool ComparePrintSets(const PrintSet& a, const PrintSet& b)
{
    if (a.nPrinterType != b.nPrinterType)
        return a.nPrinterType < b.nPrinterType;
    if (!NozzleFits(a.fNozzleDia, b.fNozzleDia))
        return a.fNozzleDia < b.fNozzleDia;
    if (!ThickFits(a.fLayerThick, b.fLayerThick))
        return a.fLayerThick < b.fLayerThick;
    return a.nQuality < b.nQuality;
}

// A cursor at the end means that no walk is under way. m_PrintSets has to be declared before
// m_itCursor, because its end is taken here.
CPrintMaterial::CPrintMaterial() : m_itCursor(m_PrintSets.end()) {}

// Leaves the copying to the assignment operator, so a new member has to be added in one place
// only.
CPrintMaterial::CPrintMaterial(const CPrintMaterial& other)
{
    *this = other;
}

// Copies member by member because the cursor must not be copied. A member left out of this list
// would be lost whenever a material is copied.
CPrintMaterial& CPrintMaterial::operator=(const CPrintMaterial& other)
{
    if (this == &other)
        return *this;
    m_nMatID = other.m_nMatID;
    m_nPrintTemp = other.m_nPrintTemp;
    m_nSecondTemp = other.m_nSecondTemp;
    m_nPlatformTemp = other.m_nPlatformTemp;
    m_nPlatformTemp2 = other.m_nPlatformTemp2;
    std::copy(std::begin(other.m_fShrink), std::end(other.m_fShrink), m_fShrink);
    m_fDensity = other.m_fDensity;
    m_fDiameter = other.m_fDiameter;
    m_fFeedFactor = other.m_fFeedFactor;
    m_nReserved = other.m_nReserved;
    std::copy(std::begin(other.m_fReserved), std::end(other.m_fReserved), m_fReserved);
    m_bMarked = other.m_bMarked;
    m_nStamp = other.m_nStamp;
    m_nFallback = other.m_nFallback;
    std::memcpy(m_szName, other.m_szName, sizeof(m_szName));
    std::memcpy(m_szManu, other.m_szManu, sizeof(m_szManu));
    m_strLockDigest = other.m_strLockDigest;
    // The copy has print sets of its own, so pointers into the other material do not refer to this
    // one. Pointers taken from this material before the assignment must be dropped.
    m_PrintSets = other.m_PrintSets;
    // The other material's cursor points into the other list and would be meaningless here, so a
    // copy starts without a walk.
    m_itCursor = m_PrintSets.end();
    return *this;
}

CPrintMaterial::~CPrintMaterial() = default;

// Each text is cut to kMaterialTextMax bytes by CopyText, so what is stored can be shorter than
// what was passed.
void CPrintMaterial::SetNameAndManu(const std::string& strName, const std::string& strManu)
{
    CopyText(m_szName, strName);
    CopyText(m_szManu, strManu);
}

// Digests longer than kLockDigestMax are cut; shorter ones are stored whole.
void CPrintMaterial::SetLockDigest(const std::string& strDigest)
{
    m_strLockDigest = strDigest.substr(0, kLockDigestMax);
}

// Recomputes the values that follow from others and overwrites whatever was set in them.
// WriteMaterialJson calls it, so edits of these values do not outlast a save.
int CPrintMaterial::UpdateDerivedValues()
{
    m_nReserved = 100;
    m_nPlatformTemp2 = m_nPlatformTemp;
    m_nSecondTemp = m_nPrintTemp;
    // A diameter of 0 would store infinity, which JSON cannot hold: the file
    // would lose the value. Such a material keeps its old factor.
    const double dFeedFactor = 28.9 / (double(m_fDiameter) * double(m_fDiameter));
    // A diameter of 1.7 gives 28.9 / 2.89 = 10. The second test also keeps a finite quotient too
    // large for a float from being stored.
    if (std::isfinite(dFeedFactor) && std::fabs(dFeedFactor) <= FLT_MAX)
        m_fFeedFactor = static_cast<float>(dFeedFactor);
    for (PrintSet& set : m_PrintSets)
    {
        // Rounds to two decimals by adding half a step and cutting: 0.2 becomes 20.5, then 20,
        // then 0.2. This has to come first, since the feed below uses the rounded thickness.
        set.fLayerThick = ToFloat(std::trunc((double(set.fLayerThick) + 0.005) * 100.0) / 100.0);
        set.fJumpSpeed = 150.0f;
        // Thickness 0.2, feed factor 10 and first line width 0.4 give a feed of 0.8. The factor
        // must already be up to date, so it is computed before the loop.
        set.fFeed =
            ToFloat(double(set.fLayerThick) * double(m_fFeedFactor) * double(set.fLineWidth[0]));
        // For a 0.4 nozzle the thickness is 0.25, the width 0.63 and the area 0.25 * 0.63 * 7 =
        // 1.1025. The area needs the two lines before it.
        set.fRaftThick = ToFloat(double(set.fNozzleDia) * 0.5 + 0.05);
        set.fRaftWidth = ToFloat(double(set.fNozzleDia) * 1.2 + 0.15);
        set.fRaftArea = ToFloat(double(set.fRaftThick) * double(set.fRaftWidth) * 7.0);
        // The negated comparison also catches NaN, which a plain "less than" test would let
        // through.
        for (float& fAcc : set.fAcc)
        {
            // The printer's planner needs at least this acceleration.
            if (!(fAcc > 1000.0f))
                fAcc = 1000.0f;
        }
    }
    return 1;
}

// Returns 0 when the text is complete and -1 when cJSON failed; strText is empty in that case. The
// call is not free of side effects, as it refreshes the derived values of this material first.
int CPrintMaterial::WriteMaterialJson(std::string& strText)
{
    UpdateDerivedValues();
    strText.clear();
    JsonPtr root(cJSON_CreateObject(), &cJSON_Delete);
    if (!root)
        return -1;
    cJSON* object = root.get();
    // The chain stops at the first failed addition. m_bMarked and m_nFallback are not written, so
    // they do not survive a trip through a file.
    bool bOk =
        cJSON_AddStringToObject(object, "m1", m_strLockDigest.c_str()) &&
        AddJsonNumber(object, "m2", m_nStamp) && AddJsonNumber(object, "b1", m_nMatID) &&
        cJSON_AddStringToObject(object, "b2", m_szName) &&
        cJSON_AddStringToObject(object, "b3", m_szManu) &&
        AddJsonNumber(object, "b4", m_nPrintTemp) && AddJsonNumber(object, "b5", m_nPlatformTemp) &&
        AddJsonNumber(object, "b6", m_nPlatformTemp2) && AddJsonNumber(object, "b7", m_fDiameter) &&
        AddJsonNumber(object, "b8", m_fDensity) && AddJsonArray(object, "b9", m_fShrink) &&
        AddJsonNumber(object, "b10", m_fFeedFactor) && AddJsonNumber(object, "b11", m_nReserved) &&
        AddJsonNumber(object, "b12", m_fReserved[0]) &&
        AddJsonNumber(object, "b13", m_fReserved[1]) &&
        AddJsonNumber(object, "b14", m_fReserved[2]);
    // The array belongs to the root as soon as it is added, so the early returns below free
    // everything through JsonPtr.
    cJSON* group = bOk ? cJSON_AddArrayToObject(object, "group") : nullptr;
    bOk = bOk && group;
    for (auto it = m_PrintSets.begin(); bOk && it != m_PrintSets.end(); ++it)
        bOk = AddPrintSetJson(group, *it);
    if (!bOk)
        return -1;
    // Unformatted output has no line breaks, and those inside strings are escaped. The text
    // therefore stays on one line, which the one-material-per-line file depends on.
    char* szText = cJSON_PrintUnformatted(object);
    if (!szText)
        return -1;
    strText = szText;
    // The text was allocated by cJSON and has to go back through its own free function, which can
    // differ from the program's.
    cJSON_free(szText);
    return 0;
}

// Returns 1 only when name and manufacturer are strings, "group" is an array and each of its
// elements is an object. On 0, members read so far stay changed. Existing print sets are not
// cleared, so start from a fresh material.
int CPrintMaterial::ReadMaterialJson(const std::string& strText)
{
    const JsonPtr root(cJSON_ParseWithLength(strText.data(), strText.size()), &cJSON_Delete);
    if (!root)
        return 0;
    const cJSON* object = root.get();
    int nResult = 0;

    const cJSON* digest = cJSON_GetObjectItem(object, "m1");
    if (cJSON_IsString(digest))
        SetLockDigest(digest->valuestring);
    GetJsonInt(object, "m2", m_nStamp);
    GetJsonInt(object, "b1", m_nMatID);
    const cJSON* name = cJSON_GetObjectItem(object, "b2");
    const cJSON* manu = cJSON_GetObjectItem(object, "b3");
    // Name and manufacturer are taken together or not at all; a line with only one of them does
    // not count as a material.
    if (cJSON_IsString(name) && cJSON_IsString(manu))
    {
        SetNameAndManu(name->valuestring, manu->valuestring);
        nResult = 1;
    }
    GetJsonInt(object, "b4", m_nPrintTemp);
    GetJsonInt(object, "b5", m_nPlatformTemp);
    GetJsonInt(object, "b6", m_nPlatformTemp2);
    GetJsonInt(object, "b11", m_nReserved);
    GetJsonFloat(object, "b7", m_fDiameter);
    GetJsonFloat(object, "b8", m_fDensity);
    GetJsonFloat(object, "b10", m_fFeedFactor);
    GetJsonFloat(object, "b12", m_fReserved[0]);
    GetJsonFloat(object, "b13", m_fReserved[1]);
    GetJsonFloat(object, "b14", m_fReserved[2]);
    GetJsonArray(object, "b9", m_fShrink, 3);

    const cJSON* group = cJSON_GetObjectItem(object, "group");
    // Without a print-set array the result is 0 even if the name was read; an empty array is
    // accepted.
    if (!cJSON_IsArray(group))
        return 0;
    for (const cJSON* element = group->child; element; element = element->next)
    {
        if (!cJSON_IsObject(element))
        {
            // Marks the whole material as failed, yet the remaining elements are still read.
            nResult = 0;
            continue;
        }
        // A new set for each element keeps values of the previous one from filling in for missing
        // members.
        PrintSet set;
        ReadPrintSet(element, set);
        // A set whose key is not allowed is dropped; one whose key is
        // present replaces the earlier one.
        AddPrintSet(set, m_strLockDigest.c_str());
    }
    // Print sets that AddPrintSet refused do not lower the result, so a material can be accepted
    // with fewer sets than its file lists.
    return nResult;
}

// Stores the new ID and returns it. It does not compare the ID with those of other materials, so
// the caller has to look for duplicates.
int32_t CPrintMaterial::MakeMaterialID(std::mt19937& rng)
{
    // A top byte of at most 100 keeps the sign bit clear, so the ID stays positive after the shift
    // by 24.
    std::uniform_int_distribution<int32_t> topByte(1, 100);
    std::uniform_int_distribution<int32_t> lowByte(0, 255);
    int32_t nTop = topByte(rng);
    const int32_t nLow = lowByte(rng);
    int32_t nManufacturer = kOtherManufacturer;
    const std::string strManu = UpperCase(m_szManu);
    int32_t nPosition = 0;
    for (const KnownManufacturer& known : kKnownManufacturers)
    {
        ++nPosition;
        if (strManu == known.szName)
        {
            // A listed maker's materials carry its name and lock.
            nManufacturer = nPosition;
            nTop = 0;
            CopyText(m_szManu, known.szName);
            SetLockDigest(known.szDigest);
            break;
        }
    }
    // One byte each, from the top: random number, manufacturer, material type, random number. Top
    // 5, manufacturer 255, a name starting with PLA and low 7 give 0x05FF0107, which is 100598023.
    m_nMatID = (nTop << 24) | (nManufacturer << 16) | (MaterialTypeCode(m_szName) << 8) | nLow;
    return m_nMatID;
}

const PrintSet* CPrintMaterial::FindPrintSet(int32_t nType, float fNozzle, float fThick,
                                             int32_t nQuality) const
{
    // The first fit in list order wins, so a key with wildcards can give another set after the
    // list was sorted.
    for (const PrintSet& set : m_PrintSets)
    {
        if (FitsCascade(set, nType, fNozzle, fThick, nQuality))
            return &set;
    }
    return nullptr;
}

PrintSet* CPrintMaterial::FindPrintSet(int32_t nType, float fNozzle, float fThick, int32_t nQuality)
{
    // Casting const away is sound because this overload runs only on a non-const material.
    return const_cast<PrintSet*>(
        static_cast<const CPrintMaterial*>(this)->FindPrintSet(nType, fNozzle, fThick, nQuality));
}

std::vector<PrintSet*> CPrintMaterial::GetPrintSets(int32_t nType, float fNozzle, float fThick,
                                                    int32_t nQuality)
{
    // The pointers stay valid while sets are sorted or appended, because list nodes do not move.
    // Removing a set or assigning the material ends them.
    std::vector<PrintSet*> sets;
    for (PrintSet& set : m_PrintSets)
    {
        if (FitsCascade(set, nType, fNozzle, fThick, nQuality))
            sets.push_back(&set);
    }
    return sets;
}

int CPrintMaterial::CountPrintSets(int32_t nType, float fNozzle, float fThick,
                                   int32_t nQuality) const
{
    // Wildcards count one by one here, as in RemovePrintSets, so this tells how many sets that
    // call would remove. GetPrintSets can return more for the same key.
    return static_cast<int>(
        std::count_if(m_PrintSets.begin(), m_PrintSets.end(),
                      [&](const PrintSet& set)
                      { return FitsEachWildcard(set, nType, fNozzle, fThick, nQuality); }));
}

// An unlocked material accepts any digest, null included. A locked one needs an exact match, in
// which upper and lower case differ.
bool CPrintMaterial::RefusesDigest(const char* szDigest) const
{
    return IsLocked() && (!szDigest || m_strLockDigest != szDigest);
}

int CPrintMaterial::RemovePrintSets(int32_t nType, float fNozzle, float fThick, int32_t nQuality,
                                    const char* szDigest)
{
    // A refusal gives 0, the same result as when nothing fits the key.
    if (RefusesDigest(szDigest))
        return 0;
    int nRemoved = 0;
    for (auto it = m_PrintSets.begin(); it != m_PrintSets.end();)
    {
        if (!FitsEachWildcard(*it, nType, fNozzle, fThick, nQuality))
        {
            ++it;
            continue;
        }
        // The cursor must leave the set before it is erased, or it would dangle. NextPrintSet then
        // returns null, so the walk ends early.
        if (it == m_itCursor)
            m_itCursor = m_PrintSets.end();
        it = m_PrintSets.erase(it);
        ++nRemoved;
    }
    return nRemoved;
}

int CPrintMaterial::AddPrintSet(const PrintSet& set, const char* szDigest)
{
    if (RefusesDigest(szDigest))
        return kPrintSetLocked;
    // The key is checked before the lookup: a set with a negative nozzle or
    // quality would match (and overwrite) an unrelated set of its type.
    if (!IsAllowedKey(set))
        return kPrintSetNotAllowed;
    // The key check has ruled out negative values, so the cascade compares all four parts.
    // Replacing assigns in place: the set keeps its position, and pointers to it now show the new
    // values.
    if (PrintSet* pFound =
            FindPrintSet(set.nPrinterType, set.fNozzleDia, set.fLayerThick, set.nQuality))
    {
        *pFound = set;
        return kPrintSetReplaced;
    }
    // Checked only after the lookup, so a full list still accepts replacements.
    if (m_PrintSets.size() >= kMaxPrintSets)
        return kPrintSetListFull;
    m_PrintSets.push_back(set);
    return kPrintSetAppended;
}

int CPrintMaterial::CopyPrintSets(int32_t nFromType, int32_t nToType, float fNozzle,
                                  const char* szDigest)
{
    if (RefusesDigest(szDigest))
        return -1;
    // Collected first: the copies go to the end of the list being walked.
    std::vector<PrintSet> copies;
    for (const PrintSet& set : m_PrintSets)
    {
        if (set.nPrinterType == nFromType && NozzleFits(set.fNozzleDia, fNozzle))
        {
            copies.push_back(set);
            copies.back().nPrinterType = nToType;
        }
    }
    for (const PrintSet& copy : copies)
        AddPrintSet(copy, m_strLockDigest.c_str());
    // Counts the sets found for copying. AddPrintSet may have refused some of them, for instance
    // when the target type does not offer the nozzle.
    return static_cast<int>(copies.size());
}

bool CPrintMaterial::HasPrinterType(int32_t nType) const
{
    return std::any_of(m_PrintSets.begin(), m_PrintSets.end(),
                       [nType](const PrintSet& set) { return set.nPrinterType == nType; });
}

// Type 10001 gives its family 10102. If m_nFallback is set and the material has no set for 10102,
// the result is -1, the default type; without the flag it stays 10102.
int32_t CPrintMaterial::ResolvePrinterType(int32_t nType) const
{
    const int32_t nFamily = GetPrinterFamily(nType);
    if (m_nFallback && !HasPrinterType(nFamily))
        return -1;
    return nFamily;
}

PrintSet* CPrintMaterial::SelectPrintSet(int32_t nType, float fNozzle, float fThick,
                                         int32_t nQuality)
{
    // The wanted quality goes before the printer type: both types are tried with it before quality
    // 0 is tried on either. Null means that all four lookups failed.
    const int32_t nResolved = ResolvePrinterType(nType);
    if (PrintSet* pSet = FindPrintSet(nResolved, fNozzle, fThick, nQuality))
        return pSet;
    if (PrintSet* pSet = FindPrintSet(-1, fNozzle, fThick, nQuality))
        return pSet;
    if (PrintSet* pSet = FindPrintSet(nResolved, fNozzle, fThick, 0))
        return pSet;
    return FindPrintSet(-1, fNozzle, fThick, 0);
}

void CPrintMaterial::SortPrintSets()
{
    // std::list::sort is stable and relinks nodes, so set pointers survive.
    m_PrintSets.sort(ComparePrintSets);
}

// Appends to nozzles without clearing it. The returned type is the one the values belong to, which
// can differ from nType after the family and fallback rules.
int32_t CPrintMaterial::GetNozzles(int32_t nType, std::vector<float>& nozzles)
{
    SortPrintSets();
    const int32_t nResolved = ResolvePrinterType(nType);
    AppendDistinct(
        m_PrintSets, [nResolved](const PrintSet& set) { return set.nPrinterType == nResolved; },
        &PrintSet::fNozzleDia, kNozzleTolerance, nozzles);
    return nResolved;
}

// Works like GetNozzles one level deeper. Among the sets of one type and nozzle the sort leaves
// thicknesses ascending, as AppendDistinct requires.
int32_t CPrintMaterial::GetLayerThicks(int32_t nType, float fNozzle, std::vector<float>& thicks)
{
    SortPrintSets();
    const int32_t nResolved = ResolvePrinterType(nType);
    AppendDistinct(
        m_PrintSets,
        [nResolved, fNozzle](const PrintSet& set)
        { return set.nPrinterType == nResolved && NozzleFits(set.fNozzleDia, fNozzle); },
        &PrintSet::fLayerThick, kThickTolerance, thicks);
    return nResolved;
}

// Adds to qualities without clearing it; the set itself drops repeated values.
void CPrintMaterial::GetQualities(int32_t nType, float fNozzle, float fThick,
                                  std::set<int32_t>& qualities)
{
    SortPrintSets();
    const int32_t nResolved = ResolvePrinterType(nType);
    for (const PrintSet& set : m_PrintSets)
    {
        // The thickness, too, is taken within 0.01 mm here.
        if (set.nPrinterType == nResolved && NozzleFits(set.fNozzleDia, fNozzle) &&
            NozzleFits(set.fLayerThick, fThick))
            qualities.insert(set.nQuality);
    }
}

// Reports the types as stored, without mapping them to families, and replaces the earlier content
// of types.
void CPrintMaterial::GetPrinterTypes(std::set<int32_t>& types) const
{
    types.clear();
    for (const PrintSet& set : m_PrintSets)
        types.insert(set.nPrinterType);
}

// Starts the walk that NextPrintSet continues. The material has a single cursor, so two walks over
// it cannot run at once. Getters that sort the list change what comes next in a running walk.
PrintSet* CPrintMaterial::FirstPrintSet()
{
    m_itCursor = m_PrintSets.begin();
    return m_itCursor == m_PrintSets.end() ? nullptr : &*m_itCursor;
}

PrintSet* CPrintMaterial::NextPrintSet()
{
    // Stepping past the end of a list is undefined, so a finished or never started walk keeps
    // returning null.
    if (m_itCursor == m_PrintSets.end())
        return nullptr;
    ++m_itCursor;
    return m_itCursor == m_PrintSets.end() ? nullptr : &*m_itCursor;
}

// AddPrintSet accepts only nozzles from this list, within tolerance; removing a value makes sets
// with it drop out the next time they are read from a file.
std::vector<double> GetCandidateNozzles(int32_t nType)
{
    if (IsFixedNozzleType(nType))
        return {0.4};
    return {0.2, 0.3, 0.4, 0.5, 0.6, 0.8, 1.0, 1.2, 1.5, 2.0};
}

std::vector<double> GetCandidateLayerThicks(int32_t nType, double dNozzle)
{
    if (IsFixedNozzleType(nType))
        return {0.15, 0.2, 0.25, 0.3, 0.35};
    // The limits lie 0.01 above the candidate nozzles, so a nozzle that is slightly off as a float
    // still gets its own list: 0.4f falls below 0.41 and not into the next group.
    if (dNozzle < 0.21)
        return {0.05, 0.07, 0.1, 0.15};
    if (dNozzle < 0.31)
        return {0.07, 0.1, 0.15, 0.2};
    if (dNozzle < 0.41)
        return {0.1, 0.15, 0.2, 0.25, 0.3, 0.35};
    if (dNozzle < 0.51)
        return {0.2, 0.25, 0.3, 0.35, 0.4, 0.45};
    if (dNozzle < 0.61)
        return {0.3, 0.35, 0.4, 0.45, 0.5};
    if (dNozzle < 0.81)
        return {0.35, 0.4, 0.45, 0.5, 0.6, 0.7};
    // Nozzles from 1.0 up share this list.
    return {0.4, 0.5, 0.6, 0.7, 0.8, 1.0, 1.2, 1.5};
}

// A code the table does not know, -1 included, is returned unchanged and so counts as its own
// family.
int32_t GetPrinterFamily(int32_t nType)
{
    const auto& table = TypeToFamily();
    const auto it = table.find(nType);
    return it == table.end() ? nType : it->second;
}

// The name is looked up by family, so all types of a family share one. Type -1 passes through
// unchanged and gives "Default".
std::string GetPrinterName(int32_t nType)
{
    const auto& names = FamilyNames();
    const auto it = names.find(GetPrinterFamily(nType));
    return it == names.end() ? "Unknow printer" : it->second;
}

std::string GetQualityName(int32_t nIndex)
{
    const auto& names = QualityNames();
    // The sign is tested first, because a negative number cast to size_t would turn into a huge
    // one.
    if (nIndex < 0 || static_cast<size_t>(nIndex) >= names.size())
        return "Unknow Quality";
    return names[static_cast<size_t>(nIndex)];
}

// The name must match exactly, including case. The -1 for an unknown name acts as a wildcard in
// print-set lookups, so test for it before passing it on.
int32_t GetQualityIndex(const std::string& strName)
{
    const auto& names = QualityNames();
    const auto it = std::find(names.begin(), names.end(), strName);
    return it == names.end() ? -1 : static_cast<int32_t>(it - names.begin());
}

// The order is that of the map, ascending by code, so the default type -1 comes first.
std::vector<int32_t> GetPrinterFamilies()
{
    std::vector<int32_t> families;
    for (const auto& entry : FamilyNames())
        families.push_back(entry.first);
    return families;
}

// Sized from the name list, so a new quality name shows up here by itself; seven names give 0 to
// 6.
std::vector<int32_t> GetQualityIndices()
{
    std::vector<int32_t> indices(QualityNames().size());
    for (size_t i = 0; i < indices.size(); ++i)
        indices[i] = static_cast<int32_t>(i);
    return indices;
}
