/*
 * Converts the records of a print task file between memory and disk: the task header, the print
 * parameters, and layers with their paths and points. Reader and writer of a fixed record share
 * one visitor, and scrambled values are undone with factors recomputed from the stored path and
 * point counts. The task header and parameter writers check nothing themselves, so their check
 * functions have to pass first; a layer checks itself before its first byte goes out. Reading a
 * layer needs its file, position and version set beforehand, and applies the pending placement.
 * The largest extrusion range written is kept process-wide in an atomic.
 */
#include "PathPlan/TaskFile.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>

#include "PathPlan/TaskFileIO.h"
#include "foundation/assertreport.h"

namespace
{
// The scramble functions of the format. They are fixed for good: every task
// file this system has written is read with them. F1 and F2 lie in [-1, 1];
// the addend keeps each factor in [1.5, 3.5], far from zero.
constexpr double kScrambleF1Frequency = 0.37;
constexpr double kScrambleF1Phase = 0.61;
constexpr double kScrambleF2Frequency = 0.53;
constexpr double kScrambleF2Phase = 1.17;
constexpr double kScrambleAddend = 2.5;

// The count is used as an angle in radians. For n = 1 this is sin(0.98), about 0.8305, which with
// the addend makes a factor of about 3.3305.
double ScrambleF1(int n)
{
    return std::sin(n * kScrambleF1Frequency + kScrambleF1Phase);
}

// For n = 1 this is cos(1.70), about -0.129, which makes a factor of about 2.371. Being a
// different wave from F1, it gives a count a second factor.
double ScrambleF2(int n)
{
    return std::cos(n * kScrambleF2Frequency + kScrambleF2Phase);
}

// The reciprocal is taken from the factor after rounding to float, not from the double, because
// the rounded value is what the writer multiplies by. The reader's product then undoes the
// multiplication up to float rounding.
ScrambleFactor MakeFactor(double dFactor)
{
    const float fFactor = float(dFactor);
    return {fFactor, float(1.0 / double(fFactor))};
}

// Points decoded or encoded per block; a block of packed or raw points fits
// one Take of the reader.
constexpr size_t kPointBlock = 4096;
// Raw records are the larger of the two point formats, so testing them covers packed ones as well.
// Raising kPointBlock beyond this bound would make Take calls larger than the reader's limit.
static_assert(kPointBlock * kRawPointSize <= TaskFileReader::kMaxTake);

// Starts at zero, so a path whose points share one extrusion value is not reported. It is atomic
// because different threads may update it while they write.
std::atomic<float> s_fLargestExtrusionRange{0.0f};

// Visitors over the fixed fields of a record, in file order, so that the
// reader and the writer of a record cannot disagree about it.
template <typename Record, typename Visit>
void VisitMaterialRecord(Record& m, Visit&& visit)
{
    // The order of the visits is the order of the bytes in the file. Moving, adding or removing
    // one changes the record size and makes existing files unreadable, even though reader and
    // writer still agree with each other.
    visit(m.szName);
    visit(m.nMaterialID);
    visit(m.nMaterialTemp);
    visit(m.nPlatformTemp);
    visit(m.nValue36);
    visit(m.fShrinkX);
    visit(m.fShrinkY);
    visit(m.fShrinkZ);
    visit(m.fValue52);
    visit(m.fDensity);
}

template <typename Record, typename Visit>
void VisitNozzleOffset(Record& n, Visit&& visit)
{
    // The reserved words are carried through as they are, so a record that is read and written
    // again keeps them.
    visit(n.fX);
    visit(n.fY);
    visit(n.fZ);
    for (auto& nReserved : n.nReserved)
        visit(nReserved);
}

// The header fields between the two names and the lists.
template <typename Info, typename Visit>
void VisitTaskInfoFields(Info& t, Visit&& visit)
{
    // Seventeen fields of four bytes: six integers, five floats and three pairs of sizes, which is
    // 24 + 20 + 24 = 68 bytes. ReadTaskInfoRecord asserts this number at compile time.
    visit(t.nReserved1);
    visit(t.nReserved2);
    visit(t.nReserved3);
    visit(t.nMarker);
    visit(t.nTaskFlags);
    visit(t.nLayerCount);
    visit(t.fLayerThickness);
    visit(t.fProfileWidth);
    visit(t.fExtraValue);
    visit(t.fPrintTime);
    visit(t.fNozzleDiameter);
    // The sizes go axis by axis, two values for x, then two for y, then two for z.
    for (auto* pRange : {&t.dSizeX, &t.dSizeY, &t.dSizeZ})
    {
        visit((*pRange)[0]);
        visit((*pRange)[1]);
    }
}

template <typename Params, typename Visit>
void VisitPrintParams(Params& p, Visit&& visit)
{
    // The 22 floats of this list fill bytes 0 to 87, so the two reserved words that follow start
    // at offsets 88 and 92. Inserting a value into the list would shift everything behind it.
    for (auto* pValue :
         {&p.fE1Temp,         &p.fE2Temp,          &p.fPlatformTemp,   &p.fPlatformTempFirstLayers,
          &p.fMatSpeedRatio,  &p.fFilamentFactor,  &p.fXYSpeedLimit,   &p.fZSpeedLimit,
          &p.fASpeedLimit,    &p.fXYAcc,           &p.fZAcc,           &p.fAAcc,
          &p.fProfileExtrude, &p.fInfillExtrude,   &p.fSupportExtrude, &p.fProfileTempTune,
          &p.fHatchTempTune,  &p.fSupportTempTune, &p.fRaftTempTune,   &p.fBottomExtrude,
          &p.fJointLength,    &p.fRetractLength})
        visit(*pValue);
    visit(p.nReserved88);
    visit(p.nReserved92);
    visit(p.fHeightBase);
    visit(p.fRaftThick);
    visit(p.fRaftWidth);
    for (auto& n : p.nRaftLineCount)
        visit(n);
    for (auto& f : p.fRaftExtrude)
        visit(f);
    for (auto& f : p.fRaftSpeed)
        visit(f);
}

// Visitor that writes fields. The overload is picked by the field's type, so changing a member
// from int32_t to float changes the stored form without any change to the visitor functions.
struct FieldWriter
{
    ByteWriter& out;
    void operator()(int32_t n) { out.I32(n); }
    void operator()(float f) { out.F32(f); }
    template <size_t N>
    void operator()(const char (&sz)[N])
    {
        // The whole array is written, including what follows the terminator, so the field has the
        // same width for short and long texts.
        out.Bytes(sz, N);
    }
};

// Reads fields from a record in memory; notes whether every float was finite.
// Fixed-size texts are cut at their field and always terminated.
struct FieldReader
{
    ByteReader& in;
    bool bFinite = true;
    void operator()(int32_t& n) { n = in.I32(); }
    void operator()(float& f)
    {
        f = in.F32();
        // Once false the flag stays false, so one test after the record covers its floats. The bad
        // value itself has already been stored in the field.
        bFinite = bFinite && IsFiniteValue(f);
    }
    template <size_t N>
    void operator()(char (&sz)[N])
    {
        in.ReadBytes(sz, N);
        // A text that fills its field without a terminator loses its last character here.
        sz[N - 1] = '\0';
    }
};

// Visitor that changes nothing and only tests floats. The empty overloads for integers and texts
// are needed because the visitor functions pass those fields too. It has to be handed over as a
// named object: the visitors take it by reference, and the caller reads bFinite from it
// afterwards.
struct FiniteCheck
{
    bool bFinite = true;
    void operator()(int32_t) {}
    void operator()(float f) { bFinite = bFinite && IsFiniteValue(f); }
    template <size_t N>
    void operator()(const char (&)[N])
    {
    }
};

// Reads a record of nSize bytes with a visitor; false when the file ends
// first or a float is not finite.
template <typename Record, typename VisitRecord>
bool ReadFixedRecord(TaskFileReader& file, size_t nSize, Record& record, VisitRecord visitRecord)
{
    // The record is taken as one piece, so a file that ends inside it fails before a field has
    // been changed. A value that is not finite is noticed only after the fields are filled, so on
    // failure the record may hold new data.
    const unsigned char* p = file.Take(nSize);
    if (!p)
        return false;
    ByteReader in(p, nSize);
    FieldReader reader{in};
    visitRecord(record, reader);
    return in.Ok() && reader.bFinite;
}

// Used by both the reader and CheckTaskInfoWritable, so the two apply the same limits. The ranges
// are written as conditions that must hold: a NaN diameter or thickness makes its comparisons
// false and is refused.
bool IsHeaderValid(const TaskInfo& info)
{
    return info.fNozzleDiameter >= kMinNozzleDiameter &&
           info.fNozzleDiameter <= kMaxNozzleDiameter && info.nLayerCount >= 1 &&
           info.nLayerCount <= kMaxLayerCount && info.fLayerThickness >= kMinLayerThickness &&
           info.fLayerThickness <= kMaxLayerThickness;
}

bool IsNozzleOffsetReadable(const NozzleOffsetRecord& offset)
{
    return IsReadableCoordinate(offset.fX) && IsReadableCoordinate(offset.fY) &&
           IsReadableCoordinate(offset.fZ);
}

// Reads a list of int32 entries after its count. A count above the limit
// refuses the record; a short entry ends the list and fails it.
bool ReadIdList(TaskFileReader& file, std::vector<int32_t>& list)
{
    int32_t nCount = 0;
    // A count of zero or below gives an empty list and counts as success.
    if (!file.ReadI32(nCount) || nCount > kMaxPrinterListCount)
        return false;
    for (int32_t i = 0; i < nCount; ++i)
    {
        int32_t nValue = 0;
        if (!file.ReadI32(nValue))
            return false;
        // Entries are appended, and the list is not cleared here: ReadTaskInfoRecord does that
        // before the call. Entries read before a failure stay in the list.
        list.push_back(nValue);
    }
    return true;
}

// Applies no limit to the length. CheckTaskInfoWritable refuses lists longer than ReadIdList would
// accept.
void WriteIdList(ByteWriter& out, const std::vector<int32_t>& list)
{
    out.I32(int32_t(list.size()));
    for (int32_t nValue : list)
        out.I32(nValue);
}

// Raises the shared maximum without a lock, and prints a line when it has done so. If the stored
// value is 5 and two threads bring 7 and 9, either both are printed in rising order of storage, or
// 9 gets in first and 7 is dropped.
void ReportLargestExtrusionRange(float fRange)
{
    float fLargest = s_fLargestExtrusionRange.load();
    while (fRange > fLargest)
    {
        // On failure the exchange loads the current value into fLargest, so the loop condition
        // compares against what another thread has just stored. The weak form may fail without
        // cause, which costs one more round.
        if (s_fLargestExtrusionRange.compare_exchange_weak(fLargest, fRange))
        {
            char szValue[32];
            // to_chars gives the shortest text that reads back as the same float, whatever the
            // locale. It writes no terminator, so the length is passed to printf.
            const auto result = std::to_chars(szValue, szValue + sizeof(szValue), fRange);
            std::printf("Largest extrusion range of a path: %.*s\n", int(result.ptr - szValue),
                        szValue);
            return;
        }
    }
}

// What a path's points span, and whether a reader takes every one back.
struct PointRange
{
    ScanPoint min;  // min.Flag(): the flags of all points or-ed together
    ScanPoint max;
    bool bWritable = false;
};

PointRange MeasurePoints(const std::vector<ScanPoint>& points)
{
    PointRange range;
    // Without points the range stays not writable, so such a path cannot pass IsPathWritable.
    if (points.empty())
        return range;
    ScanPoint& min = range.min;
    ScanPoint& max = range.max;
    min = max = points.front();
    // The flag copied from the first point is cleared because this field collects bits. The loop
    // starts at the first point again and adds its flags like the others: flags 0x01 and 0x04 give
    // 0x05.
    min.Flag() = 0;
    bool bFinite = true;
    for (const ScanPoint& p : points)
    {
        // Finiteness needs its own test. The minimum and maximum below keep their old value when
        // compared with a NaN, so a NaN behind the first point would not show in the range.
        bFinite = bFinite && IsFiniteValue(p.x()) && IsFiniteValue(p.y()) && IsFiniteValue(p.z()) &&
                  IsFiniteValue(p.a()) && IsFiniteValue(p.speed());
        min.x() = std::min(min.x(), p.x());
        min.y() = std::min(min.y(), p.y());
        min.z() = std::min(min.z(), p.z());
        min.a() = std::min(min.a(), p.a());
        min.speed() = std::min(min.speed(), p.speed());
        max.x() = std::max(max.x(), p.x());
        max.y() = std::max(max.y(), p.y());
        max.z() = std::max(max.z(), p.z());
        max.a() = std::max(max.a(), p.a());
        max.speed() = std::max(max.speed(), p.speed());
        min.Flag() |= p.Flag();
    }
    // With finite points it is enough to test both ends of a span, since the other values lie
    // between them. Extrusion has no limit here beyond being finite, as both point formats store
    // it as a plain float.
    range.bWritable = bFinite && IsWritableCoordinate(min.x()) && IsWritableCoordinate(max.x()) &&
                      IsWritableCoordinate(min.y()) && IsWritableCoordinate(max.y()) &&
                      IsWritableCoordinate(min.z()) && IsWritableCoordinate(max.z()) &&
                      min.speed() >= -kMaxWritableSpeed && max.speed() <= kMaxWritableSpeed;
    return range;
}

// What a writer checks before it writes a path, so that the reader takes
// back whatever it writes.
bool IsPathWritable(const CScanPath& path, const PointRange& range, int nVersion)
{
    if (!range.bWritable || path.m_vecList.size() > size_t(kMaxPointsPerPath) ||
        !IsWritableCoordinate(path.m_fZ) || !IsFiniteValue(path.m_fSpeed) ||
        !IsFiniteValue(path.m_fAcc) || !IsFiniteValue(path.m_fPrintTime) ||
        !IsFiniteValue(path.m_fMaterialUsage))
        return false;
    // Older records have no place for scripts, so an overlong line does not stop a path from being
    // written in those versions.
    return nVersion < kFirstScriptVersion ||
           (IsWritableStringList(path.m_StartScript) && IsWritableStringList(path.m_EndScript));
}

void WriteRawPoints(TaskFileWriter& file, const std::vector<ScanPoint>& points, ScrambleFactor a,
                    ScrambleFactor b)
{
    // The factor depends on the number of points in the whole path, not in the block, because the
    // reader derives it from the count in the path header.
    const ScrambleFactor pointFactor = PointFactor(int(points.size()));
    for (size_t nFirst = 0; nFirst < points.size(); nFirst += kPointBlock)
    {
        // The last block takes the rest: 10,000 points go out as 4096, 4096 and 1808.
        const size_t nCount = std::min(kPointBlock, points.size() - nFirst);
        unsigned char* pOut = file.Append(nCount * kRawPointSize);
        for (size_t i = 0; i < nCount; ++i, pOut += kRawPointSize)
        {
            const ScanPoint& p = points[nFirst + i];
            // x takes the layer's factor A, y its factor B and z the factor of the point count.
            // Extrusion, speed and flags go out unscaled. The reader's raw decoder has to use the
            // matching reciprocals at the same offsets.
            ByteWriter::ToLittleEndian(p.x() * a.fFactor, pOut);
            ByteWriter::ToLittleEndian(p.y() * b.fFactor, pOut + 4);
            ByteWriter::ToLittleEndian(p.z() * pointFactor.fFactor, pOut + 8);
            ByteWriter::ToLittleEndian(p.a(), pOut + 12);
            ByteWriter::ToLittleEndian(p.speed(), pOut + 16);
            ByteWriter::ToLittleEndian(p.Flag(), pOut + 20);
        }
        file.FlushIfFull();
    }
}

// One coordinate's quantisation over a path.
struct Quantiser
{
    float fMin;
    float fStep;
    double dScale;

