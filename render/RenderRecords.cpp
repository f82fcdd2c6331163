// The render records: the document's data slots, which build a record's
// CPU vertex data and leave it for the next frame to upload, the links
// between records, the accessors and the visibility rule.

#include <QOpenGLVertexArrayObject>
#include <cmath>

#include "PathPlan/PrintTask.h"
#include "engine/CSupportBuilder.h"
#include "foundation/ColorDef.h"
#include "geometry/cmesh.h"
#include "geometry/path.h"
#include "render/CDataRender.h"
#include "render/GLData.h"
#include "render/RenderCheck.h"
#include "render/RenderColors.h"

namespace
{
// The entry of a colour list for an id, wrapping at its length (the tables
// hold six axis and six helper colours; ids beyond them reuse the entries).
QVector4D ListColor(const std::vector<ColorRGBA>& list, long long nIndex)
{
    // Returning early also keeps the modulo below from dividing by zero; the caller gets an
    // all-zero colour.
    if (list.empty())
        return QVector4D();
    const long long n = static_cast<long long>(list.size());
    // The remainder is taken twice because % keeps the sign of a negative id. With six entries, id
    // 7 gives entry 1, while -1 gives -1, then 5 after adding n, and stays 5.
    return ToVector(list[static_cast<size_t>(((nIndex % n) + n) % n)]);
}

// The brightness of the platform parts: the two floor parts differ so that
// the checkerboard shows, the wall stands out.
float PlatformFactor(int nEntityID)
{
    switch (nEntityID)
    {
        case 101:
            return 0.96f;
        case ID_PLAT_WALL:
            return 1.1f;
        default:
            return 1.0f;
    }
}

// A box counts as invalid when its x extent is inverted, which is how a box that has taken no
// points looks. The comparison uses the float values the record will store, and a flat box with
// equal ends passes.
bool BoxIsValid(const _BoundBox3<_Point3<double>>& box)
{
    return !(static_cast<float>(box.max.x) < static_cast<float>(box.min.x));
}

bool HasFacets(const CMesh& mesh)
{
    return !mesh.m_Facets.empty();
}
}  // namespace

// Narrows the document's double box to the record's floats. An invalid box is reported and the
// record keeps the box it had, so an empty model doesn't overwrite it with inverted ends.
bool CDataRender::StoreBox(ShaderData& data, const _BoundBox3<_Point3<double>>& box)
{
    if (!RENDER_CHECK(BoxIsValid(box), "box.IsValid()"))
        return false;
    data.boxMin = QVector3D(float(box.min.x), float(box.min.y), float(box.min.z));
    data.boxMax = QVector3D(float(box.max.x), float(box.max.y), float(box.max.z));
    return true;
}

// Common start of the records for layer models and print tasks. The check's result is not used:
// for an id that already exists, CreateShaderData hands back the old record, which then gets these
// colours and the T_Layers flag on top of the flags it has. The data itself is built by the caller
// afterwards.
ShaderData& CDataRender::CreateLayerRecord(int nEntityID)
{
    RENDER_CHECK(m_SDataMap.find(nEntityID) == m_SDataMap.end(),
                 "m_SDataMap.find(nEntityID) == m_SDataMap.end()");
    ShaderData& data = CreateShaderData(nEntityID);
    data.typeFlag.set(T_Layers);
    data.CustomColor = {ListColor(ColorDef::GetInstance()->ModelColors, nEntityID),
                        RoleColor(ColorDef::kModelBack), RoleColor(ColorDef::kModelBase)};
    data.nEntityID = nEntityID;
    return data;
}

ShaderData& CDataRender::CreateShaderData(int nEntityID)
{
    // The id is both the map key and the constructor argument. An existing record is returned
    // untouched. Map nodes don't move when others are added or erased, which is what lets records
    // point to each other through their parent field.
    auto [it, bNew] = m_SDataMap.try_emplace(nEntityID, nEntityID);
    (void)bNew;
    return it->second;
}

// Leaves mesh data for the next upload as a single draw range from 0 to the data's size. The
// ranges must be read before the move empties glData. The other pending kind is dropped, so that a
// record never waits with a mesh and a path at once, and bLineLayout tells which of the two
// layouts applies.
void CDataRender::SetPendingData(ShaderData& data, std::unique_ptr<GLMeshData> glData)
{
    data.drawStarts = {0u, static_cast<unsigned>(glData->size())};
    data.layerStarts = glData->HeadIdx;
    data.pendingPath.reset();
    data.pendingMesh = std::move(glData);
    data.bLineLayout = false;
}

