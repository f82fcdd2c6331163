/*
 * Turns the document's models into the maps and lists that the QML model list shows. getModelList
 * collects the entity IDs and getModelBasicInfo builds one map for each, taking names, print sets
 * and layer data from the document, and box, colour and state bits from the renderer. The helpers
 * format weights, times and colours so that broken numbers still give readable text. The
 * document's print-set calls have to come before the print-set records are read.
 */
#include "app/CModelTree.h"

#include <QtQml>
#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

#include "app/CUIBinder.h"
#include "document/CDataDoc.h"
#include "engine/taskfiles.h"
#include "foundation/assertreport.h"
#include "render/CDataRender.h"

namespace
{
// Row backgrounds by model type: model, layer model, auxiliary model.
const char* const kBackColors[3] = {"#5fccffcc", "#5fffcccc", "#3f9999ff"};
constexpr int kModelType = 1;
constexpr int kLayerModelType = 2;
constexpr int kAuxiModelType = 3;
// Stands for "no layer thickness": a mesh's map carries it as layerThick, and dThick starts with
// it until a layer model fills it in.
constexpr double kNoLayerThick = -9.99;
// Times beyond this many seconds (some 285 million years) are a broken file.
constexpr double kMaxSeconds = 9.0e15;

QVariantMap InfoLine(const QString& strText)
{
    return QVariantMap{{QStringLiteral("info"), strText}};
}

QString Fixed(double dValue, int nDecimals)
{
    return QString::number(dValue, 'f', nDecimals);
}

// A weight of the task: not finite or negative is 0.
double Weight(float fWeight)
{
    return std::isfinite(fWeight) && fWeight > 0.0f ? static_cast<double>(fWeight) : 0.0;
}

int Channel(float fValue)
{
    // Written as a negated test so that NaN, which fails the comparison too, also ends as 0 and
    // never reaches the cast.
    if (!(fValue > 0.0f))
        return 0;
    // Truncates and does not round: 0.5 gives 127.5 and so 127, while 1.0 and above give 255.
    return static_cast<int>(std::min(fValue, 1.0f) * 255.0f);
}

void AddTaskLines(QVariantList& lines, const CLayerTaskInfo& info)
{
    // More materials counted than named is the file's fault, not ours: the
    // lines stop at the shortest list.
    const int nMats = info.nNozzleNum;
    double dTotal = 0.0;
    // Sums every weight in MatUsage, also those past the shortest list: weights 10, 5 and 2 with
    // two counted materials give a total of 17.0 g above lines for 10 and 5 only.
    for (float fWeight : info.MatUsage)
        dTotal += Weight(fWeight);
    lines.append(InfoLine(QStringLiteral("● Material: %1 g").arg(Fixed(dTotal, 1))));
    // A negative count is lifted to 0 before the cast, since as size_t it would become huge and no
    // longer limit the loop.
    const size_t nLines = std::min({static_cast<size_t>(std::max(nMats, 0)), info.MatNames.size(),
                                    info.MatIDs.size(), info.MatUsage.size()});
    for (size_t i = 0; i < nLines; ++i)
    {
        lines.append(InfoLine(QStringLiteral("        : %1(%2) - %3 g")
                                  .arg(QString::fromStdString(info.MatNames[i]))
                                  .arg(info.MatIDs[i])
                                  .arg(Fixed(Weight(info.MatUsage[i]), 1))));
    }
    lines.append(InfoLine(CModelTree::TimeLine(info.dValues[3])));

    const std::map<int, std::string> names = GetPrinterModelNameMap(CDataDoc::GeneralConfig());
    // Groups the codes by printer name, so codes that share a name share one line: 3 and 7, both
    // named A, give "● Printer: A (3,7)". Codes without a name collect under one common entry, and
    // the map puts the lines in name order.
    std::map<std::string, std::vector<int>> byName;
    for (int32_t nCode : info.PrinterModels)
    {
        const auto it = names.find(nCode);
        byName[it == names.end() ? std::string("unknow printer") : it->second].push_back(nCode);
    }
    for (const auto& [strName, codes] : byName)
    {
        QString strLine = QStringLiteral("● Printer: %1 (").arg(QString::fromStdString(strName));
        for (int nCode : codes)
            strLine += QString::number(nCode) + ',';
        // Turns the last comma into the closing bracket. A name enters byName only together with a
        // code, so there is a comma to replace.
        strLine[strLine.size() - 1] = ')';
        lines.append(InfoLine(strLine));
    }
    for (int32_t nID : info.SerialNumbers)
        lines.append(InfoLine(QStringLiteral("● Printer ID: %1").arg(nID)));
}
}  // namespace