    // Spreads the span from lowest to highest value over the integer range. When they are equal,
    // scale and step are both 0: each value is encoded as 0 and decoded as exactly fMin, with no
    // division by zero.
    Quantiser(float fLow, float fHigh)
    {
        const double dSpan = double(fHigh) - double(fLow);
        fMin = fLow;
        dScale = dSpan > 0 ? kQuantisationRange / dSpan : 0.0;
        fStep = dSpan > 0 ? float(1.0 / dScale) : 0.0f;
    }
    uint16_t operator()(float v) const
    {
        const double q = (double(v) - double(fMin)) * dScale;
        // The clamp catches a product that rounding has pushed just past the end, since converting
        // a double outside the range of uint16_t is undefined. The conversion drops the fraction,
        // so a decoded value can be up to about one step below the original. With low 10 and high
        // 20, the value 15 lands at half the range.
        return uint16_t(std::clamp(q, 0.0, kQuantisationRange));
    }
};

void WritePackedPoints(TaskFileWriter& file, const std::vector<ScanPoint>& points,
                       const PointRange& range)
{
    const ScanPoint& min = range.min;
    const ScanPoint& max = range.max;
    // clang-format off
    HV_ASSERT(!(min.Flag() &0xFFFFFF00));
    // clang-format on
    ReportLargestExtrusionRange(max.a() - min.a());

    // Each path is quantised over its own extent, so a short path is stored with finer steps than
    // a long one. The minima and maxima must come from these same points.
    const Quantiser qx(min.x(), max.x());
    const Quantiser qy(min.y(), max.y());
    const Quantiser qz(min.z(), max.z());
    const Quantiser qs(min.speed(), max.speed());
    ByteWriter& out = file.Out();
    // The range record is eight floats, 32 bytes: four minimums, then four steps, both in the
    // order x, y, z, speed. The reader picks them up as fRange[0] to fRange[3] and fRange[4] to
    // fRange[7].
    out.F32(qx.fMin).F32(qy.fMin).F32(qz.fMin).F32(qs.fMin);
    out.F32(qx.fStep).F32(qy.fStep).F32(qz.fStep).F32(qs.fStep);
    for (size_t nFirst = 0; nFirst < points.size(); nFirst += kPointBlock)
    {
        const size_t nCount = std::min(kPointBlock, points.size() - nFirst);
        unsigned char* pOut = file.Append(nCount * kPackedPointSize);
        for (size_t i = 0; i < nCount; ++i, pOut += kPackedPointSize)
        {
            const ScanPoint& p = points[nFirst + i];
            ByteWriter::ToLittleEndian(qx(p.x()), pOut);
            ByteWriter::ToLittleEndian(qy(p.y()), pOut + 2);
            ByteWriter::ToLittleEndian(qz(p.z()), pOut + 4);
            // Extrusion keeps its full float and is not quantised. It starts at byte 6 and pushes
            // the speed to byte 10 and the flag to byte 12.
            ByteWriter::ToLittleEndian(p.a(), pOut + 6);
            ByteWriter::ToLittleEndian(qs(p.speed()), pOut + 10);
            pOut[12] = uint8_t(p.Flag() & 0xFF);
        }
        file.FlushIfFull();
    }
}

// The pending placement of a file-backed layer, applied to what is read.
struct Placement
{
    // Points into the caller's array and does not copy it, so the array has to outlive this object
    // and stay unchanged while it is in use.
    const float* m;
    bool bIdentity;

