// The slots whose operations come with the material and calibration work of
// the window. They exist so that the command table and QML find every name;
// until then they do nothing and the getters answer empty.

#include "companion/TeskAgent.h"

void TeskAgent::SetMat(const QString&) {}

void TeskAgent::SetMatWeight(const QString&) {}

void TeskAgent::SetNozzleDia(const QString&) {}

void TeskAgent::setNozzleHeight(const QString&) {}

void TeskAgent::AutoNozzleHeight(const QString&) {}

void TeskAgent::ManualLevelStep(const QString&) {}

void TeskAgent::ResetLevel(const QString&) {}

void TeskAgent::AutoLevel(const QString&) {}

void TeskAgent::AddMat(const QString&) {}

void TeskAgent::RemoveMat(const QString&) {}

void TeskAgent::NHDlg(const QString&) {}

void TeskAgent::NHDlgQuit(const QString&) {}

void TeskAgent::LevelDlg(const QString&) {}

void TeskAgent::CalibrateDlg(const QString&) {}

void TeskAgent::LevelDlgQuit(const QString&) {}

int TeskAgent::caliReset()
{
    return 0;
}

int TeskAgent::caliApply(QString)
{
    return 0;
}

QString TeskAgent::getCurErrorScaleStr()
{
    return QString();
}

QVariantList TeskAgent::getCurMatList(int)
{
    return QVariantList();
}

QVariantList TeskAgent::getAvailableDia()
{
    return QVariantList();
}

double TeskAgent::getCurNozzleDia()
{
    return 0;
}

QVariantList TeskAgent::getLevelData()
{
    return QVariantList();
}

void TeskAgent::importMat(QString) {}

