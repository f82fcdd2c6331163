#include "document/CDataDoc.h"

#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>

#include "Tools/paramcontrol.h"
#include "document/DocCheck.h"
#include "document/DocumentHost.h"
#include "foundation/TLanguage.h"
#include "foundation/assertreport.h"
#include "foundation/cfutility.h"
#include "render/CDataRender.h"

namespace
{
// Baked contour points stay this far (in 0.001 mm units) from the origin, so
// a far placement never makes an integer the contour type cannot hold.
constexpr double kMaxBakedUnits = 1e9;

// The entries of the parameter record and their defaults; the rest are 0.
constexpr std::pair<int, double> kTestParamDefaults[] = {
    {1, 0.2},  {2, 1.0},    {3, 0.01},   {4, 0.01},  {5, 0.01},  {6, 0.2},
    {7, 2.0},  {8, 1000.0}, {9, 1000.0}, {10, 10.0}, {11, 0.1},  {12, 0.5},
    {13, 3.0}, {14, 1.0},   {15, 1.0},   {19, -1.0}, {20, -1.0},
};

int64_t BakeUnits(double dValue)
{
    return static_cast<int64_t>(std::clamp(dValue, -kMaxBakedUnits, kMaxBakedUnits));
}
}  // namespace

CDataDoc::CDataDoc(QObject* parent)
    : QObject(parent),
      m_pBuildControl(std::make_shared<BuildControl>()),
      m_nCancel(m_pBuildControl->m_nCancel),
      m_dProgress(m_pBuildControl->m_dProgress)
{
    for (const auto& [nEntry, dValue] : kTestParamDefaults)
        m_TestParams[static_cast<size_t>(nEntry)] = dValue;
    m_ProgressCtrl.m_pCancel = &m_nCancel;
    m_ProgressCtrl.m_pProgress = &m_dProgress;

    qRegisterMetaType<std::string>("std::string");
    RegisterRenderMetaTypes();

    std::cout << "\n\n   ***---  Build date: " << __DATE__ << " time: " << __TIME__ << "\n\n"
              << std::endl;
    {
        DPU banner;
        PrintDPUVersion(banner.m_nVersion);
    }
    // Trace lines written to the stream from here on are discarded; C stdio
    // is left alone.
    std::cout.rdbuf(nullptr);

    m_strUserName = GetHomeDirName();
}

CDataDoc::~CDataDoc()
{
    // Queued slots still to run hold pointers into the lists freed below.
    FlushRenderCalls();
}

void CDataDoc::CheckThread() const
{
    HV_ASSERT(QThread::currentThread() == thread());
}

CDataRender* CDataDoc::CurRender()
{
    CDataRender* pRender = m_pBinder ? m_pBinder->CurRender() : nullptr;
    if (!pRender)
        HvReportAssertion("m_CurRenderIt!=m_Renders.end()", __FILE__, __LINE__);
    return pRender;
}

void CDataDoc::FlushRenderCalls()
{
    CDataRender* pRender = m_pBinder ? m_pBinder->CurRender() : nullptr;
    // Posted calls can only be delivered on their receiver's thread; a
    // renderer elsewhere breaks the one-thread rule, which CheckThread
    // reports.
    if (pRender && pRender->thread() == QThread::currentThread())
        QCoreApplication::sendPostedEvents(pRender, QEvent::MetaCall);
}

void CDataDoc::Prompt(const QString& strText, int nLevel)
{
    if (m_pBinder)
        m_pBinder->PushPrompt(strText, nLevel);
    else
        std::printf("%s\n", strText.toUtf8().constData());
}

QString CDataDoc::Trans(const QString& strText)
{
    return TLanguage::GetInstance()->Trans(strText);
}

CParamTree& CDataDoc::GeneralConfig()
{
    return ParamControl::GetInstance()->m_CfgManager.GetGeneralConfig();
}

double CDataDoc::BuildProgress()
{
    return m_dProgress.load();
}