    explicit Placement(const float* placement) : m(placement)
    {
        static const float kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 0};
        // An exact match with the identity lets values pass through untouched, without a rounding
        // step for each coordinate.
        bIdentity = std::equal(m, m + 9, kIdentity);
    }
    float Z(float z) const { return bIdentity ? z : z + m[8]; }
    void Apply(ScanPoint& p) const
    {
        if (bIdentity)
            return;
        // Both coordinates are saved first because the new y still needs the old x. With placement
        // {0, 1, 0, -1, 0, 0, 10, 0, 2} the point (3, 4, 1) becomes (-4 + 10, 3, 1 + 2) = (6, 3,
        // 3).
        const float x = p.x();
        const float y = p.y();
        p.x() = m[0] * x + m[3] * y + m[6];
        p.y() = m[1] * x + m[4] * y + m[7];
        p.z() += m[8];
    }
};

// Tests decoded values, so it also catches a range record or scrambled number that turns into NaN,
// infinity or a coordinate out of bounds.
bool IsReadablePoint(const ScanPoint& p)
{
    return IsReadableCoordinate(p.x()) && IsReadableCoordinate(p.y()) &&
           IsReadableCoordinate(p.z()) && IsFiniteValue(p.a()) && IsFiniteValue(p.speed());
}