// Counterpart for line data: here drawStarts takes the path heads, so the ranges follow the paths
// rather than covering the whole buffer in one. As in the mesh version, the heads are copied
// before ownership passes to the record.
void CDataRender::SetPendingData(ShaderData& data, std::unique_ptr<GLPathData> glData)
{
    data.drawStarts.assign(glData->PathHeadIdx.begin(), glData->PathHeadIdx.end());
    data.layerStarts = glData->LayerHeadIdx;
    data.pendingMesh.reset();
    data.pendingPath = std::move(glData);
    data.bLineLayout = true;
}

// --- Meshes ---------------------------------------------------------------------

void CDataRender::AddMeshGLData(const CMesh* mesh)
{
    CheckThread();
    if (!RENDER_CHECK(mesh, "mesh"))
        return;
    const int nEntityID = mesh->m_nEntityID;
    RENDER_CHECK(nEntityID > 0, "nEntityID>0");
    // Neither check stops the method. With an id already in the map, the code below goes on with
    // the existing record, replaces its colours and adds to its flags.
    RENDER_CHECK(m_SDataMap.find(nEntityID) == m_SDataMap.end(),
                 "m_SDataMap.find(nEntityID) == m_SDataMap.end()");
    ShaderData& data = CreateShaderData(nEntityID);

    ColorDef& colors = *ColorDef::GetInstance();
    data.CustomColor.clear();
    // The id range decides the colours, the flags and the starting state. CustomColor gets three
    // entries in every branch: the main colour, the back colour and the base colour.
    if (nEntityID >= kFirstPlatformID && nEntityID <= kLastPlatformID)
    {
        const float f = PlatformFactor(nEntityID);
        if (nEntityID == ID_PLAT_WALL)
        {
            data.CustomColor.push_back(RoleColor(ColorDef::kPlatformTop));
            data.CustomColor.push_back(RoleColor(ColorDef::kPlatformTop));
        }
        else
        {
            data.CustomColor.push_back(RoleColor(ColorDef::kPlatform) * f);
            data.CustomColor.push_back(RoleColor(ColorDef::kModelBack) * f);
        }
        data.CustomColor.push_back(RoleColor(ColorDef::kModelBase));
        data.stateFlag.set(S_Transparent);
        data.typeFlag.set(T_Plat);
    }
    else if (nEntityID >= kFirstAxisID && nEntityID <= kLastAxisID)
    {
        // The offset makes the first axis id take entry 0 of the list, the next one entry 1, and
        // so on; the planes do the same with the helper colours.
        data.CustomColor.push_back(ListColor(colors.AxisColors, nEntityID - kFirstAxisID));
        data.CustomColor.push_back(RoleColor(ColorDef::kModelBack));
        data.CustomColor.push_back(RoleColor(ColorDef::kModelBase));
        data.typeFlag.set(T_Axis);
    }
    else if (nEntityID >= kFirstPlaneID && nEntityID <= kLastPlaneID)
    {
        data.CustomColor.push_back(ListColor(colors.HelperColors, nEntityID - kFirstPlaneID));
        data.CustomColor.push_back(RoleColor(ColorDef::kModelBack));
        data.CustomColor.push_back(RoleColor(ColorDef::kModelBase));
        // Planes start hidden, so IsVisible rejects them until something clears the bit.
        data.stateFlag.set(S_Hidden);
        data.stateFlag.set(S_Transparent);
        data.typeFlag.set(T_Plane);
    }
    else
    {
        data.CustomColor.push_back(ListColor(colors.ModelColors, nEntityID));
        data.CustomColor.push_back(RoleColor(ColorDef::kModelBack));
        data.CustomColor.push_back(RoleColor(ColorDef::kModelBase));
        data.typeFlag.set(T_Mesh);
    }
    data.nEntityID = nEntityID;
    // The record must exist by now: UpdateMeshGLData calls back into this method for an id it
    // can't find, and the two would otherwise call each other without end.
    UpdateMeshGLData(mesh);

    // The box is set only when the mesh is added. A later UpdateMeshGLData of a known record
    // leaves it alone, so a changed extent has to come through UpdateEntityBox.
    if (RENDER_CHECK(BoxIsValid(mesh->m_Box), "box.IsValid()"))
    {
        data.boxMin =
            QVector3D(float(mesh->m_Box.min.x), float(mesh->m_Box.min.y), float(mesh->m_Box.min.z));
        data.boxMax =
            QVector3D(float(mesh->m_Box.max.x), float(mesh->m_Box.max.y), float(mesh->m_Box.max.z));
    }
    if (nEntityID >= kFirstUserID && nEntityID <= kLastSelectableID)
        Host().Cmd(QString("sel reset %1").arg(nEntityID));
    if (data.typeFlag[T_Plat])
        ResetView();
    Host().UICmd("modeltree update");
}

