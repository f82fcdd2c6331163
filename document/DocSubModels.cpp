// Sub-models of a model entity and its height-range sub-configurations.

#include <QVector4D>

#include "document/CDataDoc.h"
#include "document/DocCheck.h"
#include "foundation/ColorDef.h"
#include "foundation/cfutility.h"
#include "geometry/shapes/IGenerator.h"
#include "render/CDataRender.h"

namespace
{
// The default fourth parameter of a primitive (segments of round shapes).
constexpr float kDefaultShapeDetail = 36.0f;
// A sub-model is drawn darker than the models and its back darker still.
constexpr float kSubModelShade = 0.7f;
// Applied on top of kSubModelShade, so the back has 0.7 * 0.9 = 0.63 of the palette colour.
constexpr float kSubModelBackShade = 0.9f;

// Returns the front colour, the back colour and a faded one, in that order. The scaling covers all
// four components, so alpha shrinks too: an alpha of 1 becomes 0.7 in front.
QVector<QVector4D> SubModelColors(int nSubID)
{
    const ColorDef& table = *ColorDef::GetInstance();
    const std::vector<ColorRGBA>& palette = table.ModelColors;
    // Guards the modulo below against a division by zero.
    if (palette.empty())
        return {};
    // The palette repeats: with 8 colours, ID 19 takes entry 3.
    const ColorRGBA& c = palette[static_cast<size_t>(nSubID) % palette.size()];
    const QVector4D base = QVector4D(c.r, c.g, c.b, c.a) * kSubModelShade;
    return {base, base * kSubModelBackShade, base * table.FadeFactor};
}
}  // namespace

// Stores the mesh in the entity's property and tells the renderer about it. The mesh needs its
// final entity ID beforehand, because the stored sub-model is found again by that ID.
void CDataDoc::AnnounceSubModel(EntityProperty& property, int nEntityID, CMesh& mesh,
                                const std::string& strName)
{
    DPU& dpu = property.dpu;
    if (dpu.AddSubModel(mesh, strName, 0, 0) != 1)
        return;
    // The caller's mesh is a local that soon disappears, so the queued signal has to point to the
    // sub-model kept in the DPU.
    SubModel* pSub = dpu.FindSubModel(mesh.m_nEntityID);
    if (!pSub)
        return;
    emit signal_AddMeshToGL(&pSub->mesh);
    // Parent and colours follow the mesh signal, because the renderer's record they refer to is
    // made by that announcement.
    emit signal_SetParent(nEntityID, mesh.m_nEntityID);
    emit signal_SetMeshTypeColor(mesh.m_nEntityID, kSubModelTypeBits,
                                 SubModelColors(mesh.m_nEntityID));
}

// The array must hold at least three values, and four for a prism, a pyramid or a star.
void CDataDoc::AddSubModel(int nEntityID, int nType, QString name, double* params)
{
    CheckThread();
    if (RefuseWhileBuilding())
        return;
    EntityProperty* property = GetEntityProperty(nEntityID);
    if (!property || !params)
        return;
    CShapeParams shape;
    shape.p0 = static_cast<float>(params[0]);
    shape.p1 = static_cast<float>(params[1]);
    shape.p2 = static_cast<float>(params[2]);
    shape.p3 = kDefaultShapeDetail;
    // A prism takes its third value from params[3] in place of params[2] and keeps the default
    // detail; pyramids and stars use params[3] as their fourth value.
    if (nType == SHAPE_PRISM)
        shape.p2 = static_cast<float>(params[3]);
    if (nType == SHAPE_PYRAMID || nType == SHAPE_STAR)
        shape.p3 = static_cast<float>(params[3]);

    const bool bWrong = nType == SHAPE_PYRAMID ? (shape.p2 == 0 || shape.p0 + shape.p1 == 0)
                                               : shape.p0 * shape.p1 * shape.p2 == 0;
    // A pyramid may have one of p0 and p1 at zero as long as their sum is not: 0, 10, 20 passes.
    // For the other types a single zero among the three values is refused.
    if (bWrong)
    {
        Prompt(Trans("Parameter error, can't generate the model"), kPromptWarning);
        return;
    }
    CMesh mesh;
    std::u16string strShapeName;
    // Negative types have to be caught before the cast, which would turn -1 into a huge unsigned
    // number.
    if (nType <= 0 ||
        CreatePrimitive(strShapeName, static_cast<unsigned>(nType), &shape, &mesh) == 0)
    {
        Prompt(Trans("Can't generate the model"), kPromptWarning);
        return;
    }
    if (!mesh.m_bTopology)
        mesh.BuildTopology();
    // Taken after the shape was made, so a refused or failed request uses up no ID.
    mesh.m_nEntityID = NewEntityID();
    AnnounceSubModel(*property, nEntityID, mesh, name.toStdString());
}

