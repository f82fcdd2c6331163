// The information words (modelinfo, info, pause) and machine. The other
// small words of the shell (cancel, test, ui, clearp) live with the
// dispatch.

#include "app/CUIBinder.h"
#include "app/CmdProcessor.h"
#include "document/CDataDoc.h"
#include "foundation/cfutility.h"
#include "render/CDataRender.h"

namespace
{
// The listed ids, or the selected meshes and layer models without a list.
std::vector<int> IdsOrSelection(const QString& param)
{
    std::vector<int> ids;
    for (int nID : StrToIntList(param))
        ids.push_back(nID);
    if (ids.empty())
        ids = CUIBinder::CurRender()->GetSelectedIDs();
    return ids;
}
}  // namespace

void CmdProcessor::ModelInfo(QString param)
{
    for (int nID : IdsOrSelection(param))
        CUIBinder::CurDoc()->ShowEntityInfo(nID);
}

void CmdProcessor::EntityInfo(QString param)
{
    for (int nID : IdsOrSelection(param))
        CUIBinder::CurDoc()->EntityInfo(nID);
}

void CmdProcessor::Pause(QString param)
{
    const std::vector<int32_t> layers = StrToIntList(param);
    if (layers.empty())
        return;
    CDataRender* pRender = CUIBinder::CurRender();
    CDataDoc* pDoc = CUIBinder::CurDoc();
    for (int nID : pRender->GetSelectedIDs())
    {
        // 0 or less: the top layer the view shows.
        for (int nLayer : layers)
            pDoc->Pause(nID, nLayer >= 1 ? nLayer - 1 : pRender->m_nLayer2);
    }
}

void CmdProcessor::SetMachine(QString)
{
    CUIBinder::CurDoc()->SetMachine();
}
