// Sub-models of the model, the print tasks by source, the heights of the
// numbered layers and the layer pauses.

#include <algorithm>
#include <iterator>

#include "engine/dpu.h"
#include "foundation/assertreport.h"

namespace
{
// The item of a layer tree that marks a pause before the layer.
const std::string kLayerPause = "Layer Pause";

// Returns an iterator rather than a pointer because DelSubModel needs one to erase. When several
// sub-models share an ID, the first in the list is found.
template <class List>
auto FindFirstSubModel(List& subModels, int nID)
{
    return std::find_if(subModels.begin(), subModels.end(),
                        [nID](const SubModel& sub) { return sub.mesh.m_nEntityID == nID; });
}

// The stored task of a source (the first for an empty name), or null.
std::shared_ptr<CPrintTask> StoredTask(
    const std::map<std::string, std::shared_ptr<CPrintTask>>& tasks, const std::string& strSource)
{
    // The first task is the one whose source name sorts first in the map, not the one stored
    // earliest.
    if (strSource.empty())
        return tasks.empty() ? nullptr : tasks.begin()->second;
    const auto it = tasks.find(strSource);
    return it == tasks.end() ? nullptr : it->second;
}
}  // namespace

// ---------------------------------------------------------------------------
// Sub-models

int DPU::AddSubModel(const CMesh& mesh, const std::string& strName, int nType, int nFlag)
{
    SubModel& sub = m_SubModels.emplace_back();
    sub.subType = nType;
    sub.flag = nFlag;
    sub.name = strName;
    sub.mesh = mesh;
    // Later lookups go by the ID in the copied mesh, so a differing ID would make the sub-model
    // unreachable under the caller's. A mismatch is only reported; the sub-model stays in the
    // list.
    if (sub.mesh.m_nEntityID != mesh.m_nEntityID)
        HvReportAssertion("\"Copy mesh error, the entity id isn't same.\"", __FILE__, __LINE__);
    return 1;
}

// The pointer refers to the list's own entry and must not be used after DelSubModel removes it. An
// unknown ID gives null without a report, unlike in GetSubMesh.
SubModel* DPU::FindSubModel(int nID)
{
    const auto it = FindFirstSubModel(m_SubModels, nID);
    return it == m_SubModels.end() ? nullptr : &*it;
}

int DPU::SetSubModelType(int nID, int nType, int nFlag)
{
    SubModel* sub = FindSubModel(nID);
    if (!sub)
        return 0;
    // Only type and flag change; layers already sliced stay. The slicing jobs choose sub-models by
    // this type, so a new one takes effect when they run again.
    sub->subType = nType;
    sub->flag = nFlag;
    return 1;
}

CMesh* DPU::GetSubMesh(int nID)
{
    SubModel* sub = FindSubModel(nID);
    if (!sub)
    {
        HvReportAssertion("0 && \"Can't find the subMesh with the ID\"", __FILE__, __LINE__);
        return nullptr;
    }
    return &sub->mesh;
}

std::vector<int> DPU::GetSubModelIDs() const
{
    std::vector<int> ids;
    ids.reserve(m_SubModels.size());
    for (const SubModel& sub : m_SubModels)
        ids.push_back(sub.mesh.m_nEntityID);
    return ids;
}

int DPU::DelSubModel(int nID)
{
    const auto it = FindFirstSubModel(m_SubModels, nID);
    if (it == m_SubModels.end())
        return 0;
    // A support builder of the sub-model would keep pointing at its mesh.
    m_SubSupBuilder.remove_if([&it](const CSupportBuilder& builder)
                              { return builder.m_Mesh == &it->mesh; });
    // Erased last, because the predicate above still compares against the address of this entry's
    // mesh.
    m_SubModels.erase(it);
    return 1;
}

// ---------------------------------------------------------------------------
// Print tasks by source

std::string DPU::GetTaskSource() const
{
    return m_TaskData.empty() ? std::string() : m_TaskData.begin()->first;
}

// The caller shares ownership, so the task stays alive for it even after the map drops its entry.
std::shared_ptr<CPrintTask> DPU::FindPrintTask(const std::string& strSource) const
{
    std::shared_ptr<CPrintTask> task = StoredTask(m_TaskData, strSource);
    if (!task)
        HvReportAssertion("0 && \"Can't find CPrintTask from the source\"", __FILE__, __LINE__);
    return task;
}

