// Entity information, mesh edits, supports on and off, the preview mode and
// the pause layers.

#include "document/CDataDoc.h"
#include "document/DocCheck.h"
#include "document/DocumentHost.h"
#include "render/CDataRender.h"

namespace
{
// "(x, y, z)" with two decimals.
QString PointText(double x, double y, double z)
{
    return QString("(%1, %2, %3)").arg(x, 0, 'f', 2).arg(y, 0, 'f', 2).arg(z, 0, 'f', 2);
}

// The mode of SetSupportsEnable that flips each support.
constexpr int kToggleSupports = 2;
// EntityInfo shows the volume in cm3.
constexpr double kCubicMmToCm3 = 0.001;
}  // namespace

// An unknown ID prints nothing, since the lookup's null result simply ends the call.
void CDataDoc::SelectEntifyInfo(int nEntityID)
{
    if (EntityProperty* property = GetEntityProperty(nEntityID))
        Prompt("Select : " + property->name, kPromptInfo);
}

void CDataDoc::ShowEntityInfo(int nEntityID)
{
    EntityProperty* property = GetEntityProperty(nEntityID);
    // An ID without a property is ignored without a message. An entity that is neither a mesh nor
    // a layer model also prints nothing, because it falls through both type tests below.
    if (!property)
        return;
    const _BoundBox3<_Point3<double>> box = GetEntityBox(nEntityID, true);
    if (property->type == EntityType::MeshEntity)
    {
        CMesh* mesh = GetMesh(nEntityID);
        // The property says mesh, so a failed lookup here means the document's lists disagree.
        // DOC_CHECK reports that and gives false, and the function leaves before the pointer is
        // used.
        if (!DOC_CHECK(mesh, "mesh"))
            return;
        // The measures of the mesh as loaded: the placement's scale is in
        // the size only.
        const double dArea = mesh->GetArea(true);
        const double dVolume = mesh->GetVolume(true);
        Prompt(QString("Model(%1): %2").arg(nEntityID).arg(property->filePath), kPromptInfo);
        // Lengths are in mm, so the area is divided by 100 and the volume by 1000: 2500 mm2 prints
        // as 25.00cm2, and 8000 mm3 as 8.00cm3.
        Prompt(QString("Facets: %1    Vertexes: %2    Area: %3cm2    Volumn: %4cm3")
                   .arg(mesh->m_Facets.size())
                   .arg(mesh->m_Vertexes.size())
                   .arg(dArea / 100.0, 0, 'f', 2)
                   .arg(dVolume / 1000.0, 0, 'f', 2),
               kPromptInfo);
        Prompt("Size:" +
                   PointText(box.max.x - box.min.x, box.max.y - box.min.y, box.max.z - box.min.z) +
                   "    Min:" + PointText(box.min.x, box.min.y, box.min.z) +
                   "    Max:" + PointText(box.max.x, box.max.y, box.max.z),
               kPromptInfo);
        return;
    }
    if (property->type == EntityType::LayersEntity ||
        property->type == EntityType::TaskLayersEntity)
    {
        CLayers* layers = GetLayers(nEntityID);
        if (!DOC_CHECK(layers, "layers"))
            return;
        Prompt(QString("Layer Model(%1): %2").arg(layers->m_nEntityID).arg(property->filePath),
               kPromptInfo);
        // The height range comes from the entity's box and not from the first and last layer.
        Prompt(QString("Layers: %1  from: %2 to: %3")
                   .arg(layers->size())
                   .arg(box.min.z, 0, 'f', 2)
                   .arg(box.max.z, 0, 'f', 2),
               kPromptInfo);
    }
}

// Unlike ShowEntityInfo, this measures the mesh with its placement applied, so scale counts: a
// model scaled by 2 on all three axes reports eight times the volume. Other entity types are
// ignored.
void CDataDoc::EntityInfo(int nEntityID)
{
    EntityProperty* property = GetEntityProperty(nEntityID);
    if (!property || property->type != EntityType::MeshEntity)
        return;
    CMesh* pMesh = GetMesh(nEntityID);
    if (!DOC_CHECK(pMesh, "pMesh"))
        return;
    // This rewrites the document's own vertices, so RestoreMeshVertices must follow on every path.
    // Keep early returns out of the lines between the two.
    ApplyRenderTransform(*pMesh);
    const double dVolume = pMesh->GetVolume(true);
    RestoreMeshVertices(*pMesh);
    // Six significant digits, not six decimals: 1234567 mm3 prints as 1234.57 cm3.
    Prompt(property->name + " Volumn: " + QString::number(dVolume * kCubicMmToCm3, 'g', 6) + " cm3",
           kPromptInfo);
}

void CDataDoc::ElementInfo(int /*nEntityID*/, int /*nElementID*/) {}

