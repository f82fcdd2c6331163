/*
 * Forwards calls from the settings side to the renderer it holds by reference, converting between
 * plain arrays or colour structs and Qt vectors where the two interfaces differ.
 */
#include "render/RendererSeam.h"

#include "render/CDataRender.h"

void CRendererSeam::SetLayerRange(int nFirst, int nLast)
{
    m_Render.m_nLayer1 = nFirst;
    m_Render.m_nLayer2 = nLast;
    // Both ends are stored first, so one update covers the new pair.
    m_Render.UpdateRender();
}

void CRendererSeam::Repaint()
{
    m_Render.UpdateRender();
}

int CRendererSeam::EditMode()
{
    return m_Render.m_nSupMode;
}

bool CRendererSeam::GetEntitiesBox(int nMask, float fMin[3], float fMax[3], bool bSelected,
                                   bool bVisible)
{
    QVector3D min;
    QVector3D max;
    const bool bFound = m_Render.GetEntitiesBox(nMask, min, max, bSelected, bVisible);
    // Copied even when the result is false, so callers must test it before using the corners.
    for (int k = 0; k < 3; ++k)
    {
        fMin[k] = min[k];
        fMax[k] = max[k];
    }
    return bFound;
}

std::vector<int> CRendererSeam::GetEntityIDs(int nMask, bool bSelected)
{
    return m_Render.GetEntityIDs(nMask, bSelected);
}

void CRendererSeam::LoadPathColorScheme(QString strScheme)
{
    m_Render.LoadPathColorScheme(strScheme);
}

void CRendererSeam::SetEntityTypeColor(int nEntityID, int nType, std::vector<ColorRGBA> colors)
{
    QVector<QVector4D> vectors;
    vectors.reserve(int(colors.size()));
    // Order is kept: input colour i becomes entry i, and an empty list passes on an empty vector.
    for (const ColorRGBA& c : colors)
        vectors.push_back(QVector4D(c.r, c.g, c.b, c.a));
    m_Render.SetEntityTypeColor(nEntityID, nType, vectors);
}
