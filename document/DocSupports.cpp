// Support generation and the print-set parameters of entities.

#include <algorithm>
#include <chrono>

#include "document/CDataDoc.h"
#include "document/DocCheck.h"

namespace
{
// The engine builds at most this many raft layers.
constexpr int kMaxRaftLayers = 4;
}  // namespace

double CDataDoc::GetSupportRaftParams(int nEntityID)
{
    // A copy: the lookups build the tree's name index and print what they
    // miss, and the entity's tree stays as it was.
    CParamTree tree = GetMatchedPrintSet(nEntityID);
    const double dSliceThick = tree.GetDoubleValue("Slice Thick", 0.2);
    const int nSupportEnable = tree.GetIntValue("Support Enable", 1);
    const int nSupportLayers = tree.GetIntValue("Support Layers", 3);
    const int nRaftEnable = tree.GetIntValue("Raft Enable", 1);
    const int nRaftLayers = std::clamp(tree.GetIntValue("Raft Layer", 4), 0, kMaxRaftLayers);
    const double dRaftThick = tree.GetDoubleValue("Raft Thick", 0.2);
    if (nRaftEnable == 0)
        return 0.0;
    double dHeight = nRaftLayers * dRaftThick;
    if (nSupportEnable != 0)
        dHeight += std::max(nSupportLayers, 0) * dSliceThick;
    return dHeight;
}

int CDataDoc::GenerateSupport(int nEntityID)
{
    CheckThread();
    if (RefuseWhileBuilding())
        return 0;
    const auto start = std::chrono::system_clock::now();
    ClearSupport({nEntityID});
    ModelEntity* pModel = FindModel(nEntityID);
    if (!DOC_CHECK(pModel, "pMesh"))
        return 0;
    CMesh& mesh = pModel->mesh;
    CParamTree& printSet = GetMatchedPrintSet(nEntityID);
    // The supports stand under the model where the view shows it.
    ApplyRenderTransform(mesh);
    if (!mesh.m_bTopology)
        mesh.BuildTopology();
    CSupportBuilder& builder = pModel->property.dpu.m_SupBuilder;
    DPU::SetupSupportBuilder(builder, &mesh, printSet);
    emit signal_UpdateSupportsData(&builder);
    RestoreMeshVertices(mesh);
    const std::chrono::duration<double> elapsed = std::chrono::system_clock::now() - start;
    Prompt(QString("Support : %1  used:%2 s")
               .arg(builder.m_Supports.size())
               .arg(elapsed.count(), 0, 'g', 6),
           kPromptInfo);
    emit signal_ActionFinish(kFinishSupport, 0);
    return 0;
}