int CModelTree::m_InstanceCount = 0;

CModelTree::CModelTree(QObject* parent) : QObject(parent)
{
    HV_ASSERT_AT(!m_InstanceCount, "CModelTree.cpp", __LINE__);
    ++m_InstanceCount;
}

CModelTree* CModelTree::Instance()
{
    static std::once_flag s_once;
    static CModelTree* s_pInstance = nullptr;
    std::call_once(s_once, [] { s_pInstance = new CModelTree(); });
    return s_pInstance;
}

QString CModelTree::ColorText(float fRed, float fGreen, float fBlue, float fAlpha)
{
    // Each channel fits in 8 bits, so the shifted parts cannot overlap. Red 1, green 0.5, blue 0
    // and alpha 1 give "#ffff7f00"; the padding below keeps leading zeros, so all channels at 0
    // give "#00000000".
    const uint32_t nValue = (static_cast<uint32_t>(Channel(fAlpha)) << 24) |
                            (static_cast<uint32_t>(Channel(fRed)) << 16) |
                            (static_cast<uint32_t>(Channel(fGreen)) << 8) |
                            static_cast<uint32_t>(Channel(fBlue));
    return QStringLiteral("#%1").arg(nValue, 8, 16, QLatin1Char('0'));
}

QString CModelTree::TimeLine(double dSeconds)
{
    // The range is settled before the cast, because converting NaN or a double too large for long
    // long is undefined behaviour.
    const double dValid =
        std::isfinite(dSeconds) && dSeconds > 0.0 ? std::min(dSeconds, kMaxSeconds) : 0.0;
    const long long nSeconds = static_cast<long long>(dValid);
    // Whole minutes only, the rest is dropped: 3725 s is 1 h with 125 s over, shown as "1 h 02 m".
    return QStringLiteral("● Time: %1 h %2 m")
        .arg(nSeconds / 3600)
        .arg((nSeconds % 3600) / 60, 2, 10, QLatin1Char('0'));
}

QVariantList CModelTree::getModelList()
{
    QVariantList list;
    // The window asks on every "modeltree update", also for one sent before
    // the document started: there is nothing to list yet.
    if (!CUIBinder::Instance()->IsDocStarted())
        return list;
    CDataDoc* pDoc = CUIBinder::CurDoc();
    if (!pDoc)
        return list;
    // The IDs are copied first, so no document list is being walked while getModelBasicInfo calls
    // back into the document.
    std::vector<int> ids;
    for (const ModelEntity& model : pDoc->m_Meshes)
        ids.push_back(model.mesh.m_nEntityID);
    for (const LayerModelEntity& model : pDoc->m_LayerModels)
    {
        if (model.layers.m_nEntityID != ENTITYID_AUXI)
            ids.push_back(model.layers.m_nEntityID);
    }
    if (pDoc->GetLayers(ENTITYID_AUXI))
        ids.push_back(ENTITYID_AUXI);
    // An entity whose details cannot be read still adds its empty map, so the list has one entry
    // for each collected ID.
    for (int nID : ids)
        list.append(getModelBasicInfo(nID));
    return list;
}