// Decodes nCount points in blocks; decode(p, point) fills one point from its
// record. False when the file ends first or a point is refused.
template <typename Decode>
bool ReadPoints(TaskFileReader& file, int nCount, size_t nRecordSize, const Placement& placement,
                std::vector<ScanPoint>& points, float fMin[3], float fMax[3], Decode decode)
{
    // The count is known to fit the file before anything is reserved for it.
    if (!file.HasRecords(nCount, nRecordSize))
        return false;
    // One reservation for the whole path keeps the vector from growing step by step during the
    // loop.
    points.reserve(size_t(nCount));
    for (size_t nFirst = 0; nFirst < size_t(nCount); nFirst += kPointBlock)
    {
        const size_t nBlock = std::min(kPointBlock, size_t(nCount) - nFirst);
        const unsigned char* p = file.Take(nBlock * nRecordSize);
        if (!p)
            return false;
        for (size_t i = 0; i < nBlock; ++i, p += nRecordSize)
        {
            ScanPoint point;
            decode(p, point);
            if (!IsReadablePoint(point))
                return false;
            // The limits are tested on the point as stored in the file, while the box and the list
            // receive the placed point. On a later failure the box has already been widened by the
            // points before it.
            placement.Apply(point);
            WidenBox(point, fMin, fMax);
            points.push_back(point);
        }
    }
    return true;
}

// Tests no bounds: the caller must have taken enough bytes. The address need not be aligned, as
// the extrusion of a packed point sits at byte 6 of its record.
template <typename T>
T LoadLE(const unsigned char* p)
{
    return ByteReader::FromLittleEndian<T>(p);
}
}  // namespace

// ---------------------------------------------------------------------------
// Scrambling

