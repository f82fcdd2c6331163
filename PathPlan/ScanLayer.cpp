/*
 * Owns and moves the geometry of a print: paths inside layers, layers inside models. An in-memory
 * layer holds its paths for good, while a file-backed one loads them through AcquirePaths and may
 * drop them again, so its moves are also recorded in m_Placement, which outlives the loaded
 * points. The box and start point are stored values that a move must either shift or invalidate.
 * m_LoadMutex guards loading and dropping but not the use of a returned list, so callers must not
 * release paths that are still in use.
 */
#include "PathPlan/ScanLayer.h"

#include <algorithm>
#include <cmath>

#include "foundation/assertreport.h"

namespace
{
// Segments this short (planar, mm) say nothing about the feed rate.
constexpr float kMinFeedSegmentLength = 0.01f;
// A feed ratio at or below this is a travel move, not extrusion.
constexpr float kMinFeedRatio = 0.0001f;

// The starting values give way to the first point on both sides, and widening another box by an
// empty one leaves that box unchanged.
void SetEmptyBox(float fMin[3], float fMax[3])
{
    for (int i = 0; i < 3; ++i)
    {
        fMin[i] = kEmptyBoxMin;
        fMax[i] = kEmptyBoxMax;
    }
}

void WidenBox(const std::vector<ScanPoint>& points, float fMin[3], float fMax[3])
{
    for (const ScanPoint& p : points)
        WidenBox(p, fMin, fMax);
}

void WidenBox(const float fOtherMin[3], const float fOtherMax[3], float fMin[3], float fMax[3])
{
    for (int i = 0; i < 3; ++i)
    {
        fMin[i] = std::min(fMin[i], fOtherMin[i]);
        fMax[i] = std::max(fMax[i], fOtherMax[i]);
    }
}
}  // namespace

// ---------------------------------------------------------------------------
// CScanPath

void CScanPath::CopyFrom(const CScanPath& other)
{
    if (this != &other)
        *this = other;
}

void CScanPath::GetBox(float fMin[3], float fMax[3]) const
{
    SetEmptyBox(fMin, fMax);
    WidenBox(m_vecList, fMin, fMax);
}

// X and Y go through a 2x2 matrix (t[0], t[1], t[3], t[4]) and a shift; Z is only shifted. For a
// quarter turn with t[1] = 1, t[3] = -1, zeros at t[0] and t[4] and an X shift of 10, the point
// (2, 3) becomes (7, 2).
void CScanPath::Transform(const float t[9])
{
    for (ScanPoint& p : m_vecList)
    {
        // Both old values are saved first, because the new y still needs the old x.
        const float x = p.x();
        const float y = p.y();
        p.x() = t[0] * x + t[3] * y + t[6];
        p.y() = t[1] * x + t[4] * y + t[7];
        p.z() += t[8];
    }
    m_fZ += t[8];
}

