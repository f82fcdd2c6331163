#pragma once

// The types the renderer's slots take through queued connections (the
// document's signals, the commands): declared here, registered at run time
// by RegisterRenderMetaTypes before the connections are made. The pointer
// types need their classes complete: Qt asks whether they are QObjects.

#include <QMetaType>
#include <QVector4D>
#include <QVector>
#include <map>
#include <vector>

#include "geometry/cmesh.h"
#include "geometry/path.h"
#include "render/RenderTypes.h"

using PauseLayerMap = std::map<int, std::vector<uint>>;

Q_DECLARE_METATYPE(const CMesh*)
Q_DECLARE_METATYPE(const CLayers*)
Q_DECLARE_METATYPE(const void*)
Q_DECLARE_METATYPE(PauseLayerMap)
Q_DECLARE_METATYPE(std::vector<int>)
Q_DECLARE_METATYPE(PaintMode)
Q_DECLARE_METATYPE(BitOperate)

void RegisterRenderMetaTypes();
