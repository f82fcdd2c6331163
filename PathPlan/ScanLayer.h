#pragma once

// Scan layers and scan paths: the tool paths a printer follows at one height,
// for one material and extruder, with the text scripts attached to the layer
// and to each path. A layer keeps its paths in memory, or, when it comes from
// a task file opened in keep-file mode, leaves them in the file and reads them
// on demand, so that a large task can be opened without holding every point.
//
// Like the rest of the print path library these objects are used by one
// thread at a time, with one exception: a file-backed layer may be loaded
// from several threads at once (GetPathList, ReadFromFile and
// ReleaseLoadedPaths take the layer's own lock), and different layers of one
// task may be read at the same time.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class SharedTaskFile;
class TaskFileReader;
class TaskFileWriter;

using ScriptLines = std::vector<std::string>;

// Marks of an empty box and of an unset start point: any real coordinate
// lies inside them.
constexpr float kEmptyBoxMin = 1e10f;
constexpr float kEmptyBoxMax = -1e10f;
constexpr float kUnsetStartX = -1e10f;

// One point of a path, reached through its accessors.
class ScanPoint
{
public:
    constexpr ScanPoint() = default;
    constexpr ScanPoint(float fX, float fY, float fZ = 0, float fA = 0, float fSpeed = 0,
                        int32_t nFlag = 0)
        : m_fX(fX), m_fY(fY), m_fZ(fZ), m_fA(fA), m_fSpeed(fSpeed), m_nFlag(nFlag)
    {
    }

    float x() const { return m_fX; }
    float y() const { return m_fY; }
    float z() const { return m_fZ; }
    // Extrusion of the segment ending here (relative filament length).
    float a() const { return m_fA; }
    // mm/s of that segment; below 0.1 the path's speed applies.
    float speed() const { return m_fSpeed; }
    // Version-104 task files keep its low 8 bits.
    int32_t Flag() const { return m_nFlag; }
    float& x() { return m_fX; }
    float& y() { return m_fY; }
    float& z() { return m_fZ; }
    float& a() { return m_fA; }
    float& speed() { return m_fSpeed; }
    int32_t& Flag() { return m_nFlag; }

private:
    float m_fX = 0;
    float m_fY = 0;
    float m_fZ = 0;
    float m_fA = 0;
    float m_fSpeed = 0;
    int32_t m_nFlag = 0;
};
static_assert(sizeof(ScanPoint) == 24, "a scan point is 24 bytes");

// Widens a box (minimum and maximum x, y, z) by a point.
inline void WidenBox(const ScanPoint& p, float fMin[3], float fMax[3])
{
    fMin[0] = p.x() < fMin[0] ? p.x() : fMin[0];
    fMin[1] = p.y() < fMin[1] ? p.y() : fMin[1];
    fMin[2] = p.z() < fMin[2] ? p.z() : fMin[2];
    fMax[0] = p.x() > fMax[0] ? p.x() : fMax[0];
    fMax[1] = p.y() > fMax[1] ? p.y() : fMax[1];
    fMax[2] = p.z() > fMax[2] ? p.z() : fMax[2];
}

// Bits of CScanPath::m_nPathFlag: a long path, which the G-code output cuts
// into pieces.
constexpr int32_t kPathFlagLong = 0x4 | 0x8;

// One continuous tool path. A value type: copies are deep.
class CScanPath
{
public:
    int32_t m_nPathID = 0;    // kind of path as the print set numbers it
    int32_t m_nPathFlag = 0;  // loop type bits
    float m_fZ = 0;
    float m_fSpeed = 0;  // mm/s
    float m_fAcc = 0;    // mm/s²
    // Copied with the path, never stored in a task file; the slicing engine
    // keeps its second acceleration value in the first.
    float m_fExtra[5] = {};
    int32_t m_nMaterial = -1;
    int32_t m_nExtruder = -1;
    int32_t m_nTemperature = 0;  // °C
    float m_fPrintTime = 0;      // s, filled by the print job
    float m_fMaterialUsage = 0;  // filled by the print job
    std::vector<ScanPoint> m_vecList;
    ScriptLines m_StartScript;
    ScriptLines m_EndScript;
    float m_fSpeedFactor = 1.0f;  // multiplies the speed in the G-code output

    void CopyFrom(const CScanPath& other);
    // Box of the points; the empty box for a path without points.
    void GetBox(float fMin[3], float fMax[3]) const;
    // Applies a placement (layout of CScanLayer::m_Placement).
    void Transform(const float placement[9]);
    // Extrusion per unit planar length of the first segment longer than
    // 0.01 whose ratio is above 0.0001; 0 when there is none.
    float FirstSegmentFeedRatio() const;
};

using ScanPathList = std::vector<CScanPath*>;

// Layer flags; the layer number takes the upper 16 bits (signed).
constexpr int32_t kLayerFlagRaft = 0x1;
constexpr int32_t kLayerFlagLeftOut = 0x10;  // not taken into a print job
constexpr int32_t kLayerFlagPause = 0x20;    // pause before this layer
constexpr int32_t kLayerFlagInTask = 0x40;   // the slicing engine added it to a task
constexpr int32_t kLayerFlagFirstLayer = 0x80;

// Results of CScanLayer::WriteToFile.
constexpr int kLayerWriteOk = 0;
// Nothing that a reader would accept: no path with points, a point that is
// not finite or lies beyond the coordinate limit, or a file-backed layer
// whose paths cannot be read back. Nothing of the layer is written.
constexpr int kLayerWriteRefused = -1;
constexpr int kLayerWriteHeaderFailed = -2;
constexpr int kLayerWritePathFailed = -3;