// The a value of a point belongs to the segment that ends there: 0.25 over 5 mm gives 0.05. Travel
// and very short segments are skipped, and 0 means that no segment qualified.
float CScanPath::FirstSegmentFeedRatio() const
{
    for (size_t i = 1; i < m_vecList.size(); ++i)
    {
        const ScanPoint& from = m_vecList[i - 1];
        const ScanPoint& to = m_vecList[i];
        const float fLength = std::hypot(to.x() - from.x(), to.y() - from.y());
        if (fLength <= kMinFeedSegmentLength)
            continue;
        const float fRatio = to.a() / fLength;
        if (fRatio > kMinFeedRatio)
            return fRatio;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// CScanLayer, in memory

CScanLayer::~CScanLayer()
{
    DeletePaths();
}

// The number lives in the upper 16 bits and the lower 16 keep the other flags: number 5 on
// 0x00020003 gives 0x00050003. Numbers beyond 16 bits wrap, so 65536 is stored as 0.
void CScanLayer::SetLayerNumber(int nLayer)
{
    const uint32_t nLow = static_cast<uint32_t>(m_nFlags) & 0xFFFFu;
    const uint32_t nHigh = static_cast<uint32_t>(static_cast<uint16_t>(nLayer)) << 16;
    m_nFlags = static_cast<int32_t>(nHigh | nLow);
}

bool CScanLayer::HasWritablePaths() const
{
    // A file-backed layer that cannot read its paths is not dropped: the save
    // fails when it tries.
    if (IsFileBacked() && !m_bPathsLoaded)
        return true;
    return std::any_of(m_PathList.begin(), m_PathList.end(),
                       [](const CScanPath* path) { return !path->m_vecList.empty(); });
}

// Takes no lock itself: AcquirePaths and CopyFrom call it while holding m_LoadMutex, and a
// std::mutex must not be locked twice by one thread.
void CScanLayer::DeletePaths()
{
    for (CScanPath* path : m_PathList)
        delete path;
    m_PathList.clear();
    m_bPathsLoaded = false;
}

// Unlike ReleaseLoadedPaths, this also deletes the paths of an in-memory layer, which cannot be
// read back.
void CScanLayer::ClearPaths()
{
    std::lock_guard<std::mutex> lock(m_LoadMutex);
    DeletePaths();
}

void CScanLayer::ReleaseLoadedPaths()
{
    if (!IsFileBacked())
        return;
    std::lock_guard<std::mutex> lock(m_LoadMutex);
    DeletePaths();
}

// The list still belongs to the layer. The result is null when a file-backed layer cannot read its
// paths.
ScanPathList* CScanLayer::GetPathList()
{
    bool bLoadedHere = false;  // the paths stay loaded either way
    return AcquirePaths(bLoadedHere);
}

// bLoadedHere tells the caller whether this call brought the paths in, and so whether dropping
// them afterwards is its business.
ScanPathList* CScanLayer::AcquirePaths(bool& bLoadedHere)
{
    bLoadedHere = false;
    if (!IsFileBacked())
        return &m_PathList;
    std::lock_guard<std::mutex> lock(m_LoadMutex);
    // Checked under the lock, so a thread that waited while another loaded the paths uses them
    // instead of reading a second time.
    if (m_bPathsLoaded)
        return &m_PathList;
    if (!ReadFromOwnFile(0))
    {
        // A failed read may leave some paths behind; they are dropped so that a part is never
        // taken for the whole layer.
        DeletePaths();
        return nullptr;
    }
    bLoadedHere = true;
    return &m_PathList;
}

// Paths that are loaded now are moved directly, and the placement records the same move for a
// file-backed layer's next load; leaving out either would make the result depend on when the paths
// were loaded. A plain shift keeps the box and start point valid, so they are moved along.
void CScanLayer::Translate(float dx, float dy, float dz)
{
    if (IsFileBacked())
    {
        m_Placement[6] += dx;
        m_Placement[7] += dy;
        m_Placement[8] += dz;
    }
    if (HasBox())
    {
        m_BoxMin[0] += dx;
        m_BoxMin[1] += dy;
        m_BoxMin[2] += dz;
        m_BoxMax[0] += dx;
        m_BoxMax[1] += dy;
        m_BoxMax[2] += dz;
    }
    if (HasStartPoint())
    {
        m_StartPoint.x() += dx;
        m_StartPoint.y() += dy;
        m_StartPoint.z() += dz;
    }
    for (CScanPath* path : m_PathList)
    {
        for (ScanPoint& p : path->m_vecList)
        {
            p.x() += dx;
            p.y() += dy;
            p.z() += dz;
        }
        path->m_fZ += dz;
    }
    m_fZ += dz;
}

void CScanLayer::Transform(const float t[9])
{
    if (IsFileBacked())
    {
        // The new placement is t applied after the pending one.
        float* m = m_Placement;
        // The results go to locals first because later formulas still need the old entries. A
        // pending shift of (10, 0) followed by a quarter turn becomes a shift of (0, 10).
        const float m0 = t[0] * m[0] + t[3] * m[1];
        const float m1 = t[1] * m[0] + t[4] * m[1];
        const float m3 = t[0] * m[3] + t[3] * m[4];
        const float m4 = t[1] * m[3] + t[4] * m[4];
        const float m6 = t[0] * m[6] + t[3] * m[7] + t[6];
        const float m7 = t[1] * m[6] + t[4] * m[7] + t[7];
        m[0] = m0;
        m[1] = m1;
        m[3] = m3;
        m[4] = m4;
        m[6] = m6;
        m[7] = m7;
        m[8] += t[8];
        m[2] += t[2];
        m[5] += t[5];
    }
    // A rotated box is no box of the points any more.
    SetEmptyBox(m_BoxMin, m_BoxMax);
    // Marks the start point as unset, so that GetStartPoint takes it again from the transformed
    // paths.
    m_StartPoint.x() = kUnsetStartX;
    for (CScanPath* path : m_PathList)
        path->Transform(t);
    m_fZ += t[8];
}

// A box worked out from the points is not stored, so each such call walks them again. If the paths
// cannot be read, the result is the empty box, with no other sign of the failure.
void CScanLayer::GetBox(float fMin[3], float fMax[3])
{
    if (HasBox())
    {
        std::copy(m_BoxMin, m_BoxMin + 3, fMin);
        std::copy(m_BoxMax, m_BoxMax + 3, fMax);
        return;
    }
    SetEmptyBox(fMin, fMax);
    bool bLoadedHere = false;
    if (const ScanPathList* paths = AcquirePaths(bLoadedHere))
    {
        for (const CScanPath* path : *paths)
            WidenBox(path->m_vecList, fMin, fMax);
    }
    // Only paths this call loaded are dropped; another user may still hold the list if it was
    // loaded before.
    if (bLoadedHere)
        ReleaseLoadedPaths();
}

// The point found is stored for later calls, and unlike GetBox this leaves the paths loaded. For a
// layer without a first point, x comes back as kUnsetStartX.
void CScanLayer::GetStartPoint(ScanPoint& point)
{
    if (m_StartPoint.x() == kUnsetStartX)
    {
        const ScanPathList* paths = GetPathList();
        if (paths && !paths->empty() && !paths->front()->m_vecList.empty())
            m_StartPoint = paths->front()->m_vecList.front();
    }
    point = m_StartPoint;
}

void CScanLayer::CopyFrom(const CScanLayer& other)
{
    if (this == &other)
        return;
    m_fZ = other.m_fZ;
    m_fPrintTime = other.m_fPrintTime;
    m_fMaterialUsage = other.m_fMaterialUsage;
    m_nFlags = other.m_nFlags;
    m_nMaterial = other.m_nMaterial;
    m_nExtruder = other.m_nExtruder;
    m_nVersion = other.m_nVersion;
    std::copy(other.m_BoxMin, other.m_BoxMin + 3, m_BoxMin);
    std::copy(other.m_BoxMax, other.m_BoxMax + 3, m_BoxMax);
    m_StartPoint = other.m_StartPoint;
    m_nStoreMode = other.m_nStoreMode;
    std::copy(other.m_Placement, other.m_Placement + 9, m_Placement);
    m_SwitchScript = other.m_SwitchScript;
    m_StartScript = other.m_StartScript;
    m_EndScript = other.m_EndScript;
    m_fThickness = other.m_fThickness;

    // Only the target's lock is taken, so the source must not load or drop its paths during the
    // copy.
    std::lock_guard<std::mutex> lock(m_LoadMutex);
    DeletePaths();
    if (other.IsFileBacked())
    {
        // Paths the source has loaded are not copied. The copy reads its own from the shared file,
        // and the placement copied above brings the pending moves along.
        m_pFile = other.m_pFile;
        m_nPosition = other.m_nPosition;
        return;
    }
    m_PathList.reserve(other.m_PathList.size());
    for (const CScanPath* path : other.m_PathList)
    {
        CScanPath* copy = new CScanPath;
        copy->CopyFrom(*path);
        m_PathList.push_back(copy);
    }
}

void CScanLayer::ScalePaths(float fExtrusionScale, float fSpeed)
{
    // Changes to a file-backed layer's points would be lost as soon as its paths are dropped and
    // read again.
    HV_ASSERT(m_nStoreMode == CScanLayer::SCANLAYER_IN_MEM);
    for (CScanPath* path : m_PathList)
    {
        if (path->m_vecList.size() < 2)
            continue;
        if (fSpeed > 0)
            path->m_fSpeed = fSpeed;
        // Starts at the second point, since no segment leads to the first. A scale of 1.1 turns an
        // a value of 0.5 into 0.55; a scale or speed of zero or less leaves that value alone.
        for (size_t i = 1; i < path->m_vecList.size(); ++i)
        {
            ScanPoint& p = path->m_vecList[i];
            if (fExtrusionScale > 0)
                p.a() *= fExtrusionScale;
            if (fSpeed > 0)
                p.speed() = fSpeed;
        }
    }
}

void CScanLayer::SetPathTemperature(int nTemperature)
{
    HV_ASSERT(m_nStoreMode == CScanLayer::SCANLAYER_IN_MEM);
    for (CScanPath* path : m_PathList)
        path->m_nTemperature = nTemperature;
}

// ---------------------------------------------------------------------------
// CScanModel and the list helpers

CScanModel::~CScanModel()
{
    Clear();
}

// Deletes the layers, which the model owns, but leaves the start and end scripts as they are.
void CScanModel::Clear()
{
    for (CScanLayer* layer : m_LayerList)
        delete layer;
    m_LayerList.clear();
}

void CScanModel::CopyFrom(const CScanModel& other)
{
    if (this == &other)
        return;
    Clear();
    m_LayerList.reserve(other.m_LayerList.size());
    for (const CScanLayer* layer : other.m_LayerList)
    {
        CScanLayer* copy = new CScanLayer;
        copy->CopyFrom(*layer);
        m_LayerList.push_back(copy);
    }
    m_StartScript = other.m_StartScript;
    m_EndScript = other.m_EndScript;
}

// Keeps an ascending list ascending, and a layer of equal height goes behind those already there:
// 0.4 put into 0.2, 0.4, 0.6 lands just before 0.6. Only the pointer is stored, so whoever owns
// the list takes over the layer.
void InsertLayerByHeight(ScanLayerList& list, CScanLayer* layer)
{
    const auto it =
        std::find_if(list.begin(), list.end(),
                     [layer](const CScanLayer* other) { return other->m_fZ > layer->m_fZ; });
    list.insert(it, layer);
}

void TranslateLayerList(const ScanLayerList& list, float dx, float dy, float dz)
{
    for (CScanLayer* layer : list)
        layer->Translate(dx, dy, dz);
}

void TransformLayerList(const ScanLayerList& list, const float placement[9])
{
    for (CScanLayer* layer : list)
        layer->Transform(placement);
}

// An empty list gives the empty box, and a layer without points widens nothing. File-backed layers
// that have to be loaded for this are released one by one, so their paths are not all held at
// once.
void GetLayerListBox(const ScanLayerList& list, float fMin[3], float fMax[3])
{
    SetEmptyBox(fMin, fMax);
    for (CScanLayer* layer : list)
    {
        float fLayerMin[3];
        float fLayerMax[3];
        layer->GetBox(fLayerMin, fLayerMax);
        WidenBox(fLayerMin, fLayerMax, fMin, fMax);
    }
}