// Rebuilds the vertex data of a known mesh and keeps its colours, flags, box, links and transform.
// An unknown id takes the way through AddMeshGLData, which creates the record and comes back here
// once.
void CDataRender::UpdateMeshGLData(const CMesh* mesh)
{
    CheckThread();
    if (!RENDER_CHECK(mesh, "mesh"))
        return;
    ShaderData* pData = FindShaderData(mesh->m_nEntityID);
    if (!pData)
    {
        AddMeshGLData(mesh);
        return;
    }
    ShaderData& data = *pData;
    // The old GPU objects are retired before the new data is left pending. The false marks a
    // record that lives on; EraseRecord passes true for one that goes.
    RetireGpuObjects(data, false);

    auto glData = std::make_unique<GLMeshData>();
    BuildMeshGLData(*mesh, *glData);
    SetPendingData(data, std::move(glData));

    // A mesh with surfaces also gets their loops as lines, kept in a sub record of its own because
    // a record holds either mesh or path data. The sub record is recognised by T_Outline and
    // reused, so repeated updates don't pile up outlines.
    if (!mesh->m_Surfaces.empty())
    {
        ShaderData* pOutline = nullptr;
        for (ShaderData& sub : data.subDatas)
        {
            if (sub.typeFlag[T_Outline])
            {
                pOutline = &sub;
                break;
            }
        }
        if (!pOutline)
        {
            pOutline = &data.subDatas.emplace_back(mesh->m_nEntityID);
            pOutline->typeFlag.set(T_Layers);
            pOutline->typeFlag.set(T_Sub);
            pOutline->typeFlag.set(T_Outline);
        }
        // The outline carries the id of its mesh but is no entry of the map, so FindShaderData
        // with that id still returns the mesh record.
        pOutline->nEntityID = mesh->m_nEntityID;
        RetireGpuObjects(*pOutline, false);
        auto loops = std::make_unique<GLPathData>();
        BuildMeshLoopsGLData(*mesh, *loops);
        SetPendingData(*pOutline, std::move(loops));
    }
}

// --- Layer models and tasks -------------------------------------------------------

void CDataRender::AddLayerGLData(const CLayers* layers)
{
    CheckThread();
    if (!RENDER_CHECK(layers, "layers"))
        return;
    const int nEntityID = layers->m_nEntityID;
    ShaderData& data = CreateLayerRecord(nEntityID);
    // This finds the record created just above and fills it, rather than coming back here.
    UpdateLayersGLData(layers);
    // The line builder rewrote the box with the extent of the drawn points.
    StoreBox(data, layers->m_Box);
    if (nEntityID >= kFirstUserID && nEntityID <= kLastSelectableID)
    {
        // Only adding a user entity resets the layer range; an update through UpdateLayersGLData
        // leaves the range as it is.
        m_nLayer1 = 0;
        m_nLayer2 = 100000;
        Host().Cmd(QString("sel reset %1").arg(nEntityID));
    }
    Host().UICmd("modeltree update");
    // IsVisible rejects T_Layers records while the 2D view is off, so the new model would not show
    // without this.
    SetShow2D(true);
}

void CDataRender::UpdateLayersGLData(const CLayers* layers)
{
    CheckThread();
    if (!RENDER_CHECK(layers, "layers"))
        return;
    ShaderData* pData = FindShaderData(layers->m_nEntityID);
    if (!pData)
    {
        AddLayerGLData(layers);
        return;
    }
    ShaderData& data = *pData;
    RetireGpuObjects(data, false);
    // Modes 0 and 1 ask for tubes, with the flag true for 0 and false for 1. If the builder
    // returns false, its partial data is discarded and the code falls through to lines, as it does
    // for the other modes. Mode 2 also builds lines, but with the last argument true.
    if (m_nPathSimuMode == 0 || m_nPathSimuMode == 1)
    {
        auto glData = std::make_unique<GLMeshData>();
        if (BuildLayersTubeData(*layers, *glData, m_nPathSimuMode == 0))
        {
            SetPendingTubes(data, std::move(glData));
            return;
        }
    }
    // The builder writes the layers' box, which the document leaves to the
    // renderer to refresh; the object itself is the document's own (not
    // const), only the slot's signature is.
    auto glData = std::make_unique<GLPathData>();
    BuildLayersLineData(const_cast<CLayers&>(*layers), *glData, 1, m_nPathSimuMode == 2);
    SetPendingLines(data, std::move(glData));
}