ScrambleFactor LayerFactorA(int nPaths)
{
    // Factor A scales the layer height and the x of raw points. nPaths must be the count stored in
    // the layer header, or the reader arrives at another factor.
    return MakeFactor(ScrambleF1(nPaths) + kScrambleAddend);
}

// Factor B scales the path heights and the y of raw points.
ScrambleFactor LayerFactorB(int nPaths)
{
    return MakeFactor(ScrambleF2(nPaths) + kScrambleAddend);
}

// Scales the z of raw points. It uses the same wave as LayerFactorA, so equal counts of paths and
// points give equal factors.
ScrambleFactor PointFactor(int nPoints)
{
    return MakeFactor(ScrambleF1(nPoints) + kScrambleAddend);
}

// Covers packed writes only, since raw writes do not report a range. It is 0 until a packed path
// with differing extrusion values has been written.
float LargestExtrusionRange()
{
    return s_fLargestExtrusionRange.load();
}

// ---------------------------------------------------------------------------
// String lists

void WriteStringList(TaskFileWriter& file, const ScriptLines& lines)
{
    ByteWriter& out = file.Out();
    // Lines are stored by length and without a terminator. The list "G28" and "" becomes the count
    // 2, the length 3, three characters and the length 0, which is 15 bytes.
    out.I32(int32_t(lines.size()));
    for (const std::string& strLine : lines)
    {
        out.I32(int32_t(strLine.size()));
        out.Bytes(strLine.data(), strLine.size());
    }
}

bool ReadStringList(TaskFileReader& file, ScriptLines& lines)
{
    int32_t nCount = 0;
    if (!file.ReadI32(nCount))
        return false;
    // Cleared only once the count has been read. The count has no upper limit and nothing is
    // reserved for it: a line uses at least four bytes of the file, so a count that is too large
    // fails where the file ends.
    lines.clear();
    for (int32_t i = 0; i < nCount; ++i)
    {
        int32_t nLength = 0;
        if (!file.ReadI32(nLength) || nLength < 0 || nLength > kMaxScriptLineLength)
            return false;
        if (nLength == 0)
        {
            // An empty line is kept as an entry, so the number and position of the lines survive a
            // round trip.
            lines.emplace_back();
            continue;
        }
        const unsigned char* p = file.Take(size_t(nLength));
        if (!p)
            return false;
        lines.emplace_back(reinterpret_cast<const char*>(p), size_t(nLength));
    }
    return true;
}

// Tests the same length limit that ReadStringList enforces. The number of lines is not limited,
// and an empty list passes.
bool IsWritableStringList(const ScriptLines& lines)
{
    return std::all_of(lines.begin(), lines.end(),
                       [](const std::string& strLine)
                       { return strLine.size() <= size_t(kMaxScriptLineLength); });
}

// ---------------------------------------------------------------------------
// Task information and print parameters

void WriteTaskInfoRecord(TaskFileWriter& file, const TaskInfo& info)
{
    ByteWriter& out = file.Out();
    // The visitor holds a reference to the same buffer as out, so direct writes and visited fields
    // can be mixed and keep their order.
    FieldWriter writer{out};
    out.I32(info.nVersion);
    writer(info.szTaskName);
    writer(info.szUserName);
    VisitTaskInfoFields(info, writer);
    WriteIdList(out, info.SerialNumbers);
    WriteIdList(out, info.PrinterModels);
    out.I32(int32_t(info.Mats.size()));
    for (size_t i = 0; i < info.Mats.size(); ++i)
    {
        VisitMaterialRecord(info.Mats[i], writer);
        // Usage and nozzle offset are looked up by the material's index, so both lists must be as
        // long as Mats. CheckTaskInfoWritable verifies that.
        out.F32(info.MatUsage[i]);
        if (info.nVersion >= kFirstScriptVersion)
            VisitNozzleOffset(info.NozzleOffset[i], writer);
    }
}

// Returns 1 on success and 0 on failure, after which info may be partly overwritten. The version
// and the two names are read first, because the version decides whether the rest is read at all
// and whether nozzle offsets follow the materials.
int ReadTaskInfoRecord(TaskFileReader& file, TaskInfo& info)
{
    constexpr size_t kNamesEnd = 4 + sizeof(info.szTaskName) + sizeof(info.szUserName);
    static_assert(kTaskInfoFixedSize == kNamesEnd + 68);
    const unsigned char* p = file.Take(kNamesEnd);
    if (!p)
        return 0;
    ByteReader names(p, kNamesEnd);
    FieldReader nameReader{names};
    info.nVersion = names.I32();
    nameReader(info.szTaskName);
    nameReader(info.szUserName);
    if (info.nVersion < kOldestTaskFileVersion)
        return 0;
    if (!ReadFixedRecord(file, kTaskInfoFixedSize - kNamesEnd, info,
                         [](TaskInfo& t, FieldReader& r) { VisitTaskInfoFields(t, r); }) ||
        !IsHeaderValid(info))
        return 0;

    // The list readers and the loop below append, so a TaskInfo that is used again has to be
    // emptied first.
    info.SerialNumbers.clear();
    info.PrinterModels.clear();
    info.Mats.clear();
    info.MatUsage.clear();
    info.NozzleOffset.clear();
    if (!ReadIdList(file, info.SerialNumbers) || !ReadIdList(file, info.PrinterModels))
        return 0;
    int32_t nMats = 0;
    if (!file.ReadI32(nMats) || nMats < 1 || nMats > kMaxPrinterListCount)
        return 0;
    for (int32_t i = 0; i < nMats; ++i)
    {
        MaterialRecord mat;
        // For versions without stored offsets this default record is added to the list all the
        // same, which keeps the three material lists equal in length, as a later write requires.
        NozzleOffsetRecord offset;
        if (!ReadFixedRecord(file, kMaterialRecordSize, mat,
                             [](MaterialRecord& m, FieldReader& r) { VisitMaterialRecord(m, r); }))
            return 0;
        // The usage is a separate float between the material record and the nozzle offset, so it
        // is taken and tested on its own.
        const unsigned char* pUsage = file.Take(4);
        const float fUsage = pUsage ? LoadLE<float>(pUsage) : 0.0f;
        if (!pUsage || !IsFiniteValue(fUsage))
            return 0;
        if (info.nVersion >= kFirstScriptVersion &&
            (!ReadFixedRecord(file, kNozzleOffsetRecordSize, offset,
                              [](NozzleOffsetRecord& n, FieldReader& r)
                              { VisitNozzleOffset(n, r); }) ||
             !IsNozzleOffsetReadable(offset)))
            return 0;
        info.Mats.push_back(mat);
        info.MatUsage.push_back(fUsage);
        info.NozzleOffset.push_back(offset);
    }
    return 1;
}

