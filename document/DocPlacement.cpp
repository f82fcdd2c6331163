// Automatic placement and dropping to the platform. Both change only the
// entities' render transforms through the view's transform operations, one
// undoable step per move or turn, supports and sub-models carried along;
// the document's meshes and layers keep their data.

#include <algorithm>

#include "document/CDataDoc.h"
#include "document/DocCheck.h"
#include "engine/Genetic.h"
#include "engine/sliceparams.h"
#include "render/CDataRender.h"

namespace
{
// Each footprint is widened by this on every side in x and y, in mm, so
// neighbours keep a gap.
constexpr double kFootprintMargin = 2.0;
// The fewest layout generations per entity, and the parallel layout runs.
constexpr int kMinLayoutFactor = 20;
constexpr int kLayoutRuns = 8;
// The calibration model prints as it is meant to: never turned.
const QString kUnturnedModelName = QStringLiteral("Calibrate_v1.STL");

using Box = _BoundBox3<_Point3<double>>;

bool IsValidBox(const Box& box)
{
    return box.max.x >= box.min.x && box.max.y >= box.min.y && box.max.z >= box.min.z;
}
}  // namespace

int CDataDoc::MoveToPlatform(const std::vector<int>& ids)
{
    CheckThread();
    CDataRender* pRender = CurRender();
    if (!pRender)
        return 0;
    for (int nID : ids)
    {
        const Box box = GetEntityBox(nID, false);
        if (box.max.x < box.min.x)
            continue;
        double h = box.min.z;
        if (GetEntityType(nID) == EntityType::MeshEntity)
            h -= GetSupportRaftParams(nID);
        FlushRenderCalls();
        const QVector3D drop(0.0f, 0.0f, static_cast<float>(-h));
        ShaderData* pData = pRender->FindShaderData(nID);
        // The view refuses a user's vertical move of a layer model, whose
        // heights are its layers'; the drop brings them down deliberately
        // (the bake lifts layers by the transform's z), as one step too.
        if (pData && pData->typeFlag[T_Layers])
            pRender->ApplyTransform(
                *pData, QMatrix4x4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, drop.z(), 0, 0, 0, 1));
        else
            pRender->MoveEntities(drop, {nID}, false);
    }
    pRender->UpdateRender();
    return 0;
}

int CDataDoc::AutoPlace(const std::vector<int>& ids, int n)
{
    CheckThread();
    std::vector<int> kept;
    std::vector<Box> boxes;
    LayoutParts parts;
    for (int nID : ids)
    {
        if (!FindModel(nID) && !FindLayerModel(nID))
            continue;
        const Box box = GetEntityBox(nID, false);
        // Without a box there is no footprint to place: the entity is left
        // where it is.
        if (!DOC_CHECK(IsValidBox(box), "Can't get the bound box of the entity."))
            continue;
        Box footprint = box;
        footprint.min.x -= kFootprintMargin;
        footprint.min.y -= kFootprintMargin;
        footprint.max.x += kFootprintMargin;
        footprint.max.y += kFootprintMargin;
        Box turned = footprint;
        std::swap(turned.min.x, turned.min.y);
        std::swap(turned.max.x, turned.max.y);
        const EntityProperty* property = GetEntityProperty(nID);
        if (property && property->name == kUnturnedModelName)
            parts.push_back({footprint});
        else
            parts.push_back({footprint, turned});
        kept.push_back(nID);
        boxes.push_back(box);
    }
    if (kept.empty())
        return 0;
    CDataRender* pRender = CurRender();
    if (!pRender)
        return 0;

    const Box platform = GetPlatformBox(GeneralConfig());
    std::vector<_Point3<double>> positions;
    std::vector<int> candidates;
    const int nRet = AutoLayout(platform, parts, positions, candidates,
                                std::max(n, kMinLayoutFactor), kLayoutRuns);
    if (nRet < 0 || positions.size() != kept.size() || candidates.size() != kept.size())
    {
        Prompt(Trans("Can't place the models on the platform"), kPromptWarning);
        emit signal_ActionFinish(kFinishAutoPlace, nRet);
        return 0;
    }
    // The layout evaluates a part's candidate modulo its candidate count.
    for (size_t i = 0; i < kept.size(); ++i)
        candidates[i] =
            static_cast<int>(static_cast<size_t>(std::max(candidates[i], 0)) % parts[i].size());

    // The arrangement's extent, each footprint centred at its position.
    double dMinX = 1e300, dMinY = 1e300, dMaxX = -1e300, dMaxY = -1e300;
    for (size_t i = 0; i < kept.size(); ++i)
    {
        const Box& chosen = parts[i][static_cast<size_t>(candidates[i])];
        const double dHalfX = 0.5 * (chosen.max.x - chosen.min.x);
        const double dHalfY = 0.5 * (chosen.max.y - chosen.min.y);
        dMinX = std::min(dMinX, positions[i].x - dHalfX);
        dMaxX = std::max(dMaxX, positions[i].x + dHalfX);
        dMinY = std::min(dMinY, positions[i].y - dHalfY);
        dMaxY = std::max(dMaxY, positions[i].y + dHalfY);
    }
    const double dShiftX = 0.5 * (platform.min.x + platform.max.x) - 0.5 * (dMinX + dMaxX);
    const double dShiftY = 0.5 * (platform.min.y + platform.max.y) - 0.5 * (dMinY + dMaxY);

    FlushRenderCalls();
    for (size_t i = 0; i < kept.size(); ++i)
    {
        const int nID = kept[i];
        const Box& box = boxes[i];
        const double dCentreX = 0.5 * (box.min.x + box.max.x);
        const double dCentreY = 0.5 * (box.min.y + box.max.y);
        double dZ = -box.min.z;
        const EntityType type = GetEntityType(nID);
        if (type == EntityType::LayersEntity || type == EntityType::TaskLayersEntity)
            dZ = 0.0;
        else if (type == EntityType::MeshEntity)
            dZ += GetSupportRaftParams(nID);
        pRender->MoveEntities(QVector3D(static_cast<float>(positions[i].x - dCentreX + dShiftX),
                                        static_cast<float>(positions[i].y - dCentreY + dShiftY),
                                        static_cast<float>(dZ)),
                              {nID}, false);
        if (candidates[i] % 2 == 1)
        {
            pRender->RotateEntities(QVector3D(0.0f, 0.0f, 90.0f), {nID}, false);
            UpdateEntityBoxInRender({nID}, false);
        }
    }
    pRender->UpdateRender();
    emit signal_ActionFinish(kFinishAutoPlace, 0);
    return 0;
}