namespace
{
// The box of the task's model layers; min above max for a task without
// points.
_BoundBox3<_Point3<double>> TaskBox(const CPrintTask& task)
{
    float fMin[3];
    float fMax[3];
    GetLayerListBox(task.m_ScanModel.m_LayerList, fMin, fMax);
    _BoundBox3<_Point3<double>> box;
    // The corners are added only when all three axes are in order. Adding an inverted pair would
    // turn it into a real extent: min 1 and max -1 on an axis would come out as the range -1 to 1,
    // and StoreBox would accept a box for a task without points.
    if (fMin[0] <= fMax[0] && fMin[1] <= fMax[1] && fMin[2] <= fMax[2])
    {
        box.AddPoint({fMin[0], fMin[1], fMin[2]});
        box.AddPoint({fMax[0], fMax[1], fMax[2]});
    }
    return box;
}
}  // namespace

void CDataRender::SetPendingTubes(ShaderData& data, std::unique_ptr<GLMeshData> glData)
{
    SetPendingData(data, std::move(glData));
    // The kind of a record can change with each rebuild, since the path mode may have changed or
    // the tube builder may have declined. SetPendingLines therefore clears this flag and
    // SetPendingTubes sets it; leaving either out would keep the flag of the previous build.
    data.typeFlag.set(T_PathMesh);
    RENDER_CHECK(data.typeFlag[T_Layers], "sData->typeFlag[T_Layers]");
}

void CDataRender::SetPendingLines(ShaderData& data, std::unique_ptr<GLPathData> glData)
{
    SetPendingData(data, std::move(glData));
    data.typeFlag.reset(T_PathMesh);
    RENDER_CHECK(data.typeFlag[T_Layers], "sData->typeFlag[T_Layers]");
}

// Makes the same choice between tubes and lines as UpdateLayersGLData, with the colour mode and
// its value range passed on to the builders. The record must already carry T_Layers, which
// CreateLayerRecord sets; box and layer range are left to the caller.
void CDataRender::BuildTaskData(ShaderData& data, CPrintTask& task)
{
    RetireGpuObjects(data, false);
    if (m_nPathSimuMode == 0 || m_nPathSimuMode == 1)
    {
        auto glData = std::make_unique<GLMeshData>();
        if (BuildTaskTubeData(task, *glData, 0, m_nPathSimuMode == 0, m_nPathColorMode,
                              m_dColorFrom, m_dColorTo))
        {
            SetPendingTubes(data, std::move(glData));
            return;
        }
    }
    auto glData = std::make_unique<GLPathData>();
    BuildTaskLineData(task, *glData, m_nPathSimuMode == 2, 0, m_nPathColorMode, m_dColorFrom,
                      m_dColorTo);
    SetPendingLines(data, std::move(glData));
}

void CDataRender::AddTaskGLData(const void* pTask, int nEntityID)
{
    CheckThread();
    if (!RENDER_CHECK(pTask, "pTask"))
        return;
    // The builders read the task's layers through copies; they take it as
    // changeable because reading a kept layer loads its paths.
    CPrintTask& task = *const_cast<CPrintTask*>(static_cast<const CPrintTask*>(pTask));
    ShaderData& data = CreateLayerRecord(nEntityID);
    BuildTaskData(data, task);
    // For a task without points the box is inverted, so StoreBox reports it and the record keeps
    // the box it was created with.
    StoreBox(data, TaskBox(task));
    const bool bSelectable = nEntityID >= kFirstUserID && nEntityID <= kLastSelectableID;
    // The auxiliary entity resets the layer range like a selectable one, but the selection command
    // below depends on the selectable range alone.
    if (bSelectable || nEntityID == ENTITYID_AUXI)
    {
        m_nLayer1 = 0;
        m_nLayer2 = 100000;
    }
    if (bSelectable)
        Host().Cmd(QString("sel reset %1").arg(nEntityID));
    Host().UICmd("modeltree update");
    SetShow2D(true);
}

