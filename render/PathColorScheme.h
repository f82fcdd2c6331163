#pragma once

// How the preview shows slice layers and tool paths: the geometry mode
// (tubes or line strips), the colour mode, the range of the speed or
// temperature gradient and, in the colour table, the 32 path colours and the
// two extruder colours. The preview colour panel sends the whole scheme as
// one JSON text; the renderer holds one scheme and, when a load changes one
// of the four members, has the layer and task vertex data built again.
//
// The scheme has no lock: the renderer keeps its loads apart from the
// frames that read the members and the colour table.

#include <QString>

class ColorDef;

// Geometry modes of the preview.
constexpr int kGeometryAutoTubes = 0;     // tubes at the detail the size allows
constexpr int kGeometryTubes = 1;         // tubes
constexpr int kGeometryLinesOutline = 2;  // line strips with the outlines of the printed lines
constexpr int kGeometryLines = 3;         // line strips

struct PathColorScheme
{
    int m_nPathSimuMode = kGeometryAutoTubes;
    int m_nPathColorMode = 1;
    double m_dColorFrom = 0;
    double m_dColorTo = 10;

    // Applies a scheme text to the members and to the colour table; an empty
    // text restores the members' defaults and leaves the colours. True when
    // the renderer is to announce a preview mode change: always for an empty
    // text, else when one of the four members changed.
    bool LoadPathColorScheme(const QString& strScheme, ColorDef& colors);
    // The same on the process-wide colour table.
    bool LoadPathColorScheme(const QString& strScheme);
};