// Returns an empty text when the header can be written, otherwise the reason for refusing it. The
// tests mirror those of ReadTaskInfoRecord, so what passes here also reads back.
std::string CheckTaskInfoWritable(const TaskInfo& info)
{
    if (info.nVersion < kOldestTaskFileVersion)
        return "version " + std::to_string(info.nVersion) + " is below " +
               std::to_string(kOldestTaskFileVersion);
    if (!IsHeaderValid(info))
        return "nozzle diameter, layer count or layer thickness out of range";
    FiniteCheck finite;
    VisitTaskInfoFields(info, finite);
    if (!finite.bFinite)
        return "a header value is not finite";
    if (info.SerialNumbers.size() > size_t(kMaxPrinterListCount) ||
        info.PrinterModels.size() > size_t(kMaxPrinterListCount))
        return "more than 256 printer serial numbers or model codes";
    if (info.Mats.empty() || info.Mats.size() > size_t(kMaxPrinterListCount))
        return "the material count is not 1 to 256";
    // Has to come before the loop below, which indexes the usage and offset lists with the index
    // of the material.
    if (info.MatUsage.size() != info.Mats.size() || info.NozzleOffset.size() != info.Mats.size())
        return "materials, material usage and nozzle offsets differ in number";
    for (size_t i = 0; i < info.Mats.size(); ++i)
    {
        // The check object from the header is used again. Its flag is still true at this point,
        // because a bad header value has returned above.
        VisitMaterialRecord(info.Mats[i], finite);
        finite(info.MatUsage[i]);
        if (!finite.bFinite || !IsNozzleOffsetReadable(info.NozzleOffset[i]))
            return "a material value or nozzle offset is not finite";
    }
    return std::string();
}

void WritePrintParams(TaskFileWriter& file, const PrintParams& params)
{
    FieldWriter writer{file.Out()};
    VisitPrintParams(params, writer);
}

bool ReadPrintParams(TaskFileReader& file, PrintParams& params)
{
    return ReadFixedRecord(file, kPrintParamsSize, params,
                           [](PrintParams& p, FieldReader& r) { VisitPrintParams(p, r); });
}

// ReadPrintParams refuses a record with a float that is not finite, so this has to hold before
// WritePrintParams is called. Integers are not restricted.
bool ArePrintParamsWritable(const PrintParams& params)
{
    FiniteCheck finite;
    VisitPrintParams(params, finite);
    return finite.bFinite;
}

// ---------------------------------------------------------------------------
// Layer records

