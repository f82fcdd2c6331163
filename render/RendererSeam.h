#pragma once

// The settings facade's view of the renderer (IRendererSeam of the settings
// services): the hub installs one of these for its renderer.

#include "Tools/SettingsSeams.h"

class CDataRender;

class CRendererSeam : public IRendererSeam
{
public:
    explicit CRendererSeam(CDataRender& render) : m_Render(render) {}

    void SetLayerRange(int nFirst, int nLast) override;
    void Repaint() override;
    // 1 while the support editor works on one model.
    int EditMode() override;
    bool GetEntitiesBox(int nMask, float fMin[3], float fMax[3], bool bSelected,
                        bool bVisible) override;
    std::vector<int> GetEntityIDs(int nMask, bool bSelected) override;
    void LoadPathColorScheme(QString strScheme) override;
    void SetEntityTypeColor(int nEntityID, int nType, std::vector<ColorRGBA> colors) override;

private:
    CDataRender& m_Render;
};