// Returns the new sub-model's ID, or one of two codes: kSubModelRefused when a build is running,
// the entity is unknown or the suffix is not accepted, and kSubModelUnreadable when reading fails.
int CDataDoc::AddSubModelByFile(int nEntityID, QString fileName)
{
    CheckThread();
    if (RefuseWhileBuilding())
        return kSubModelRefused;
    EntityProperty* property = GetEntityProperty(nEntityID);
    if (!property)
        return kSubModelRefused;
    // Upper case makes the comparison ignore the case of the suffix, so "part.stl" is accepted as
    // STL.
    const QString strSuffix = GetFileSuffix(fileName).toUpper();
    if (!EqualsAnyOf(strSuffix, "STL", "MSH", "ZMF"))
        return kSubModelRefused;
    CMesh mesh;
    if (ReadMeshFile(mesh, fileName, strSuffix) < 0)
        return kSubModelUnreadable;
    mesh.m_nEntityID = NewEntityID();
    AnnounceSubModel(*property, nEntityID, mesh, GetFileName(fileName).toStdString());
    return mesh.m_nEntityID;
}

bool CDataDoc::DelSubModel(int nEntityID, int nSubID)
{
    CheckThread();
    if (RefuseWhileBuilding())
        return false;
    EntityProperty* property = GetEntityProperty(nEntityID);
    if (!property)
        return false;
    // The renderer is told first and the queue is flushed, and after that the mesh is freed.
    emit signal_DeleteGLData({nSubID}, QString());
    // The sub-model's announcement may still be queued with its mesh.
    FlushRenderCalls();
    return property->dpu.DelSubModel(nSubID) == 1;
}

bool CDataDoc::SetSubModelTypeFlag(int nEntityID, int subID, int nType, int nFlag)
{
    CheckThread();
    if (RefuseWhileBuilding())
        return false;
    EntityProperty* property = GetEntityProperty(nEntityID);
    SubModel* pSub = property ? property->dpu.FindSubModel(subID) : nullptr;
    if (!pSub)
        return false;
    const bool bToSeparate = nType == kSeparateSubType;
    // Transparency changes when a sub-model enters or leaves the separate type. A change between
    // two other types leaves the renderer alone.
    const bool bFromSeparate = pSub->subType == kSeparateSubType && !bToSeparate;
    if (bToSeparate || bFromSeparate)
    {
        if (CDataRender* pRender = CurRender())
        {
            // The record is made by the announcement, which may still be
            // queued (a project load retypes right after adding).
            FlushRenderCalls();
            pRender->SetEntityStateBit(subID, S_Transparent, bToSeparate ? Bit_Set : Bit_Clear);
        }
    }
    return property->dpu.SetSubModelType(subID, nType, nFlag) == 1;
}

// Returns a reference to the stored set of this height range, so what the caller changes stays
// with the entity. An unknown entity gets the fallback set instead.
CParamTree& CDataDoc::GetSubPrintSet(int nEntityID, int nIdx)
{
    EntityProperty* property = GetEntityProperty(nEntityID);
    if (!property)
    {
        Prompt(QString("Can't find entity's property to read sub config, ID:%1").arg(nEntityID),
               kPromptError);
        return FallbackPrintSet();
    }
    ConfigRecord& record = property->configs[nIdx];
    CParamTree& printSet = GetMatchedPrintSet(nEntityID);
    // An empty record starts as a copy of the model's set with each item linked. A filled, linked
    // record takes over the model's values again on each call, and a filled one without the link
    // keeps its own.
    if (record.config.m_Root.empty())
    {
        record.config = printSet;
        record.config.ForEachItem(nullptr, [](ParamItem& item) { item.Link = true; });
    }
    else if (record.bLink)
    {
        // Asked for each height range on every list refresh, like the
        // model's own set: through the kept indexes.
        record.config.MergeValuesByKeptIndex(printSet, true, false);
    }
    UnlinkMatchedSet(record.config);
    return record.config;
}
