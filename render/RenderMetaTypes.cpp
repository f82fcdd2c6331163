#include "render/RenderMetaTypes.h"

void RegisterRenderMetaTypes()
{
    // Registered under the names the slots' signatures normalise to, so
    // that connections by signature find them too.
    qRegisterMetaType<QVector<int>>("QVector<int>");
    qRegisterMetaType<QVector<QVector4D>>("QVector<QVector4D>");
    qRegisterMetaType<const CMesh*>("const CMesh*");
    qRegisterMetaType<const CLayers*>("const CLayers*");
    qRegisterMetaType<const void*>("const void*");
    qRegisterMetaType<PauseLayerMap>("std::map<int,std::vector<uint> >");
    qRegisterMetaType<std::vector<int>>("std::vector<int>");
    qRegisterMetaType<PaintMode>("PaintMode");
    qRegisterMetaType<BitOperate>("BitOperate");
}