class CScanLayer
{
public:
    static constexpr int32_t SCANLAYER_IN_MEM = 2;
    static constexpr int32_t SCANLAYER_IN_FILE = 4;

    float m_fZ = 0;
    float m_fPrintTime = 0;  // s, filled by the slicing engine
    float m_fMaterialUsage = 0;
    int32_t m_nFlags = 0;
    int32_t m_nDone = 0;  // the print job's mark: 1 once the paths are emitted
    int32_t m_nStoreMode = SCANLAYER_IN_MEM;
    // The print job emits the start script before and the end script after
    // the layer; the switch script holds the nozzle-switch lines.
    ScriptLines m_SwitchScript;
    ScriptLines m_StartScript;
    ScriptLines m_EndScript;
    ScanPathList m_PathList;  // owned
    int32_t m_nMaterial = -1;
    int32_t m_nExtruder = -1;
    int32_t m_nVersion = -1;  // task file version the layer was read from
    std::shared_ptr<SharedTaskFile> m_pFile;
    int64_t m_nPosition = -1;  // offset of the layer record in the file
    // Pending placement of a file-backed layer, columns of a 3 x 3 matrix:
    // x' = m0 x + m3 y + m6, y' = m1 x + m4 y + m7, z' = z + m8 (m2 and m5
    // are carried along and never applied). Applied when the paths are read.
    float m_Placement[9] = {1, 0, 0, 0, 1, 0, 0, 0, 0};
    float m_BoxMin[3] = {kEmptyBoxMin, kEmptyBoxMin, kEmptyBoxMin};
    float m_BoxMax[3] = {kEmptyBoxMax, kEmptyBoxMax, kEmptyBoxMax};
    ScanPoint m_StartPoint = {kUnsetStartX, 0, 0, 0, 0, 0};
    float m_fThickness = 0.25f;

    CScanLayer() = default;
    ~CScanLayer();
    CScanLayer(const CScanLayer&) = delete;
    CScanLayer& operator=(const CScanLayer&) = delete;

    bool IsFileBacked() const { return m_nStoreMode != SCANLAYER_IN_MEM; }
    int GetLayerNumber() const
    {
        return static_cast<int16_t>(static_cast<uint32_t>(m_nFlags) >> 16);
    }
    void SetLayerNumber(int nLayer);
    bool HasBox() const { return m_BoxMin[0] < kEmptyBoxMin; }
    bool HasStartPoint() const { return m_StartPoint.x() > kUnsetStartX; }
    // Whether a save writes the layer: it has a path with points (a
    // file-backed layer at rest always has, or its file would not have read).
    bool HasWritablePaths() const;

    void ClearPaths();
    // Deletes the paths a file-backed layer read from its file; an in-memory
    // layer keeps its paths.
    void ReleaseLoadedPaths();
    // The paths; a file-backed layer reads them from its file first unless
    // they are loaded already. Null when that read fails. Loaded paths stay
    // until ReleaseLoadedPaths, so threads that load one layer at once share
    // one list.
    ScanPathList* GetPathList();
    ScanPathList* GetPaths() { return GetPathList(); }

    void Translate(float dx, float dy, float dz);
    void Transform(const float placement[9]);
    // The stored box, or the box of the paths when none is stored.
    void GetBox(float fMin[3], float fMax[3]);
    // The first point of the first path (possibly still unset).
    void GetStartPoint(ScanPoint& point);
    // Makes this layer a copy of another; a file-backed source gives its
    // file and position, an in-memory one a deep copy of its paths.
    void CopyFrom(const CScanLayer& other);
    // For in-memory layers (the nozzle-switch layers of the print job).
    void ScalePaths(float fExtrusionScale, float fSpeed);
    void SetPathTemperature(int nTemperature);

    // The layer record of a task file of the given version.
    int WriteToFile(TaskFileWriter& file, int nVersion);
    // Reads the layer record at m_nPosition of m_pFile; 1 on success, 0 on
    // failure. With headersOnly a file-backed layer skips the points.
    int ReadFromFile(int headersOnly);
    // The same on a reader already at m_nPosition (the task reader's).
    int ReadFromFile(TaskFileReader& reader, int headersOnly);

private:
    // The paths for a moment's use: loaded if need be; bLoadedHere tells the
    // caller to release them again. Null when a file-backed layer cannot be
    // read.
    ScanPathList* AcquirePaths(bool& bLoadedHere);
    void DeletePaths();
    // The readers behind ReadFromFile, with m_LoadMutex held.
    int ReadFromOwnFile(int headersOnly);
    int ReadRecord(TaskFileReader& reader, int headersOnly);

    std::mutex m_LoadMutex;  // guards loading and releasing a file-backed layer's paths
    bool m_bPathsLoaded = false;
};

using ScanLayerList = std::vector<CScanLayer*>;

// A layer list with the two scripts of a print task. Owns its layers.
class CScanModel
{
public:
    ScanLayerList m_LayerList;
    ScriptLines m_StartScript;
    ScriptLines m_EndScript;

    CScanModel() = default;
    ~CScanModel();
    CScanModel(const CScanModel&) = delete;
    CScanModel& operator=(const CScanModel&) = delete;

    // Deletes every layer; the scripts stay.
    void Clear();
    void CopyFrom(const CScanModel& other);
};

// Helpers on any list of layer pointers.
// Inserts before the first layer whose z is greater: equal heights keep the
// order in which they were inserted.
void InsertLayerByHeight(ScanLayerList& list, CScanLayer* layer);
void TranslateLayerList(const ScanLayerList& list, float dx, float dy, float dz);
void TransformLayerList(const ScanLayerList& list, const float placement[9]);
void GetLayerListBox(const ScanLayerList& list, float fMin[3], float fMax[3]);
