// The slots of the entity transforms, the keyboard and the automatic normal
// fixing. They keep their places in the renderer's meta-object order; the
// operations behind them work on the document and the command processor
// and do nothing here yet.

#include "render/CDataRender.h"

void CDataRender::RotateCurAxis(float angle)
{
    CheckThread();
    (void)angle;
}

void CDataRender::MoveCurAxis(float dis)
{
    CheckThread();
    (void)dis;
}

void CDataRender::keyPressEvent(int key, int modifier)
{
    CheckThread();
    (void)key;
    (void)modifier;
}

void CDataRender::CatchErrorNormal()
{
    CheckThread();
}

void CDataRender::SetFixNormalCount(int nTimes, int nStep, QString fixParam)
{
    CheckThread();
    (void)nTimes;
    (void)nStep;
    (void)fixParam;
}
