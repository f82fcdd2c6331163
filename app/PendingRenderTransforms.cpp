// Stand-ins for the renderer's entity transforms until the renderer defines
// them. They are weak, so the renderer's own definitions take their place as
// soon as they are linked; this file then goes.

#include "render/CDataRender.h"

#define HV_WEAK __attribute__((weak))

HV_WEAK void CDataRender::RotateEntities(QVector3D, std::vector<int>, bool) {}
HV_WEAK void CDataRender::ScaleEntities(QVector3D, std::vector<int>, bool) {}
HV_WEAK void CDataRender::MoveEntities(QVector3D, std::vector<int>, bool) {}
HV_WEAK void CDataRender::MoveCenterTo(QVector3D, std::vector<int>, bool) {}
HV_WEAK void CDataRender::MoveMinTo(QVector3D, std::vector<int>, bool) {}
HV_WEAK void CDataRender::ScaleEntitiesTo(QVector3D, std::vector<int>, bool) {}
HV_WEAK void CDataRender::ScaleAllTo(QVector3D, std::vector<int>, bool) {}
HV_WEAK void CDataRender::UndoTransform(std::vector<int>) {}
HV_WEAK void CDataRender::ResetEntities() {}
HV_WEAK void CDataRender::ApplyOrient(int, _Point3<double>) {}