// --- Lookups -------------------------------------------------------------------

ModelEntity* CDataDoc::FindModel(int nEntityID)
{
    for (ModelEntity& model : m_Meshes)
        if (model.mesh.m_nEntityID == nEntityID)
            return &model;
    return nullptr;
}

LayerModelEntity* CDataDoc::FindLayerModel(int nEntityID)
{
    for (LayerModelEntity& model : m_LayerModels)
        if (model.layers.m_nEntityID == nEntityID)
            return &model;
    return nullptr;
}

EntityProperty* CDataDoc::GetEntityProperty(int nEntityID)
{
    if (ModelEntity* pModel = FindModel(nEntityID))
        return &pModel->property;
    return GetLayerEntityProperty(nEntityID);
}

EntityProperty* CDataDoc::GetLayerEntityProperty(int nEntityID)
{
    LayerModelEntity* pModel = FindLayerModel(nEntityID);
    return pModel ? &pModel->property : nullptr;
}

EntityType CDataDoc::GetEntityType(int nEntityID)
{
    EntityProperty* property = GetEntityProperty(nEntityID);
    DOC_CHECK(property == nullptr || property->type != EntityType::UnknowEntity,
              "property==nullptr || property->type!=EntityType::UnknowEntity");
    return property ? property->type : EntityType::UnknowEntity;
}

CLayers* CDataDoc::GetLayers(int nEntityID)
{
    LayerModelEntity* pModel = FindLayerModel(nEntityID);
    return pModel ? &pModel->layers : nullptr;
}

int CDataDoc::GetLayerModelInfo(int nEntityID, int& nLayers, double& dThick)
{
    LayerModelEntity* pModel = FindLayerModel(nEntityID);
    if (!pModel)
        return 0;
    nLayers = static_cast<int>(pModel->property.dpu.m_LayerPathParams.size());
    dThick = pModel->property.dpu.GetSliceThick();
    return 1;
}

std::vector<CMesh*> CDataDoc::GetAllMeshes()
{
    std::vector<CMesh*> meshes;
    for (ModelEntity& model : m_Meshes)
    {
        meshes.push_back(&model.mesh);
        DPU& dpu = model.property.dpu;
        for (CSupport& support : dpu.m_SupBuilder.m_Supports)
            for (CMesh* pMesh : {&support.m_TopSurf, &support.m_TopMesh, &support.m_BodyMesh})
                if (!pMesh->m_Facets.empty())
                    meshes.push_back(pMesh);
        for (SubModel& sub : dpu.m_SubModels)
            meshes.push_back(&sub.mesh);
    }
    return meshes;
}

CMesh* CDataDoc::GetMesh(int nEntityID)
{
    for (CMesh* pMesh : GetAllMeshes())
        if (pMesh->m_nEntityID == nEntityID)
            return pMesh;
    return nullptr;
}

CSupport* CDataDoc::FindSupport(int nEntityID)
{
    for (ModelEntity& model : m_Meshes)
        for (CSupport& support : model.property.dpu.m_SupBuilder.m_Supports)
            if (support.m_TopSurf.m_nEntityID == nEntityID ||
                support.m_TopMesh.m_nEntityID == nEntityID ||
                support.m_BodyMesh.m_nEntityID == nEntityID)
                return &support;
    return nullptr;
}

_BoundBox3<_Point3<double>> CDataDoc::GetEntityBox(int nEntityID, bool bUpdateVolArea)
{
    _BoundBox3<_Point3<double>> box = _BoundBox3<_Point3<double>>();
    if (CMesh* pMesh = GetMesh(nEntityID))
    {
        ApplyRenderTransform(*pMesh);
        box = pMesh->m_Box;
        if (bUpdateVolArea)
        {
            pMesh->GetVolume(true);
            pMesh->GetArea(true);
        }
        RestoreMeshVertices(*pMesh);
        return box;
    }
    if (CLayers* pLayers = GetLayers(nEntityID))
    {
        const QMatrix4x4 m = EntityTransform(nEntityID);
        const float* d = m.constData();
        // Row-vector layout of CalcTransformedBoundBox: x' = x m0 + y m4 + tx.
        const std::array<double, 9> planar = {d[0],           d[1],           0.0, d[4], d[5], 0.0,
                                              1000.0 * d[12], 1000.0 * d[13], 1.0};
        box = pLayers->CalcTransformedBoundBox(planar);
        box.min.z += d[14];
        box.max.z += d[14];
    }
    return box;
}

