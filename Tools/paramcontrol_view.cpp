// The settings facade's view and printer helpers: entity colours, the shown
// layer range, the colour ramp, the build progress and box, and the online
// printer the companion program reported.

#include <QColor>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include "Tools/SettingsSeams.h"
#include "Tools/paramcontrol.h"
#include "foundation/ColorDef.h"

namespace
{
// Layer models, and model entities, in the renderer's type masks.
constexpr int kLayerModelMask = 2;
constexpr int kModelMask = 3;
// What a layer height reads as where there is no layer.
constexpr double kNoHeight = -2147483648.0;
// The colour ramp's alpha; it is not written into the text.
constexpr float kRampAlpha = 0.55f;

// A QML layer number, counted from 1, as an index from 0.
int IndexOf(int nLayer)
{
    return static_cast<int>(std::max<int64_t>(INT_MIN, int64_t{nLayer} - 1));
}

int Channel(float fValue)
{
    // NaN compares false and lands on 0.
    const float fScaled = fValue * 255.0f;
    if (!(fScaled > 0.0f))
        return 0;
    return std::min(255, static_cast<int>(std::min(fScaled, 255.0f)));
}
}  // namespace

void ParamControl::setEntityColor(int nEntityID, QColor color)
{
    IRendererSeam& renderer = SettingsSeams::Instance().Renderer();
    const ColorRGBA rgba{static_cast<float>(color.redF()), static_cast<float>(color.greenF()),
                         static_cast<float>(color.blueF()), static_cast<float>(color.alphaF())};
    renderer.SetEntityTypeColor(nEntityID, -1, {rgba});
    renderer.Repaint();
    PushSettingsUICmd(QStringLiteral("modeltree update"));
}

int ParamControl::getProgress()
{
    const double dProgress = SettingsSeams::Instance().Document().BuildProgress();
    // Truncated toward zero; a value outside 0 to 1 is shown at its end.
    if (!(dProgress > 0.0))
        return 0;
    return static_cast<int>(std::min(dProgress, 1.0) * 100.0);
}

QString ParamControl::setLayerRange(int from, int to)
{
    IRendererSeam& renderer = SettingsSeams::Instance().Renderer();
    renderer.SetLayerRange(IndexOf(from), IndexOf(to));
    renderer.Repaint();

    QString strLabel = QStringLiteral("%1 - %2").arg(from).arg(to);
    const std::vector<int> ids = renderer.GetEntityIDs(kLayerModelMask, true);
    if (ids.size() != 1)
        return strLabel;
    IDocumentSeam& document = SettingsSeams::Instance().Document();
    const double h1 = document.GetLayerHeight(ids.front(), from);
    const double h2 = document.GetLayerHeight(ids.front(), to);
    if (!(h1 > kNoHeight && h2 > kNoHeight))
        return strLabel;
    if (from == to)
        return QStringLiteral("%1 @ %2mm").arg(from).arg(h1, 0, 'f', 2);
    return QStringLiteral("%1(%3) - %2(%4)")
        .arg(QString::number(from), QString::number(to), QString::number(h1, 'f', 2),
             QString::number(h2, 'f', 2));
}

QString ParamControl::getGradualColor(int nSize)
{
    QStringList texts;
    for (const ColorRGBA& color : ColorDef::MakeGradient(nSize, kRampAlpha))
    {
        texts.push_back(QStringLiteral("#%1%2%3")
                            .arg(Channel(color.r), 2, 16, QLatin1Char('0'))
                            .arg(Channel(color.g), 2, 16, QLatin1Char('0'))
                            .arg(Channel(color.b), 2, 16, QLatin1Char('0')));
    }
    return texts.join(QLatin1Char(';'));
}

void ParamControl::setLayerPrevMode(QString str)
{
    SettingsSeams::Instance().Renderer().LoadPathColorScheme(str);
}

QVariantMap ParamControl::getEntityBoundBox()
{
    IRendererSeam& renderer = SettingsSeams::Instance().Renderer();
    float fMin[3] = {0.0f, 0.0f, 0.0f};
    float fMax[3] = {0.0f, 0.0f, 0.0f};
    if (!renderer.GetEntitiesBox(kModelMask, fMin, fMax, true, true))
        renderer.GetEntitiesBox(kModelMask, fMin, fMax, false, true);
    QVariantMap box;
    const char* const szMin[3] = {"xMin", "yMin", "zMin"};
    const char* const szMax[3] = {"xMax", "yMax", "zMax"};
    for (int i = 0; i < 3; ++i)
    {
        box.insert(QString::fromLatin1(szMin[i]), fMin[i]);
        box.insert(QString::fromLatin1(szMax[i]), fMax[i]);
    }
    return box;
}

QVariantList ParamControl::getPrinterList()
{
    return SettingsSeams::Instance().Printers().GetPrinterList();
}

QVariantMap ParamControl::getCurPrinterInfo()
{
    const QVariantMap info = SettingsSeams::Instance().Printers().GetCurPrinterInfo();
    const auto Int = [&info](const char* szKey)
    { return info.value(QString::fromLatin1(szKey)).toInt(); };

    // A printer has one or two nozzles; without a count that says which, the
    // extruder switches stay as they are rather than turn on an extruder the
    // printer lacks.
    bool bCount = false;
    const int nNozzles = info.value(QStringLiteral("nozzleNumber")).toInt(&bCount);
    if (bCount && nNozzles >= 1 && nNozzles <= 2)
        setItemIntValue(QStringLiteral("Extruder 2"), nNozzles - 1);

    const QString strDia =
        QString::number(info.value(QStringLiteral("nozzleDia")).toDouble(), 'f', 1) +
        QStringLiteral("mm");
    if (bCount && nNozzles == 2)
        SelectGeneralItemByValue(QStringLiteral("E2 Mat"), QStringLiteral("Mat ID"), Int("mat2"));
    SelectGeneralItemByValue(QStringLiteral("E1 Mat"), QStringLiteral("Mat ID"), Int("mat1"));
    SelectGeneralItemByText(QStringLiteral("E1 Dia"), QStringLiteral("E1 Dia"), strDia);
    const int nType = Int("typeID");
    if (nType != m_CfgManager.GetGeneralConfig().GetIntValue("Model ID", -1))
        SelectGeneralItemByValue(QStringLiteral("Model Name"), QStringLiteral("Model ID"), nType);
    return info;
}

void ParamControl::setCurPrinter(QString sn)
{
    bool bNumber = false;
    int nSerial = sn.toInt(&bNumber);
    if (!bNumber)
        nSerial = 0;
    if (SettingsSeams::Instance().Printers().SetCurPrinter(sn))
    {
        getCurPrinterInfo();
        m_nCurPrinterSN = nSerial;
    }
    else
    {
        m_nCurPrinterSN = -1;
    }
}