void CDataDoc::UpdateEntityBoxInRender(std::vector<int> entityIDs, bool bUpdateVolArea)
{
    CDataRender* pRender = CurRender();
    // Without a renderer there is nothing to update, and the queued calls are left alone.
    if (!pRender)
        return;
    // Right after a load the entity's record is still on its way.
    FlushRenderCalls();
    for (int nID : entityIDs)
    {
        const _BoundBox3<_Point3<double>> box = GetEntityBox(nID, bUpdateVolArea);
        // A minimum above the maximum marks a box without points, which would give the renderer a
        // meaningless extent.
        if (box.min.x > box.max.x)
            continue;
        const bool bOK = pRender->UpdateEntityBox(
            nID,
            QVector3D(static_cast<float>(box.min.x), static_cast<float>(box.min.y),
                      static_cast<float>(box.min.z)),
            QVector3D(static_cast<float>(box.max.x), static_cast<float>(box.max.y),
                      static_cast<float>(box.max.z)));
        // A refused update is reported but does not end the loop, so the remaining entities still
        // get their boxes.
        DOC_CHECK(bOK, "bOK && \"Can't update entity box in render by Doc\"");
    }
}

// Sends each layer model's data out again, by the signal that fits its type, and then asks for a
// repaint. The document's own layers stay unchanged.
void CDataDoc::PreviewModeChanged()
{
    for (LayerModelEntity& model : m_LayerModels)
    {
        if (model.property.type == EntityType::LayersEntity)
            emit signal_UpdateLayerGLData(&model.layers);
        else if (model.property.type == EntityType::TaskLayersEntity)
            emit signal_UpdateTaskGLData(model.property.dpu.FindPrintTask("").get(),
                                         model.layers.m_nEntityID);
    }
    // The binder is optional; without one the signals above are still sent.
    if (m_pBinder)
        m_pBinder->Cmd("repaint");
}

// Flips the pause mark of one layer. Layers count from 0, so a model with 120 of them takes 0 to
// 119, while -1 and 120 bring the range warning. An entity of another type is ignored silently.
void CDataDoc::TogglePauseAt(int nEntityID, int nLayer)
{
    EntityProperty* property = GetEntityProperty(nEntityID);
    if (!property)
    {
        Prompt(Trans("Can't find the layer model"), kPromptWarning);
        return;
    }
    if (property->type != EntityType::LayersEntity &&
        property->type != EntityType::TaskLayersEntity)
        return;
    DPU& dpu = property->dpu;
    // The count is made signed so that a negative layer number compares as negative in the range
    // test.
    const int nLayers = static_cast<int>(dpu.m_LayerPathParams.size());
    if (nLayer >= 0 && nLayer < nLayers)
    {
        dpu.SetPauseAt(nLayer, !dpu.IsPauseAt(nLayer));
        // The mark lives in the engine's layer parameters; this call carries the change on from
        // there.
        UpdatePauseLayers();
        return;
    }
    Prompt(Trans("The layer ID is out of range!"), kPromptWarning);
}

void CDataDoc::Pause(int nID, int nLayerIdx)
{
    TogglePauseAt(nID, nLayerIdx);
}

int CDataDoc::MakeSurfaces(int nEntityID, double dAngle)
{
    CMesh* pMesh = GetMesh(nEntityID);
    if (!pMesh)
        return -1;
    // The renderer may still hold a call about the mesh as it was.
    FlushRenderCalls();
    pMesh->SplitSurfaces(dAngle);
    emit signal_UpdateMeshGLData(pMesh);
    return 0;
}

int CDataDoc::FlipMesh(int nEntityID)
{
    CMesh* pMesh = GetMesh(nEntityID);
    if (!pMesh)
        return -1;
    // Queued calls were made for the old facets, so they must run before the facets are reversed.
    // The signal afterwards sends out the changed mesh.
    FlushRenderCalls();
    pMesh->ReverseFacets();
    emit signal_UpdateMeshGLData(pMesh);
    return 0;
}

int CDataDoc::ReverseSurfaces(int nEntityID, std::set<int> surfaceIDs)
{
    CMesh* pMesh = GetMesh(nEntityID);
    if (!pMesh)
        return -1;
    FlushRenderCalls();
    // The result is handed back unchanged, and the update signal goes out whatever it is.
    const int nRet = pMesh->ReverseSurfaceFacets(surfaceIDs);
    emit signal_UpdateMeshGLData(pMesh);
    return nRet;
}

_Point3<double> CDataDoc::GetFacetNormal(int nEntityID, int nFacet)
{
    CMesh* pMesh = GetMesh(nEntityID);
    // An unknown mesh or a facet outside the list gives the zero vector, so a caller that needs a
    // direction has to test for it.
    if (!pMesh || nFacet < 0 || static_cast<size_t>(nFacet) >= pMesh->m_Facets.size())
        return _Point3<double>(0.0, 0.0, 0.0);
    return pMesh->GetFacetNormal(static_cast<uint32_t>(nFacet));
}

int CDataDoc::SetSupportsEnable(const std::vector<int>& supportIDs, int nMode)
{
    FlushRenderCalls();
    for (int nID : supportIDs)
    {
        CSupport* pSupport = FindSupport(nID);
        if (!pSupport)
            continue;
        // Mode 0 switches off, mode 2 flips and any other value switches on. In flip mode an ID
        // listed twice ends up as it began. Unknown IDs were skipped above.
        pSupport->m_bEnabled = nMode == kToggleSupports ? !pSupport->m_bEnabled : nMode != 0;
        emit signal_UpdateSupGLData(pSupport, -1);
    }
    // Sent once after the loop, so a long list of supports costs one refresh of the whole.
    emit signal_UpdateDataRender();
    return 0;
}

void CDataDoc::GetConsoleInput() {}

void CDataDoc::Auxi() {}
