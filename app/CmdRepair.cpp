// The mesh repair words: surface regroups a model's facets by a bend angle,
// reverse flips chosen surfaces, autonormal starts the automatic normal
// repair and fix is its step, which the renderer triggers once per view
// direction.

#include <algorithm>
#include <cmath>

#include "app/CUIBinder.h"
#include "app/CmdProcessor.h"
#include "document/CDataDoc.h"
#include "foundation/cfutility.h"
#include "render/CDataRender.h"

namespace
{
// The surface ids of the entity's mesh among the wanted ones.
std::set<int> ExistingSurfaces(int nEntityID, const std::set<int>& wanted)
{
    std::set<int> found;
    const CMesh* pMesh = CUIBinder::CurDoc()->GetMesh(nEntityID);
    if (!pMesh)
        return found;
    for (const CSurface& surface : pMesh->m_Surfaces)
    {
        if (wanted.count(surface.m_nEntityID))
            found.insert(surface.m_nEntityID);
    }
    return found;
}
}  // namespace

void CmdProcessor::Surface(QString param)
{
    const std::vector<double> values = StrToDoubleList(param);
    const double dAngle = values.empty() ? 30.0 : values[0];
    const double dFlag = values.size() < 2 ? 1.0 : values[1];
    // The flag becomes an integer: only a value within the int range does.
    if (!std::isfinite(dAngle) || std::fabs(dAngle) > kMaxMeasure || !std::isfinite(dFlag) ||
        std::fabs(dFlag) > kMaxMeasure)
        return;
    const int nFlag = static_cast<int>(dFlag);
    CDataRender* pRender = CUIBinder::CurRender();
    CDataDoc* pDoc = CUIBinder::CurDoc();
    for (int nID : pRender->GetSelectedIDs())
    {
        pDoc->MakeSurfaces(nID, dAngle);
        pRender->ShowGroupColor(nID, nFlag);
    }
    Redraw();
}

void CmdProcessor::ReverseSurf(QString param)
{
    const std::vector<int32_t> values = StrToIntList(param);
    CDataRender* pRender = CUIBinder::CurRender();
    int nEntityID = -1;
    std::set<int> surfaces;
    if (values.size() >= 2)
    {
        nEntityID = values[0];
        surfaces.insert(values.begin() + 1, values.end());
    }
    else
    {
        const std::vector<int> meshes = pRender->GetEntityIDs(kMaskMesh, true);
        if (meshes.empty())
            return;
        nEntityID = meshes.front();
        surfaces.insert(values.empty() ? pRender->GetEntitySurfIndex(nEntityID) : values[0]);
    }
    // An empty set would flip the whole mesh: surfaces the mesh does not
    // have are dropped, and with none left nothing is flipped.
    surfaces = ExistingSurfaces(nEntityID, surfaces);
    if (surfaces.empty())
        return;
    CUIBinder::CurDoc()->ReverseSurfaces(nEntityID, surfaces);
    Redraw();
}

void CmdProcessor::AutoFixNormal(QString param)
{
    const std::vector<int32_t> values = StrToIntList(param);
    const int nSteps = values.empty() ? 100 : values[0];
    const int nAngleStep = values.size() < 2 ? 18 : values[1];
    if (nSteps < 1 || nSteps > kMaxFixSteps || nAngleStep < 1 || nAngleStep > kMaxFixAngleStep)
        return;
    QString strFixParam;
    for (size_t i = 2; i < values.size(); ++i)
        strFixParam += QString::number(values[i]) + ' ';

    m_SurfPositivePixel.clear();
    Surface(QStringLiteral("90 0"));
    CDataRender* pRender = CUIBinder::CurRender();
    pRender->SetFixNormalCount(nSteps, nAngleStep, strFixParam);
    pRender->CatchErrorNormal();
}

std::set<int> CmdProcessor::SurfacesToReverse(std::vector<int>& record,
                                              const std::vector<int>& negative,
                                              const std::vector<int>& positive, int nThreshold)
{
    const size_t nSize = std::max(negative.size(), positive.size());
    if (record.size() < nSize)
        record.resize(nSize, 0);
    for (size_t i = 0; i < positive.size(); ++i)
        record[i] = std::max(record[i], positive[i]);
    std::set<int> surfaces;
    for (size_t i = 0; i < negative.size(); ++i)
    {
        if (negative[i] > std::max(record[i], nThreshold))
        {
            surfaces.insert(static_cast<int>(i));
            // After the flip, what was seen from behind is its front.
            record[i] = negative[i];
        }
    }
    return surfaces;
}

void CmdProcessor::FixNormal(QString param)
{
    CDataRender* pRender = CUIBinder::CurRender();
    const std::vector<int> models = pRender->GetSelectedModelIDs();
    if (models.empty())
        return;
    const std::vector<int32_t> values = StrToIntList(param);
    const int nThreshold = values.empty() ? 1 : values[0];
    std::vector<int> negative;
    std::vector<int> positive;
    pRender->PickNegativeSurf(negative, positive);
    const std::set<int> surfaces =
        SurfacesToReverse(m_SurfPositivePixel, negative, positive, nThreshold);
    if (surfaces.empty())
        return;
    if (CUIBinder::CurDoc()->ReverseSurfaces(models.front(), surfaces) == 0)
        Redraw();
}