double CDataDoc::GetLayerHeight(int nEntityID, int nLayer)
{
    EntityProperty* property = GetEntityProperty(nEntityID);
    if (!property || (property->type != EntityType::LayersEntity &&
                      property->type != EntityType::TaskLayersEntity))
        return kNoLayerHeight;
    return property->dpu.GetLayerHeight(nLayer);
}

DPU* CDataDoc::GetEntityDpu(int nEntityID)
{
    if (ModelEntity* pModel = FindModel(nEntityID))
    {
        DPU* dpu = &pModel->property.dpu;
        HV_ASSERT(dpu);
        if (dpu->m_LayerPathParams.empty())
        {
            ApplyRenderTransform(pModel->mesh);
            if (!pModel->mesh.m_bTopology)
                pModel->mesh.BuildTopology();
            dpu->Clear(2);
            dpu->SetModel(&pModel->mesh, GeneralConfig(), {});
            // The engine keeps only a pointer: the mesh goes back to its own
            // coordinates, so a later edit does not upload placed vertices.
            RestoreMeshVertices(pModel->mesh);
        }
        return dpu;
    }
    if (LayerModelEntity* pModel = FindLayerModel(nEntityID))
        return pModel->property.dpu.m_LayerPathParams.empty() ? nullptr : &pModel->property.dpu;
    return nullptr;
}

bool CDataDoc::IsHaveGLData(int nEntityID)
{
    CDataRender* pRender = CurRender();
    if (!pRender)
        return false;
    FlushRenderCalls();
    return pRender->FindShaderData(nEntityID) != nullptr;
}

int CDataDoc::FindEntityIDByName(const QString& strName)
{
    for (const ModelEntity& model : m_Meshes)
        if (model.property.name == strName || model.property.filePath == strName)
            return model.mesh.m_nEntityID;
    return -1;
}

std::vector<CMesh*> CDataDoc::GetModelMeshes(const std::vector<int>& ids)
{
    std::vector<CMesh*> meshes;
    for (ModelEntity& model : m_Meshes)
        if (std::find(ids.begin(), ids.end(), model.mesh.m_nEntityID) != ids.end())
            meshes.push_back(&model.mesh);
    return meshes;
}

bool CDataDoc::IsInPlatform(const std::vector<int>& ids)
{
    CDataRender* pRender = CurRender();
    if (!pRender)
        return false;
    FlushRenderCalls();
    QVector3D vMin(_BoundBox3<_Point3<double>>::kEmptyMin, _BoundBox3<_Point3<double>>::kEmptyMin,
                   _BoundBox3<_Point3<double>>::kEmptyMin);
    QVector3D vMax(_BoundBox3<_Point3<double>>::kEmptyMax, _BoundBox3<_Point3<double>>::kEmptyMax,
                   _BoundBox3<_Point3<double>>::kEmptyMax);
    for (int nID : ids)
    {
        if (!pRender->FindShaderData(nID))
            continue;
        QVector3D bMin, bMax;
        pRender->GetEntityBox(nID, bMin, bMax);
        if (FindLayerModel(nID))
        {
            const float fSpan = bMax.z() - bMin.z();
            bMin.setZ(0.1f);
            bMax.setZ(fSpan);
        }
        for (int i = 0; i < 3; ++i)
        {
            vMin[i] = std::min(vMin[i], bMin[i]);
            vMax[i] = std::max(vMax[i], bMax[i]);
        }
    }
    const _BoundBox3<_Point3<double>> plat = MachinePlatformBox();
    const double dMin[3] = {plat.min.x, plat.min.y, plat.min.z};
    const double dMax[3] = {plat.max.x, plat.max.y, plat.max.z};
    for (int i = 0; i < 3; ++i)
        if (!(vMin[i] > dMin[i] && vMax[i] < dMax[i]))
            return false;
    return true;
}