void CDataRender::UpdateTaskGLData(const void* pTask, int nEntityID)
{
    CheckThread();
    if (!RENDER_CHECK(pTask, "pTask"))
        return;
    ShaderData* pData = FindShaderData(nEntityID);
    if (!pData)
    {
        AddTaskGLData(pTask, nEntityID);
        return;
    }
    // The cast is unchecked: the pointer must be to a CPrintTask that is still alive when the slot
    // runs. Only the vertex data is rebuilt, so the record's box and the layer range stay as
    // AddTaskGLData left them.
    BuildTaskData(*pData, *const_cast<CPrintTask*>(static_cast<const CPrintTask*>(pTask)));
}

// --- Supports ---------------------------------------------------------------------

void CDataRender::UpdateSupportData(const void* pSup, int nParentID)
{
    CheckThread();
    if (!RENDER_CHECK(pSup, "pSup"))
        return;
    // One support feeds up to three records: its top surface, top mesh and body mesh. Each has its
    // own entity id, and a part without facets is skipped, which leaves any record it already has
    // unchanged.
    const CSupport& sup = *static_cast<const CSupport*>(pSup);
    const bool bEnabled = sup.m_bEnabled;
    ColorDef& colors = *ColorDef::GetInstance();
    const float fDim = colors.FadeFactor;
    // The two lists are read in pairs by SetEntitySDataFlags, which passes each value to ApplyBit
    // as the operation for the bit at the same position.
    const QVector<int> bits{S_Hidden, S_Transparent};
    const QVector<int> values{bEnabled ? 0 : 1, bEnabled ? 0 : 1};

    if (HasFacets(sup.m_TopSurf))
    {
        // This goes first because it creates a missing record; SetEntityTypeColor would silently
        // do nothing without one, and SetParent would report a failure.
        UpdateMeshGLData(&sup.m_TopSurf);
        QVector4D c;
        // The mask is the whole type word, not a single bit, and replaces the flags AddMeshGLData
        // gave the record. For example 273 = 256 + 16 + 1 sets bits 8, 4 and 0, while 529 = 512 +
        // 16 + 1 sets bits 9, 4 and 0. The value 17, the part common to all the masks used here,
        // stays for an unknown type.
        int nMask = 17;
        switch (sup.m_Type)
        {
            case SurfaceSupport:
                c = RoleColor(ColorDef::kSupportType1);
                nMask = 273;
                break;
            case EdgeSupport:
                c = RoleColor(ColorDef::kSupportType2);
                nMask = 529;
                break;
            case PointSupport:
                c = RoleColor(ColorDef::kSupportType3);
                nMask = 529;
                break;
            default:
                RENDER_CHECK(false, "0 && \"Error support type\"");
                break;
        }
        // For a disabled support the fade goes into all three colours, and the third is faded once
        // more below. With a factor of 0.5 the first colour ends at 0.5 of the original and the
        // third at 0.25.
        if (!bEnabled)
            c *= fDim;
        SetEntityTypeColor(sup.m_TopSurf.m_nEntityID, nMask, {c, 0.9f * c, fDim * c});
        if (nParentID >= 0)
            SetParent(nParentID, sup.m_TopSurf.m_nEntityID);
    }
    const struct
    {
        // The meshes are held by reference, so building this table copies no geometry.
        const CMesh& mesh;
        ColorDef::SingleColor nColor;
        int nMask;
    } parts[] = {
        {sup.m_TopMesh, ColorDef::kSpringGreen, 2065},
        {sup.m_BodyMesh, ColorDef::kOrange, 1041},
    };
    for (const auto& part : parts)
    {
        if (!HasFacets(part.mesh))
            continue;
        UpdateMeshGLData(&part.mesh);
        const QVector4D c = RoleColor(bEnabled ? part.nColor : ColorDef::kSlateGray);
        SetEntityTypeColor(part.mesh.m_nEntityID, part.nMask,
                           {c, RoleColor(ColorDef::kModelBack), fDim * c});
        // Only the top and body meshes take these state bits. The top surface gets none and shows
        // a disabled support by its faded colour alone.
        SetEntitySDataFlags(part.mesh.m_nEntityID, bits, values);
        if (nParentID >= 0)
            SetParent(nParentID, part.mesh.m_nEntityID);
    }
}

void CDataRender::UpdateSupportsData(const void* data)
{
    CheckThread();
    if (!RENDER_CHECK(data, "data"))
        return;
    const CSupportBuilder& builder = *static_cast<const CSupportBuilder*>(data);
    // Without a mesh the parent id is -1, which makes UpdateSupportData skip the linking and leave
    // the parts' existing links as they are.
    const int nParentID = builder.m_Mesh ? builder.m_Mesh->m_nEntityID : -1;
    for (const CSupport& sup : builder.m_Supports)
        UpdateSupportData(&sup, nParentID);
}