int DPU::SaveTaskBySource(const std::string& strSource, const std::u16string& strPath,
                          const TaskPlacement* pPlacement)
{
    const std::shared_ptr<CPrintTask> stored = StoredTask(m_TaskData, strSource);
    if (!stored)
    {
        HvReportAssertion("0 && \"Can't find CPrintTask to save\"", __FILE__, __LINE__);
        return kTaskFileNotWritten;
    }
    // The stored task is shared with the view and stays as it is.
    CPrintTask copy;
    copy.CopyFrom(*stored);
    if (pPlacement)
    {
        // Model and auxiliary layers get the same placement, which keeps them aligned with each
        // other.
        float placement[9];
        PlacementToFloats(*pPlacement, placement);
        TransformLayerList(copy.m_ScanModel.m_LayerList, placement);
        TransformLayerList(copy.m_AuxiModel.m_LayerList, placement);
    }
    return copy.SaveFile(strPath, 0, copy.m_TaskInfo.nVersion) == kTaskSaveOk ? kTaskFileOk
                                                                              : kTaskFileNotWritten;
}

// ---------------------------------------------------------------------------
// Heights

double DPU::GetLayerHeight(int n)
{
    if (n < 1)
    {
        HvReportAssertion("n >= 1 && \"The layer ID is from 1 -> n\"", __FILE__, __LINE__);
        return kUnsetLayerHeight;
    }
    if (!m_TaskData.empty())
    {
        const std::shared_ptr<CPrintTask>& first = m_TaskData.begin()->second;
        if (!first)
            return kUnsetLayerHeight;
        // Another first task, also one at the address of a deleted one, has a
        // table of its own.
        if (m_HeightCacheTask.lock() != first)
        {
            // Rebuilt only when the first task is a different object, so layer heights edited
            // within the same task do not show up here.
            m_HeightCache = CollectTaskIndexMaxima(*first);
            m_HeightCacheTask = first;
        }
        // The table is indexed by the layer number itself: with a size of 6 it answers for layers
        // 1 to 5.
        return static_cast<size_t>(n) < m_HeightCache.size() ? m_HeightCache[static_cast<size_t>(n)]
                                                             : kUnsetLayerHeight;
    }
    // The trees count from 0, the layers from 1. With three trees, n = 3 passes and steps two
    // entries on to the third key, while n = 4 is refused.
    if (static_cast<size_t>(n) > m_LayerPathParams.size())
        return kUnsetLayerHeight;
    return std::next(m_LayerPathParams.begin(), n - 1)->first;
}

// ---------------------------------------------------------------------------
// Layer pauses

bool DPU::IsPauseAt(int nLayerIdx)
{
    if (nLayerIdx < 0 || static_cast<size_t>(nLayerIdx) >= m_LayerPathParams.size())
        return false;
    CParamTree& tree = std::next(m_LayerPathParams.begin(), nLayerIdx)->second;
    return tree.GetIntValue(kLayerPause, 0) != 0;
}

// Sets the pause in two places: the layer tree, from which scan layers built later take it, and
// the flags of tasks already stored. The index is 0-based, and one out of range changes nothing
// and returns 0.
int DPU::SetPauseAt(int nLayerIdx, bool bOn)
{
    if (nLayerIdx < 0 || static_cast<size_t>(nLayerIdx) >= m_LayerPathParams.size())
        return 0;
    CParamTree& tree = std::next(m_LayerPathParams.begin(), nLayerIdx)->second;
    tree.SetIntValue(kLayerPause, bOn ? 1 : 0);

    // Layer numbers are 1-based and ascend through a task's model layers.
    const int nNumber = nLayerIdx + 1;
    for (const auto& entry : m_TaskData)
    {
        if (!entry.second)
            continue;
        for (CScanLayer* layer : entry.second->m_ScanModel.m_LayerList)
        {
            const int nLayer = layer->GetLayerNumber();
            // Relies on the ascending order to stop early. For index 4 the number is 5: layers 1
            // to 4 are skipped and the first layer numbered 6 ends the search.
            if (nLayer > nNumber)
                break;
            if (nLayer != nNumber)
                continue;
            if (bOn)
            {
                // One pause per layer: on its first scan layer.
                layer->m_nFlags |= kLayerFlagPause;
                break;
            }
            // No break here: a layer can have one scan layer per extruder group, and the flag is
            // cleared on each of them.
            layer->m_nFlags &= ~kLayerFlagPause;
        }
    }
    return 1;
}

// Appends 0-based indices, as IsPauseAt and SetPauseAt take them, and keeps what the vector
// already holds.
void DPU::GetPauseLayers(std::vector<int>& layers)
{
    int nIdx = 0;
    for (auto& entry : m_LayerPathParams)
    {
        if (entry.second.GetIntValue(kLayerPause, 0) != 0)
            layers.push_back(nIdx);
        // Counts layers without a pause too, so that the index stays the position in the map.
        ++nIdx;
    }
}