int CDataDoc::NewEntityID()
{
    return ++m_nEntityIDCounter;
}

void CDataDoc::SetPrintIDs(const std::vector<int>& ids)
{
    for (int nID : ids)
        m_PrintList.emplace_back(nID, nID);
}

// --- The view transform baked into data -----------------------------------------

QMatrix4x4 CDataDoc::EntityTransform(int nEntityID, bool* pHasRecord)
{
    if (pHasRecord)
        *pHasRecord = false;
    CDataRender* pRender = CurRender();
    if (!pRender)
        return QMatrix4x4();
    // The record may still be on its way.
    FlushRenderCalls();
    const ShaderData* pData = pRender->FindShaderData(nEntityID);
    if (!pData)
        return QMatrix4x4();
    if (pHasRecord)
        *pHasRecord = true;
    return pData->transMatrix;
}

void CDataDoc::ApplyRenderTransform(CMesh& mesh)
{
    const QMatrix4x4 matrix = EntityTransform(mesh.m_nEntityID);
    const float* m = matrix.constData();

    if (mesh.m_UntransformedVertexes.empty())
        mesh.m_UntransformedVertexes = mesh.m_Vertexes;
    else
        mesh.m_Vertexes = mesh.m_UntransformedVertexes;
    if (mesh.m_UntransformedVertexes.empty())
        mesh.m_UntransformedVertexes = mesh.m_Vertexes;

    _BoundBox3<_Point3<double>> box = _BoundBox3<_Point3<double>>();
    for (_Point3<double>& p : mesh.m_Vertexes)
    {
        const double x = p.x, y = p.y, z = p.z;
        p.x = static_cast<float>(m[0] * x + m[4] * y + m[8] * z + m[12]);
        p.y = static_cast<float>(m[1] * x + m[5] * y + m[9] * z + m[13]);
        p.z = static_cast<float>(m[2] * x + m[6] * y + m[10] * z + m[14]);
        box.AddPoint(p);
    }
    mesh.m_Box = box;
}

void CDataDoc::RestoreMeshVertices(CMesh& mesh)
{
    if (!mesh.m_UntransformedVertexes.empty())
        mesh.m_Vertexes = mesh.m_UntransformedVertexes;
}

int CDataDoc::ApplyRenderTransformToLayers(CLayers& layers)
{
    const CLayers* originLayers = GetLayers(layers.m_nEntityID);
    DOC_CHECK(originLayers != &layers,
              "originLayers!=&layers && \"The OpenGL transform can't applied on origin layers\"");
    if (originLayers == &layers)
        return 0;
    bool bHasRecord = false;
    const QMatrix4x4 matrix = EntityTransform(layers.m_nEntityID, &bHasRecord);
    if (!bHasRecord)
        return 0;
    if (matrix.isIdentity() || matrix == QMatrix4x4())
        return 1;
    const float* m = matrix.constData();
    const double dTx = 1000.0 * m[12];
    const double dTy = 1000.0 * m[13];
    const double dLift = std::trunc(1000.0 * static_cast<double>(m[14])) * 0.001;
    for (CLayer& layer : layers)
    {
        for (CContour& contour : layer.m_Contours)
            for (ClipperLib::IntPoint& pt : contour)
            {
                const double x = static_cast<double>(pt.X), y = static_cast<double>(pt.Y);
                pt.X = BakeUnits(m[0] * x + m[4] * y + dTx);
                pt.Y = BakeUnits(m[1] * x + m[5] * y + dTy);
            }
        layer.m_dHeight += dLift;
    }
    return 1;
}