// --- Kind, colours and state ------------------------------------------------------

void CDataRender::SetEntityTypeColor(int nEntityID, int nType, QVector<QVector4D> colors)
{
    CheckThread();
    ShaderData* pData = FindShaderData(nEntityID);
    if (!pData)
        return;
    // A positive type replaces all type flags at once, so it has to name every flag the record
    // should keep. Zero or a negative value changes the colours only.
    if (nType > 0)
        pData->typeFlag = std::bitset<kRecordBits>(static_cast<unsigned long>(nType));
    // The list grows but never shrinks: one colour given to a record that has three replaces entry
    // 0 and keeps the other two.
    if (pData->CustomColor.size() < static_cast<size_t>(colors.size()))
        pData->CustomColor.resize(static_cast<size_t>(colors.size()), QVector4D());
    for (int i = 0; i < colors.size(); ++i)
        pData->CustomColor[static_cast<size_t>(i)] = colors[i];
}

// Bits outside the record's range are ignored, which callers rely on when they pass -1. An
// operation that is neither clear nor flip sets the bit.
void CDataRender::ApplyBit(std::bitset<kRecordBits>& bits, int nBit, int nOp)
{
    if (nBit < 0 || nBit >= kRecordBits)
        return;
    if (nOp == Bit_Clear)
        bits.reset(static_cast<size_t>(nBit));
    else if (nOp == Bit_Flip)
        bits.flip(static_cast<size_t>(nBit));
    else
        bits.set(static_cast<size_t>(nBit));
}

void CDataRender::SetEntitySDataFlags(int nEntityID, QVector<int> bits, QVector<int> values)
{
    CheckThread();
    ShaderData* pData = FindShaderData(nEntityID);
    if (!pData)
        return;
    RENDER_CHECK(bits.size() == values.size(), "bits.size() == values.size()");
    // If the lists differ in length, the surplus is dropped after the report: three bits with two
    // values change the first two bits.
    const int n = std::min(bits.size(), values.size());
    for (int i = 0; i < n; ++i)
        ApplyBit(pData->stateFlag, bits[i], values[i]);
}

void CDataRender::ShowGroupColor(int nEntityID, int nFlag)
{
    CheckThread();
    if (ShaderData* pData = FindShaderData(nEntityID))
        ApplyBit(pData->stateFlag, S_GroupColor, nFlag);
}

bool CDataRender::UpdateEntityBox(int nEntityID, QVector3D min, QVector3D max)
{
    CheckThread();
    ShaderData* pData = FindShaderData(nEntityID);
    if (!pData)
        return false;
    pData->boxMin = min;
    pData->boxMax = max;
    return true;
}

void CDataRender::UpdateEntityBoxByDoc(std::vector<int> entityIDs, bool bUpdateVolArea)
{
    CheckThread();
    Host().UpdateEntityBoxByDoc(std::move(entityIDs), bUpdateVolArea);
}

void CDataRender::UpdateModelTreeByRender()
{
    CheckThread();
    Host().UICmd("modeltree update");
}

// --- Deletion and links -----------------------------------------------------------

void CDataRender::EraseRecord(std::map<int, ShaderData>::iterator it)
{
    ShaderData& data = it->second;
    // No record keeps a pointer to or the id of one that goes.
    for (auto& [nID, other] : m_SDataMap)
    {
        // Children outlive their parent: they stay in the map as records without one. Left in
        // place, the pointer would dangle as soon as the node is erased, and IsVisible would
        // follow it.
        if (other.parent == &data)
            other.parent = nullptr;
    }
    if (data.parent)
        data.parent->childIDs.erase(data.nEntityID);
    // This must come before the erase, which destroys the record that data refers to.
    RetireGpuObjects(data, true);
    m_SDataMap.erase(it);
}

void CDataRender::DelEntityData(QVector<int> nEntityIDs, QString name)
{
    CheckThread();
    for (int nID : nEntityIDs)
    {
        // Ids without a record are passed over, and so is an id listed twice, since its record is
        // gone by the second lookup.
        auto it = m_SDataMap.find(nID);
        if (it != m_SDataMap.end())
            EraseRecord(it);
    }
    if (!name.isEmpty())
        Host().PushPrompt("Delete entity: " + name, 0);
}

