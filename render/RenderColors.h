#pragma once

// The colour table's colours as the shaders take them.

#include <QVector4D>

#include "foundation/ColorDef.h"

inline QVector4D ToVector(const ColorRGBA& c)
{
    return QVector4D(c.r, c.g, c.b, c.a);
}

// A single colour of the process-wide colour table, by its role.
inline QVector4D RoleColor(ColorDef::SingleColor nRole)
{
    return ToVector(ColorDef::GetInstance()->SingleColors[nRole]);
}