int CScanLayer::WriteToFile(TaskFileWriter& file, int nVersion)
{
    // Set by AcquirePaths when a file-backed layer had to be read for this write. Paths that were
    // loaded earlier, or belong to an in-memory layer, stay in place afterwards.
    bool bLoadedHere = false;
    const ScanPathList* paths = AcquirePaths(bLoadedHere);
    // Paths loaded for the write are released on every way out.
    struct ReleaseGuard
    {
        CScanLayer* layer;
        ~ReleaseGuard()
        {
            if (layer)
                layer->ReleaseLoadedPaths();
        }
    } release{bLoadedHere ? this : nullptr};
    if (!paths)
        return kLayerWriteRefused;

    // A path without points cannot be read back, so it is left out; the
    // factors and the count are those of the paths written.
    std::vector<const CScanPath*> written;
    // Runs parallel to written: ranges[i] belongs to written[i]. A skipped path must add to
    // neither list.
    std::vector<PointRange> ranges;
    written.reserve(paths->size());
    ranges.reserve(paths->size());
    for (const CScanPath* path : *paths)
    {
        const int nPoint = int(path->m_vecList.size());
        // clang-format off
        HV_ASSERT(nPoint>0);
        // clang-format on
        if (nPoint == 0)
            continue;
        // Paths are measured and checked here, before the first byte goes out, so a bad last path
        // does not leave half a layer in the file. The ranges are kept for the packed writer.
        ranges.push_back(MeasurePoints(path->m_vecList));
        if (!IsPathWritable(*path, ranges.back(), nVersion))
            return kLayerWriteRefused;
        written.push_back(path);
    }
    const bool bScriptsOk =
        nVersion < kFirstScriptVersion ||
        (IsWritableStringList(m_SwitchScript) && IsWritableStringList(m_StartScript) &&
         IsWritableStringList(m_EndScript));
    if (written.empty() || written.size() > size_t(kMaxPathsPerLayer) || !bScriptsOk ||
        !IsWritableCoordinate(m_fZ) || !IsFiniteValue(m_fPrintTime) ||
        !IsFiniteValue(m_fMaterialUsage))
        return kLayerWriteRefused;

    // Counts the paths that are written, not those in the list. With five paths of which two are
    // empty, the header says 3 and the factors are those of 3, which is what the reader will
    // compute.
    const int nPaths = int(written.size());
    const ScrambleFactor a = LayerFactorA(nPaths);
    const ScrambleFactor b = LayerFactorB(nPaths);
    ByteWriter& out = file.Out();
    if (nVersion >= kFirstScriptVersion)
    {
        WriteStringList(file, m_SwitchScript);
        WriteStringList(file, m_StartScript);
        WriteStringList(file, m_EndScript);
    }
    // The header is 28 bytes: height at 0, material at 4, extruder at 8, flags at 12, print time
    // at 16, usage at 20 and path count at 24. ReadRecord uses these offsets directly, so both
    // places have to change together.
    out.F32(m_fZ * a.fFactor).I32(m_nMaterial).I32(m_nExtruder).I32(m_nFlags);
    out.F32(m_fPrintTime).F32(m_fMaterialUsage).I32(nPaths);
    if (!file.Ok())
        return kLayerWriteHeaderFailed;

    for (size_t i = 0; i < written.size(); ++i)
    {
        const CScanPath* path = written[i];
        if (nVersion >= kFirstScriptVersion)
        {
            WriteStringList(file, path->m_StartScript);
            WriteStringList(file, path->m_EndScript);
        }
        HV_ASSERT(m_nMaterial == path->m_nMaterial);
        HV_ASSERT(m_nExtruder == path->m_nExtruder);
        // The path header is 44 bytes, from the path ID at 0 to the point count at 40.
        // m_fSpeedFactor is not stored, so a path read back has the default factor of 1.
        out.I32(path->m_nPathID).I32(path->m_nPathFlag).F32(path->m_fZ * b.fFactor);
        out.I32(path->m_nMaterial).I32(path->m_nExtruder).F32(path->m_fSpeed).F32(path->m_fAcc);
        out.I32(path->m_nTemperature).F32(path->m_fPrintTime).F32(path->m_fMaterialUsage);
        out.I32(int32_t(path->m_vecList.size()));
        if (!file.Ok())
            return kLayerWritePathFailed;
        if (nVersion < kFirstPackedVersion)
            WriteRawPoints(file, path->m_vecList, a, b);
        else
            WritePackedPoints(file, path->m_vecList, ranges[i]);
        file.FlushIfFull();
    }
    return kLayerWriteOk;
}

int CScanLayer::ReadFromFile(int headersOnly)
{
    // std::mutex is not recursive. Code that already holds this lock has to call ReadFromOwnFile
    // instead.
    std::lock_guard<std::mutex> lock(m_LoadMutex);
    return ReadFromOwnFile(headersOnly);
}

int CScanLayer::ReadFromFile(TaskFileReader& reader, int headersOnly)
{
    std::lock_guard<std::mutex> lock(m_LoadMutex);
    // The record is read through the caller's reader, yet m_pFile and m_nPosition must be set. A
    // position of zero or below counts as unset.
    if (!m_pFile || m_nPosition <= 0 || !reader.Seek(m_nPosition))
        return 0;
    return ReadRecord(reader, headersOnly);
}

int CScanLayer::ReadFromOwnFile(int headersOnly)
{
    if (!m_pFile || m_nPosition <= 0)
        return 0;
    // Works with a reader of its own, placed at the layer's record, so the position of the task
    // reader plays no part here.
    TaskFileReader reader(*m_pFile, m_nPosition);
    if (!reader.Ok())
        return 0;
    return ReadRecord(reader, headersOnly);
}

