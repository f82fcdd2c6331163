// Support generation and the print-set parameters of entities.

#include <algorithm>

#include "document/CDataDoc.h"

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
