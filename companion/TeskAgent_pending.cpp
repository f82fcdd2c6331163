// The slots whose operations come with the print, printer-operation, job
// list, material and calibration work of the window. They exist so that the
// command table and QML find every name; until then they do nothing and the
// getters answer empty.

#include "companion/TeskAgent.h"

void TeskAgent::Server_Print(const QStringList&) {}

int TeskAgent::Server_PrintTasks(qintptr, QString, QString)
{
    return 0;
}

void TeskAgent::DevCommand(const QString&) {}

void TeskAgent::Jog2Grid(const QString&) {}

void TeskAgent::RunGCode(const QString&) {}

void TeskAgent::RunRom(const QString&) {}

void TeskAgent::SetMat(const QString&) {}

void TeskAgent::SetMatWeight(const QString&) {}

void TeskAgent::SetNozzleDia(const QString&) {}

void TeskAgent::SetHeater(const QString&) {}

void TeskAgent::setNozzleHeight(const QString&) {}

void TeskAgent::AutoNozzleHeight(const QString&) {}

void TeskAgent::ManualLevelStep(const QString&) {}

void TeskAgent::ResetLevel(const QString&) {}

void TeskAgent::AutoLevel(const QString&) {}

void TeskAgent::PrintTasks(const QString&) {}

void TeskAgent::MisMatPrintTasks(const QString&) {}

void TeskAgent::StopPrint(const QString&) {}

void TeskAgent::PausePrint(const QString&) {}

void TeskAgent::StopOperation(const QString&) {}

void TeskAgent::AddMat(const QString&) {}

void TeskAgent::RemoveMat(const QString&) {}

void TeskAgent::NHDlg(const QString&) {}

void TeskAgent::NHDlgQuit(const QString&) {}

void TeskAgent::LevelDlg(const QString&) {}

void TeskAgent::CalibrateDlg(const QString&) {}

void TeskAgent::LevelDlgQuit(const QString&) {}

void TeskAgent::ReadJobList(const QString&) {}

void TeskAgent::ClearJobList(const QString&) {}

void TeskAgent::DeleteJob(const QString&) {}

void TeskAgent::MoveJob(const QString&) {}

void TeskAgent::PlayJob(const QString&) {}

void TeskAgent::RefreshJobList(const QString&) {}

void TeskAgent::RunGCodeFile(const QString&) {}

QVariantList TeskAgent::getCurHeaterStatus()
{
    return QVariantList();
}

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

void TeskAgent::checkOperator() {}

void TeskAgent::importMat(QString) {}

QVariantList TeskAgent::getJobList(int)
{
    return QVariantList();
}