// Needs a current document and renderer, which exist once the document has started. Meshes and
// layer models share the identity, box and state entries; the information lines differ, and only a
// mesh fills in facets, volume and sub-models.
QVariantMap CModelTree::getModelBasicInfo(int nEntityID)
{
    CDataDoc* pDoc = CUIBinder::CurDoc();
    CDataRender* pRender = CUIBinder::CurRender();
    EntityProperty* pProperty = pDoc->GetEntityProperty(nEntityID);
    if (!pProperty)
        return {};
    CMesh* pMesh = nullptr;
    int nModelType = kModelType;
    int nLayers = -1;
    double dThick = kNoLayerThick;
    if (pProperty->type == EntityType::MeshEntity)
    {
        pMesh = pDoc->GetMesh(nEntityID);
        if (!pMesh)
            return {};
    }
    else
    {
        nModelType = nEntityID == ENTITYID_AUXI ? kAuxiModelType : kLayerModelType;
        if (!pDoc->GetLayerModelInfo(nEntityID, nLayers, dThick))
            return {};
    }

    QVector3D boxMin;
    QVector3D boxMax;
    pRender->GetEntityBox(nEntityID, boxMin, boxMax);
    const QVector3D size = boxMax - boxMin;
    const ShaderData* pData = pRender->FindShaderData(nEntityID);
    QString strColor = ColorText(0, 0, 0, 0);
    if (pData && !pData->CustomColor.empty())
    {
        const QVector4D& c = pData->CustomColor.front();
        strColor = ColorText(c.x(), c.y(), c.z(), c.w());
    }

    QVariantMap map;
    map[QStringLiteral("entityID")] = nEntityID;
    map[QStringLiteral("nModelType")] = nModelType;
    map[QStringLiteral("entityColor")] = strColor;
    // Model types start at 1 and the colour table at 0. A new type needs its own table entry.
    map[QStringLiteral("bkColor")] = QString::fromLatin1(kBackColors[nModelType - 1]);
    map[QStringLiteral("name")] = pProperty->name;
    map[QStringLiteral("fullPath")] = pProperty->filePath;
    map[QStringLiteral("sizeX")] = size.x();
    map[QStringLiteral("sizeY")] = size.y();
    map[QStringLiteral("sizeZ")] = size.z();
    map[QStringLiteral("zmin")] = boxMin.z();
    map[QStringLiteral("zmax")] = boxMax.z();
    map[QStringLiteral("nSelected")] = pRender->TestEntityStateBit(nEntityID, S_Selected) ? 1 : 0;
    map[QStringLiteral("nHiden")] = pRender->TestEntityStateBit(nEntityID, S_Hidden) ? 1 : 0;
    map[QStringLiteral("nTransparent")] =
        pRender->TestEntityStateBit(nEntityID, S_Transparent) ? 1 : 0;

    QVariantList lines;
    if (pMesh)
    {
        // From mm³ to cm³, and below from mm² to cm²: a cube with sides of 20 mm has 8000 mm³ and
        // 2400 mm², shown as 8.0 and 24.0.
        const double dVolume = pMesh->GetVolume() / 1000.0;
        const double dArea = pMesh->GetArea() / 100.0;
        const int nFacets = static_cast<int>(pMesh->m_Facets.size());
        const int nVertexes = static_cast<int>(pMesh->m_Vertexes.size());
        map[QStringLiteral("facets")] = nFacets;
        map[QStringLiteral("vertexes")] = nVertexes;
        map[QStringLiteral("volumn")] = dVolume;
        map[QStringLiteral("area")] = dArea;
        lines.append(
            InfoLine(QStringLiteral("● Triangle: %1  Vertex: %2").arg(nFacets).arg(nVertexes)));
        lines.append(
            InfoLine(QStringLiteral("● Size: %1, %2, %3")
                         .arg(Fixed(size.x(), 2), Fixed(size.y(), 2), Fixed(size.z(), 2))));
        lines.append(
            InfoLine(QStringLiteral("● min: %1, %2, %3")
                         .arg(Fixed(boxMin.x(), 2), Fixed(boxMin.y(), 2), Fixed(boxMin.z(), 2))));
        lines.append(InfoLine(QStringLiteral("● Volum: %1 cm³   Area: %2 cm²")
                                  .arg(Fixed(dVolume, 1), Fixed(dArea, 1))));
    }
    else
    {
        lines.append(
            InfoLine(QStringLiteral("● Layers: %1   ( %2mm )").arg(nLayers).arg(Fixed(dThick, 2))));
        lines.append(
            InfoLine(QStringLiteral("● Size(mm): %1, %2, %3")
                         .arg(Fixed(size.x(), 2), Fixed(size.y(), 2), Fixed(size.z(), 2))));
        if (pProperty->dpu.m_LayerTaskInfo.nVersion > 0)
            AddTaskLines(lines, pProperty->dpu.m_LayerTaskInfo);
    }

    // Matching refreshes the record's print set first.
    pDoc->GetMatchedPrintSet(nEntityID);
    CParamTree& printSet = pProperty->mainConfig.config;
    map[QStringLiteral("configName")] =
        QStringLiteral("≣-") +
        QString::fromStdString(printSet.GetStrValue("Slice Quality", "Error!"));
    map[QStringLiteral("layerThick")] = pMesh ? kNoLayerThick : dThick;
    map[QStringLiteral("quality")] =
        QString::fromStdString(printSet.GetStrValue("Print Speed", "No print speed set"));
    map[QStringLiteral("configLinked")] = pProperty->mainConfig.bLink;
    map[QStringLiteral("basicInfo")] = lines;

    QVariantList subModels;
    if (pMesh)
    {
        for (const SubModel& sub : pProperty->dpu.m_SubModels)
        {
            // Sub-model names are read in the system's 8-bit encoding, while fromStdString reads
            // the print-set texts as UTF-8.
            subModels.append(QVariantMap{
                {QStringLiteral("subID"), sub.mesh.m_nEntityID},
                {QStringLiteral("subName"), QString::fromLocal8Bit(sub.name.c_str())},
                {QStringLiteral("subType"), sub.subType},
                {QStringLiteral("subFlag"), sub.flag},
            });
        }
    }
    map[QStringLiteral("subModels")] = subModels;
    // The last key, not the number of records: keys 1 and 4 give 4, and no records give 0.
    map[QStringLiteral("maxCfgIdx")] =
        pProperty->configs.empty() ? 0 : pProperty->configs.rbegin()->first;

    // The keys are copied so that configs is not being iterated while the document's
    // GetSubPrintSet runs. The records are read in a second loop, after all these calls.
    std::vector<int> indices;
    for (const auto& entry : pProperty->configs)
        indices.push_back(entry.first);
    for (int nIndex : indices)
        pDoc->GetSubPrintSet(nEntityID, nIndex);
    QVariantList configs;
    for (auto& [nIndex, record] : pProperty->configs)
    {
        configs.append(QVariantMap{
            {QStringLiteral("subID"), nIndex},
            {QStringLiteral("name"),
             QStringLiteral("%1: %2 ").arg(nIndex).arg(
                 QString::fromStdString(record.config.GetStrValue("Slice Quality", "Error!")))},
            {QStringLiteral("rangeZ0"), record.z0},
            {QStringLiteral("rangeZ1"), record.z1},
            {QStringLiteral("linked"), record.bLink},
        });
    }
    map[QStringLiteral("subConfigs")] = configs;
    return map;
}

QVariantList CModelTree::getSubModels(int)
{
    return {};
}

QVariantList CModelTree::getConfigs(int)
{
    return {};
}

void RegisterModelTreeQmlType()
{
    // Has to run before QML that imports this module is loaded.
    qmlRegisterUncreatableType<CModelTree>("CModelTree", 1, 0, "CModelTree",
                                           "the model tree is the context property modelTree");
}