void CDataRender::DeletePlatformData()
{
    // The ids are gathered first because DelEntityData erases from the map, which would invalidate
    // the iterator of a loop still running over it. The empty name suppresses the prompt for each
    // part.
    QVector<int> ids;
    for (const auto& [nID, data] : m_SDataMap)
    {
        if (data.typeFlag[T_Plat])
            ids.push_back(nID);
    }
    for (int nID : ids)
        DelEntityData({nID}, QString());
}

void CDataRender::SetParent(int nParentID, int nChildID)
{
    CheckThread();
    if (!RENDER_CHECK(nParentID >= 0 && nChildID >= 0, "nParentID>=0 && nChildID>=0"))
        return;
    ShaderData* pParent = FindShaderData(nParentID);
    ShaderData* pChild = FindShaderData(nChildID);
    if (!RENDER_CHECK(pParent && pChild, "parent && child"))
        return;
    // A link that makes a record its own ancestor would send the walks
    // along the parent chain round for ever.
    for (const ShaderData* p = pParent; p; p = p->parent)
    {
        // The walk starts at the new parent itself, so linking a record to itself is refused too.
        // It comes to an end because the links made earlier passed the same test.
        if (!RENDER_CHECK(p != pChild, "no parent cycle"))
            return;
    }
    // A link has two halves, the child's pointer and the parent's list of ids, and they must
    // change together. Without this step a child moved to a new parent would still be listed under
    // the old one.
    if (pChild->parent && pChild->parent != pParent)
        pChild->parent->childIDs.erase(nChildID);
    pParent->childIDs.insert(nChildID);
    pChild->parent = pParent;
}

// --- Accessors ----------------------------------------------------------------------

ShaderData* CDataRender::FindShaderData(int nEntityID)
{
    // Looks among the map's own records only; sub records such as outlines are not found. The
    // pointer stays valid until that record is erased.
    auto it = m_SDataMap.find(nEntityID);
    return it == m_SDataMap.end() ? nullptr : &it->second;
}

const ShaderData* CDataRender::FindShaderData(int nEntityID) const
{
    auto it = m_SDataMap.find(nEntityID);
    return it == m_SDataMap.end() ? nullptr : &it->second;
}

void CDataRender::GetEntityBox(int nEntityID, QVector3D& min, QVector3D& max) const
{
    // For an unknown id min and max keep the caller's values, so set them beforehand if they are
    // used afterwards.
    if (const ShaderData* pData = FindShaderData(nEntityID))
    {
        min = pData->boxMin;
        max = pData->boxMax;
    }
}

bool CDataRender::TestEntityStateBit(int nEntityID, uint nBit) const
{
    const ShaderData* pData = FindShaderData(nEntityID);
    // The range test has to stand before the access, because indexing a bitset beyond its size is
    // undefined. An unknown id reads as a cleared bit.
    return pData && nBit < kRecordBits && pData->stateFlag[nBit];
}

void CDataRender::SetEntityStateBit(int nEntityID, uint nBit, BitOperate bitOp)
{
    // A bit out of range is turned into -1, which ApplyBit ignores, rather than converting a large
    // unsigned value to int.
    if (ShaderData* pData = FindShaderData(nEntityID))
        ApplyBit(pData->stateFlag, nBit < kRecordBits ? int(nBit) : -1, bitOp);
}

bool CDataRender::IsEntitySelected(int nEntityID) const
{
    return TestEntityStateBit(nEntityID, S_Selected);
}

bool CDataRender::IsEntityTransparent(int nEntityID) const
{
    return TestEntityStateBit(nEntityID, S_Transparent);
}

QVector4D CDataRender::GetEntityColor(int nEntityID) const
{
    const ShaderData* pData = FindShaderData(nEntityID);
    return pData && !pData->CustomColor.empty() ? pData->CustomColor[0] : QVector4D();
}

int CDataRender::GetEntitySurfIndex(int nEntityID) const
{
    const ShaderData* pData = FindShaderData(nEntityID);
    // An unknown id gives the same -1 that PickThingByID stores when an entity pick clears the
    // current surface.
    return pData ? pData->nCurSurf : -1;
}

QMatrix4x4 CDataRender::GetEntityTransMatrix(int nEntityID) const
{
    const ShaderData* pData = FindShaderData(nEntityID);
    // An unknown id is reported and yields the identity matrix, which is what QMatrix4x4
    // constructs by default.
    if (!RENDER_CHECK(pData, "data && \"Can't find the entity's trans matrix\""))
        return QMatrix4x4();
    return pData->transMatrix;
}

