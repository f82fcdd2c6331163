#include "render/PathColorScheme.h"

#include <QColor>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <algorithm>
#include <cmath>

#include "foundation/ColorDef.h"
#include "foundation/assertreport.h"

namespace
{
// A colour given as something else than a text.
const char* const kNotATextColor = "#FF0000";
// The upper end of a gradient stays an int.
constexpr double kMaxColorTo = 2147483647.0;
// The second extruder's colours are the first's dimmed by this.
constexpr float kSecondExtruderShade = 0.7f;
constexpr int kFirstExtruderSlots = 16;
constexpr int kExtruderColors = 2;

// The JSON number as an int when it is a whole number that an int holds,
// else the default: the integer reading of the JSON library, without its
// conversion of values beyond the int range.
int ReadInt(const QJsonObject& scheme, const char* szKey, int nDefault)
{
    const QJsonValue value = scheme.value(QLatin1String(szKey));
    if (!value.isDouble())
        return nDefault;
    const double d = value.toDouble();
    if (!(d >= -2147483648.0 && d <= 2147483647.0) || std::trunc(d) != d)
        return nDefault;
    return int(d);
}

ColorRGBA ToRGBA(const QColor& color)
{
    return {float(color.redF()), float(color.greenF()), float(color.blueF()),
            float(color.alphaF())};
}

// The colour under the key: its name parsed as QColor parses names, red for
// a value that is no text.
ColorRGBA ReadColor(const QJsonValue& value)
{
    return ToRGBA(QColor(value.isString() ? value.toString() : QString(kNotATextColor)));
}

void ApplyRange(PathColorScheme& scheme, const QJsonObject& json)
{
    double dFrom = scheme.m_dColorFrom;
    double dTo = scheme.m_dColorTo;
    // Read even in the other modes, as every key of the text is.
    const double dSpeedFrom = ReadInt(json, "speedFrom", 0);
    const double dSpeedTo = ReadInt(json, "speedTo", 100);
    const double dTempFrom = ReadInt(json, "tempFrom", 0);
    const double dTempTo = ReadInt(json, "tempTo", 100);
    if (scheme.m_nPathColorMode == 2)
    {
        dFrom = dSpeedFrom;
        dTo = std::max(dSpeedFrom + 1, dSpeedTo);
    }
    else if (scheme.m_nPathColorMode == 3)
    {
        dFrom = dTempFrom;
        dTo = std::max(dTempFrom + 1, dTempTo);
    }
    if (dFrom + 1 > dTo)
        dTo = dFrom + 1;
    else
        dTo = std::min(dTo, kMaxColorTo);
    // A start at the int limit would leave an empty range, which every path
    // of a gradient preview would report; the range keeps its unit width.
    if (dFrom + 1 > dTo)
        dFrom = dTo - 1;
    scheme.m_dColorFrom = dFrom;
    scheme.m_dColorTo = dTo;
}

void ApplyColors(const QJsonObject& json, ColorDef& colors)
{
    std::vector<ColorRGBA>& pathColors = colors.PathColors;
    if (pathColors.size() != size_t(ColorDef::kPathColorCount))
    {
        HvReportAssertion("ColorSet.PathColors.size() == LAYER_COLORS", __FILE__, __LINE__);
        pathColors.resize(ColorDef::kPathColorCount);
    }
    for (int i = 0; i < ColorDef::kPathColorCount; ++i)
    {
        const QString strColorKey = QStringLiteral("pathcolor_%1").arg(i);
        if (!json.contains(strColorKey))
            continue;
        pathColors[i] = ReadColor(json.value(strColorKey));
        // A hidden slot has a negative red; the shaders discard it.
        const QJsonValue check = json.value(QStringLiteral("pathcheck_%1").arg(i));
        if (check.isBool() && !check.toBool())
            pathColors[i] = {-1, 0, 0, 0};
    }
    // The second extruder always shows the first one's classes darker.
    for (int i = 0; i < kFirstExtruderSlots; ++i)
    {
        const ColorRGBA& c = pathColors[i];
        pathColors[i + kFirstExtruderSlots] = {
            c.r * kSecondExtruderShade, c.g * kSecondExtruderShade, c.b * kSecondExtruderShade,
            c.a * kSecondExtruderShade};
    }
    colors.PathHalfColors.resize(std::max(colors.PathHalfColors.size(), size_t(kExtruderColors)));
    for (int j = 0; j < kExtruderColors; ++j)
    {
        const QString strKey = QStringLiteral("extrudercolor_%1").arg(j);
        if (json.contains(strKey))
            colors.PathHalfColors[j] = ReadColor(json.value(strKey));
    }
}
}  // namespace

bool PathColorScheme::LoadPathColorScheme(const QString& strScheme, ColorDef& colors)
{
    if (strScheme.isEmpty())
    {
        *this = PathColorScheme();
        return true;
    }
    const PathColorScheme before = *this;
    // Text that is no JSON object counts as an object without keys.
    const QJsonObject json = QJsonDocument::fromJson(strScheme.toUtf8()).object();
    m_nPathSimuMode = ReadInt(json, "geomode", 0);
    m_nPathColorMode = ReadInt(json, "colormode", 0);
    ApplyRange(*this, json);
    ApplyColors(json, colors);
    return m_nPathSimuMode != before.m_nPathSimuMode ||
           m_nPathColorMode != before.m_nPathColorMode || m_dColorFrom != before.m_dColorFrom ||
           m_dColorTo != before.m_dColorTo;
}

bool PathColorScheme::LoadPathColorScheme(const QString& strScheme)
{
    return LoadPathColorScheme(strScheme, *ColorDef::GetInstance());
}