int CScanLayer::ReadRecord(TaskFileReader& file, int headersOnly)
{
    // Old paths, box and start point go first, because the loop below appends paths and only
    // widens the box. A file-backed layer read with headersOnly keeps the empty box and the unset
    // start point.
    DeletePaths();
    std::fill(m_BoxMin, m_BoxMin + 3, kEmptyBoxMin);
    std::fill(m_BoxMax, m_BoxMax + 3, kEmptyBoxMax);
    m_StartPoint = ScanPoint{kUnsetStartX, 0, 0, 0, 0, 0};
    const Placement placement(m_Placement);
    // clang-format off
    HV_ASSERT(m_nVersion>0);
    // clang-format on

    if (m_nVersion >= kFirstScriptVersion &&
        !(ReadStringList(file, m_SwitchScript) && ReadStringList(file, m_StartScript) &&
          ReadStringList(file, m_EndScript)))
        return 0;
    const unsigned char* pHeader = file.Take(kLayerHeaderSize);
    if (!pHeader)
        return 0;
    // The path count comes from the end of the header before the height at its start is decoded,
    // because the count yields the factors. The test against 1 also guarantees that the list has a
    // first path at the end.
    const int32_t nPaths = LoadLE<int32_t>(pHeader + 24);
    if (nPaths < 1 || nPaths > kMaxPathsPerLayer)
        return 0;
    const ScrambleFactor a = LayerFactorA(nPaths);
    const ScrambleFactor b = LayerFactorB(nPaths);
    // For a layer with one path and a height of 0.3, the file holds about 0.3 * 3.3305 = 0.99915,
    // and multiplying by 0.30026 gives 0.3 again.
    const float fZ = LoadLE<float>(pHeader) * a.fReciprocal;
    const float fPrintTime = LoadLE<float>(pHeader + 16);
    const float fUsage = LoadLE<float>(pHeader + 20);
    if (!IsReadableCoordinate(fZ) || !IsFiniteValue(fPrintTime) || !IsFiniteValue(fUsage))
        return 0;
    // The height moves with the pending placement, as it moved when the
    // placement was given to the layer in memory.
    m_fZ = placement.Z(fZ);
    m_nMaterial = LoadLE<int32_t>(pHeader + 4);
    m_nExtruder = LoadLE<int32_t>(pHeader + 8);
    m_nFlags = LoadLE<int32_t>(pHeader + 12);
    m_fPrintTime = fPrintTime;
    m_fMaterialUsage = fUsage;

    // Points are skipped only when the layer is file-backed and headersOnly is set. An in-memory
    // layer reads them regardless, since it has no later chance to fetch them.
    const bool bKeepPoints = !(IsFileBacked() && headersOnly);
    const bool bPacked = m_nVersion >= kFirstPackedVersion;
    for (int32_t i = 0; i < nPaths; ++i)
    {
        // Owned here until it is complete, so the early returns below free a half-read path.
        auto path = std::make_unique<CScanPath>();
        if (m_nVersion >= kFirstScriptVersion &&
            !(ReadStringList(file, path->m_StartScript) && ReadStringList(file, path->m_EndScript)))
            return 0;
        const unsigned char* p = file.Take(kPathHeaderSize);
        if (!p)
            return 0;
        path->m_nPathID = LoadLE<int32_t>(p);
        path->m_nPathFlag = LoadLE<int32_t>(p + 4);
        const float fPathZ = LoadLE<float>(p + 8) * b.fReciprocal;
        path->m_nMaterial = LoadLE<int32_t>(p + 12);
        path->m_nExtruder = LoadLE<int32_t>(p + 16);
        path->m_fSpeed = LoadLE<float>(p + 20);
        path->m_fAcc = LoadLE<float>(p + 24);
        path->m_nTemperature = LoadLE<int32_t>(p + 28);
        path->m_fPrintTime = LoadLE<float>(p + 32);
        path->m_fMaterialUsage = LoadLE<float>(p + 36);
        const int32_t nPoints = LoadLE<int32_t>(p + 40);
        if (!IsReadableCoordinate(fPathZ) || !IsFiniteValue(path->m_fSpeed) ||
            !IsFiniteValue(path->m_fAcc) || !IsFiniteValue(path->m_fPrintTime) ||
            !IsFiniteValue(path->m_fMaterialUsage) || nPoints < 1 || nPoints > kMaxPointsPerPath)
            return 0;
        path->m_fZ = placement.Z(fPathZ);

        if (!bKeepPoints)
        {
            // Skipping needs the exact size of the points, or the next path header would be read
            // from the wrong place. A packed path also has its 32-byte range record; 1000 raw
            // points of 24 bytes are 24,000 bytes. The product is formed in 64 bits.
            const int64_t nBytes =
                bPacked ? int64_t(kRangeRecordSize) + nPoints * int64_t(kPackedPointSize)
                        : nPoints * int64_t(kRawPointSize);
            if (!file.Skip(nBytes))
                return 0;
        }
        else if (bPacked)
        {
            const unsigned char* pRange = file.Take(kRangeRecordSize);
            if (!pRange)
                return 0;
            float fRange[8];
            for (int k = 0; k < 8; ++k)
                fRange[k] = LoadLE<float>(pRange + 4 * k);
            // Decodes a value as code times step plus minimum, calculated in double and rounded to
            // float once. With minimum 10 and step 0.5, code 6 gives 13. The flag comes back as 0
            // to 255.
            const auto decode = [&fRange](const unsigned char* q, ScanPoint& point)
            {
                point.x() = float(LoadLE<uint16_t>(q) * double(fRange[4]) + fRange[0]);
                point.y() = float(LoadLE<uint16_t>(q + 2) * double(fRange[5]) + fRange[1]);
                point.z() = float(LoadLE<uint16_t>(q + 4) * double(fRange[6]) + fRange[2]);
                point.a() = LoadLE<float>(q + 6);
                point.speed() = float(LoadLE<uint16_t>(q + 10) * double(fRange[7]) + fRange[3]);
                point.Flag() = q[12];
            };
            if (!ReadPoints(file, nPoints, kPackedPointSize, placement, path->m_vecList, m_BoxMin,
                            m_BoxMax, decode))
                return 0;
        }
        else
        {
            // Derived from the count in the path header, as WriteRawPoints derives it from the
            // size of the list.
            const ScrambleFactor pointFactor = PointFactor(nPoints);
            const auto decode = [&](const unsigned char* q, ScanPoint& point)
            {
                point.x() = LoadLE<float>(q) * a.fReciprocal;
                point.y() = LoadLE<float>(q + 4) * b.fReciprocal;
                point.z() = LoadLE<float>(q + 8) * pointFactor.fReciprocal;
                point.a() = LoadLE<float>(q + 12);
                point.speed() = LoadLE<float>(q + 16);
                point.Flag() = LoadLE<int32_t>(q + 20);
            };
            if (!ReadPoints(file, nPoints, kRawPointSize, placement, path->m_vecList, m_BoxMin,
                            m_BoxMax, decode))
                return 0;
        }
        // The list owns the path from here on. After a headersOnly read of a file-backed layer it
        // holds paths with headers and scripts but no points.
        m_PathList.push_back(path.release());
    }
    // The points have already been placed, so the start point needs no further transformation. The
    // list of points is empty only when they were skipped.
    if (!m_PathList.front()->m_vecList.empty())
        m_StartPoint = m_PathList.front()->m_vecList.front();
    // Stays false after a headersOnly read, because paths without points do not count as loaded,
    // and false for in-memory layers, whose paths are not released.
    m_bPathsLoaded = IsFileBacked() && !headersOnly;
    return 1;
}