void CDataRender::ResetEntityTransform(int nEntityID)
{
    if (ShaderData* pData = FindShaderData(nEntityID))
    {
        pData->transMatrix.setToIdentity();
        // The undo steps go with the transform they were recorded for; otherwise an undo after the
        // reset could bring back an earlier state.
        pData->undoList.clear();
    }
}

bool CDataRender::IsVisible(const ShaderData* pData) const
{
    if (!pData)
        return false;
    const bool bShow3D = IsShow3D();
    const bool bShow2D = IsShow2D();
    // The rule is applied to the record and then to each ancestor, so hiding a parent, or
    // switching off the view its kind belongs to, hides everything linked below it.
    for (const ShaderData* p = pData; p; p = p->parent)
    {
        if (p->stateFlag[S_Hidden])
            return false;
        if ((p->typeFlag[T_Mesh] && !bShow3D) || (p->typeFlag[T_Layers] && !bShow2D))
            return false;
        // In this mode the first record on the way up that IsEntity accepts settles the answer,
        // and ancestors above it are not checked. It shows only if it is the entity m_nSupEntityID
        // or a direct child of it. With m_nSupEntityID at 1000, a support whose parent is 1000
        // passes, and a model without a parent is rejected.
        if (m_nSupMode == 1 && IsEntity(p->nEntityID))
        {
            return p->nEntityID == m_nSupEntityID ||
                   (p->parent && p->parent->nEntityID == m_nSupEntityID);
        }
    }
    return true;
}

bool CDataRender::IsEntityVisible(int nEntityID) const
{
    return IsVisible(FindShaderData(nEntityID));
}

void CDataRender::SetShow3D(bool bShow)
{
    // The state lives in the host, and its setter is called only for a real change, so callers may
    // ask for the view as often as they like.
    if (Host().Show3D() == int(bShow))
        return;
    Host().SetShow3D(bShow ? 1 : 0);
}

void CDataRender::SetShow2D(bool bShow)
{
    if (Host().Show2D() == int(bShow))
        return;
    Host().SetShow2D(bShow ? 1 : 0);
}

bool CDataRender::IsShow3D() const
{
    return Host().Show3D() != 0;
}

bool CDataRender::IsShow2D() const
{
    return Host().Show2D() != 0;
}

void CDataRender::SelectModels(bool bReset, std::vector<int> ids)
{
    CheckThread();
    // What the ids mean depends on this step. After a reset, the flip below selects them; without
    // one it toggles them, so a selected entity in the list becomes unselected.
    if (bReset)
    {
        for (ShaderData* pData : CollectDataByType(kMaskMesh | kMaskLayers))
            pData->stateFlag.reset(S_Selected);
    }
    bool bMesh = false;
    bool bLayers = false;
    for (int nID : ids)
    {
        ShaderData* pData = FindShaderData(nID);
        if (!pData)
            continue;
        // Because this flips, an id listed twice ends up as it was before the loop.
        pData->stateFlag.flip(S_Selected);
        // The view of each kind found is switched on below even if the flip has just deselected
        // the entity. A record with both flags counts as a mesh.
        if (pData->typeFlag[T_Mesh])
            bMesh = true;
        else if (pData->typeFlag[T_Layers])
            bLayers = true;
    }
    if (bMesh)
        SetShow3D(true);
    if (bLayers)
        SetShow2D(true);
    Host().UICmd("modeltree update");
}

bool CDataRender::MatchesMask(const ShaderData& data, int nTypeMask)
{
    // One shared bit is enough: type word 17 matches mask 16 and not mask 2. The step through
    // unsigned keeps a mask with its top bit set from being sign-extended where unsigned long is
    // wider than int.
    return (data.typeFlag.to_ulong() & static_cast<unsigned long>(unsigned(nTypeMask))) != 0;
}

std::vector<ShaderData*> CDataRender::CollectDataByType(int nTypeMask)
{
    std::vector<ShaderData*> list;
    for (auto& [nID, data] : m_SDataMap)
    {
        if (MatchesMask(data, nTypeMask))
            list.push_back(&data);
        // Sub records are tested by their own flags, so one can be listed without the record that
        // holds it. Records come in ascending id order, each followed by its sub records. The
        // pointers must not be kept beyond the erasure of a record.
        for (ShaderData& sub : data.subDatas)
        {
            if (MatchesMask(sub, nTypeMask))
                list.push_back(&sub);
        }
    }
    return list;
}
