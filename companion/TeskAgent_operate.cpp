// Printer operations of the operate page: motion, jogging, the platform
// grid, G-code, stored programs and heaters. They run on the GUI thread on
// the current printer, which they hold while they run; device failures are
// not shown (the status poller shows the printer's state).

#include <QFile>
#include <QVariantMap>
#include <cmath>
#include <memory>

#include "comm/comminterface.h"
#include "companion/TeskAgent.h"
#include "companion/statuscodes.h"
#include "companion/taskpaths.h"
#include "foundation/cfutility.h"
#include "foundation/saturate.h"

namespace
{
constexpr int kAxisX = 0;
constexpr int kAxisY = 1;
constexpr int kAxisZ = 2;
constexpr int kAxisE = 3;

// Speeds of the page's moves (mm/s).
constexpr double kZSpeed = 10;
constexpr double kGridSpeed = 50;
constexpr double kExtrudeSpeed = 50;
// A fine platform step (mm).
constexpr double kFineStep = 0.1;
// The longest wait for the printer to stop before a move (s).
constexpr int kIdleWaitS = 100;
// The margin kept below the top of the travel (mm).
constexpr double kTopMargin = 5;
// A full raise stops this far below the reference height (mm); the nozzle
// height counts as the reference when it lies this close to the travel.
constexpr double kRaiseGap = 10;
constexpr double kNozzleBelowTravel = 50;
constexpr double kNozzleAboveTravel = 10;
// Filament moved by one extrude or withdraw jog on a paused printer (mm).
constexpr double kExtrudeJog = 1000;
// Stored programs: 8 + nozzle + 2 * direction extrude or withdraw.
constexpr int kExtrudeProgram = 8;
// The output port the page's "stop all" switches off.
constexpr int kStopAllPort = 4;
// The grid of the jog cells: 5 by 5 over the working area.
constexpr int kGridCells = 5;
// Raw heater values above this are temperatures, at most this a percentage.
constexpr unsigned kRawPercentLimit = 100;
constexpr int kRawPerDegree = 50;
constexpr int kColdDegrees = 100;

// A G-code file is read whole into lines before it runs: its size and each
// line are bounded so that a stray file is refused, not loaded.
constexpr qint64 kMaxGCodeFileBytes = qint64{256} << 20;

// Jog steps by the travel left to the top: the step of the first row whose
// threshold is above it.
const std::pair<double, double> kJogSteps[] = {
    {0, 0.5}, {5, 1}, {10, 2}, {20, 5}, {40, 10}, {100, 20}, {200, 50},
};
constexpr double kLargestJogStep = 100;

// The platform height: the negated Z position.
double PlatformHeight(const CCommInterface& dev)
{
    return -static_cast<double>(dev.GetStatus().fAxisPos[kAxisZ]);
}

void StopAndWait(CCommInterface& dev)
{
    dev.StopAllMotors();
    dev.WaitForPrinterIdle(kIdleWaitS);
}
}  // namespace

double TeskAgent::GetJogSpeed(double dHeight, double dZMax, bool bRaw)
{
    const double dLeft = dZMax - dHeight - kTopMargin;
    double dStep = kLargestJogStep;
    for (const auto& row : kJogSteps)
    {
        if (row.first > dLeft)
        {
            dStep = row.second;
            break;
        }
    }
    if (!bRaw && dStep < 1)
        dStep = 1;
    return dStep;
}

QPointF TeskAgent::GridCellCenter(const PrinterInfo& info, int nCell)
{
    const double x =
        info.dXMin + (info.dXMax - info.dXMin) / kGridCells * (nCell / kGridCells + 0.5);
    const double y =
        info.dYMin + (info.dYMax - info.dYMin) / kGridCells * (nCell % kGridCells + 0.5);
    return QPointF(x, y);
}

namespace
{
int GridIndex(double dValue, double dMin, double dMax)
{
    const double dStep = (dMax - dMin) / kGridCells;
    if (!(dStep > 0))
        return 0;
    return std::clamp(TruncToInt32((dValue - dMin) / dStep), 0, kGridCells - 1);
}
}  // namespace

int TeskAgent::GridCellOf(const PrinterInfo& info, double x, double y)
{
    const int nColumn = GridIndex(y, info.dYMin, info.dYMax);
    const int nRow = GridIndex(x, info.dXMin, info.dXMax);
    return nColumn + kGridCells * nRow;
}

QPointF TeskAgent::GridCellCenter(int nCell)
{
    const std::shared_ptr<CCommInterface> pDev = GetCurDev();
    return pDev == nullptr ? QPointF() : GridCellCenter(pDev->CopyPrinterInfo(), nCell);
}

int TeskAgent::GridCellOf(double x, double y)
{
    const std::shared_ptr<CCommInterface> pDev = GetCurDev();
    return pDev == nullptr ? 0 : GridCellOf(pDev->CopyPrinterInfo(), x, y);
}

void TeskAgent::DevCommand(const QString& param)
{
    const std::shared_ptr<CCommInterface> pDev = GetCurDev();
    if (pDev == nullptr)
        return;
    CCommInterface& dev = *pDev;
    const QStringList words = SplitString(param);
    const QString strWord = words.value(0);
    const PrinterInfo info = dev.CopyPrinterInfo();
    const double z = info.dZMax;
    const double h = PlatformHeight(dev);
    const int nStatus = static_cast<int8_t>(dev.GetStatus().nJobState);

    if (strWord == QLatin1String("stopall"))
    {
        dev.StopAllMotors();
        // A paused print keeps its temperatures.
        if (nStatus != kStatusPaused)
            for (int nHeater : {kHeaterNozzle0, kHeaterNozzle1, kHeaterPlatform})
                dev.SetHeaterOn(nHeater, 0);
        dev.SetOutPort(kStopAllPort, false);
    }
    else if (strWord == QLatin1String("zup0") || strWord == QLatin1String("zdown0"))
    {
        StopAndWait(dev);
        dev.JogAxis(kAxisZ, strWord == QLatin1String("zup0") ? -kFineStep : kFineStep, kZSpeed);
    }
    else if (strWord == QLatin1String("zup1") || strWord == QLatin1String("zdown1"))
    {
        // Both directions take the step of the travel left to the top.
        const double dStep = GetJogSpeed(h, z, true);
        StopAndWait(dev);
        dev.JogAxis(kAxisZ, strWord == QLatin1String("zup1") ? -dStep : dStep, kZSpeed);
    }
    else if (strWord == QLatin1String("zup2"))
    {
        const double dNozzle = info.dNozzleHeight;
        const double dReference =
            (dNozzle >= z - kNozzleBelowTravel && dNozzle <= z + kNozzleAboveTravel) ? dNozzle : z;
        const double dTarget = dReference - kRaiseGap;
        if (dTarget > h)
        {
            StopAndWait(dev);
            dev.MoveAxisTo(kAxisZ, -dTarget, kZSpeed);
        }
    }
    else if (strWord == QLatin1String("zdown2"))
    {
        StopAndWait(dev);
        dev.MoveAxisTo(kAxisZ, 0, kZSpeed);
    }
    else if (strWord == QLatin1String("init"))
    {
        dev.StopAllMotors();
        dev.ResetAndRunProgram();
    }
    else if (strWord == QLatin1String("extrude"))
    {
        if (dev.IsCorvid())
        {
            PopMsg(QStringLiteral("Warning:"),
                   QStringLiteral("Please operate on the touch screen of printer"));
            CloseWait();
            return;
        }
        const std::vector<int32_t> values = StrToIntList(words.mid(1).join(QLatin1Char(' ')));
        if (words.size() < 3 || values.size() < 2)
            return;
        const int nNozzle = values[0];
        const int nDirection = values[1];
        bool bIdle = false;
        if (dev.IsPrinterIdle(bIdle) != kCommOk || !bIdle)
            return;
        if (nStatus == kStatusPaused)
            dev.JogAxis(kAxisE, nDirection != 0 ? -kExtrudeJog : kExtrudeJog, kExtrudeSpeed);
        else
            dev.RunStoredProgram(kExtrudeProgram + nNozzle + 2 * nDirection);
    }
    // "printernetwork" belongs to the network page; other words are ignored.
}

void TeskAgent::Jog2Grid(const QString& param)
{
    const std::shared_ptr<CCommInterface> pDev = GetCurDev();
    const std::vector<int32_t> values = StrToIntList(param);
    if (pDev == nullptr || values.empty())
        return;
    const int nCell = values.front();
    if (nCell < 0 || nCell >= kGridCells * kGridCells)
        return;
    const QPointF centre = GridCellCenter(pDev->CopyPrinterInfo(), nCell);
    pDev->MoveAxisTo(kAxisX, centre.x(), kGridSpeed);
    pDev->MoveAxisTo(kAxisY, centre.y(), kGridSpeed);
}

void TeskAgent::RunGCode(const QString& param)
{
    const std::shared_ptr<CCommInterface> pDev = GetCurDev();
    if (pDev == nullptr)
        return;
    std::vector<std::string> lines;
    for (const QString& strLine : param.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        lines.push_back(strLine.toUtf8().toStdString());
    pDev->ExecGCode(lines);
}

void TeskAgent::RunGCodeFile(const QString& fileName)
{
    const std::shared_ptr<CCommInterface> pDev = GetCurDev();
    if (pDev == nullptr)
        return;
    const QString strPath = UrlToLocalFile(fileName);
    std::vector<std::u16string> checked;
    QFile file;
    if (CheckTaskPaths({fileName}, checked) == 0)
        file.setFileName(QString::fromStdU16String(checked.front()));
    if (checked.empty() || file.size() > kMaxGCodeFileBytes ||
        !file.open(QIODevice::ReadOnly | QIODevice::Text))
    {
        PopMsg(QStringLiteral("Error"), QStringLiteral("Can't open ") + strPath);
        return;
    }
    // Whole lines: a long comment never arrives in pieces that would run
    // as printer commands of their own.
    std::vector<std::string> lines;
    while (!file.atEnd())
    {
        QByteArray line = file.readLine();
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        lines.push_back(line.toStdString());
    }
    file.close();
    pDev->ExecGCode(lines);
}

void TeskAgent::RunRom(const QString& param)
{
    const std::shared_ptr<CCommInterface> pDev = GetCurDev();
    const std::vector<int32_t> values = StrToIntList(param);
    if (pDev == nullptr || values.empty())
        return;
    pDev->RunStoredProgram(values.front());
}

void TeskAgent::SetHeater(const QString& param)
{
    const std::shared_ptr<CCommInterface> pDev = GetCurDev();
    const std::vector<int32_t> values = StrToIntList(param);
    if (pDev == nullptr || values.size() < 2)
        return;
    const int nStatus = static_cast<int8_t>(pDev->GetStatus().nJobState);
    if (nStatus == kStatusPrinting || nStatus == kStatusPaused)
        return;
    pDev->SetHeaterOn(values[0], values[1]);
}

QVariantMap TeskAgent::HeaterEntry(const QString& strLabel, int16_t nRaw, bool bHeat, int nHeaterID)
{
    const int nDegrees = nRaw / kRawPerDegree;
    QVariantMap entry;
    entry[QStringLiteral("txt")] =
        strLabel + (static_cast<unsigned>(nRaw) > kRawPercentLimit
                        ? QStringLiteral("%1\u2103").arg(nDegrees)
                        : QStringLiteral("%1%").arg(2 * static_cast<int>(nRaw)));
    entry[QStringLiteral("bHeat")] = bHeat;
    entry[QStringLiteral("tempColor")] =
        nDegrees <= kColdDegrees ? QStringLiteral("blue") : QStringLiteral("red");
    entry[QStringLiteral("heaterID")] = nHeaterID;
    return entry;
}

QVariantList TeskAgent::getCurHeaterStatus()
{
    const std::shared_ptr<CCommInterface> pDev = GetCurDev();
    if (pDev == nullptr)
        return QVariantList();
    const PrinterStatus status = pDev->GetStatus();
    const QString strNozzle = QStringLiteral("\u21DF: ");
    const QString strPlatform = QStringLiteral("\u25A3: ");
    QVariantList list;
    list.append(
        HeaterEntry(strNozzle, status.nHeaterTemp[0], (status.nHeaterOn & 1) != 0, kHeaterNozzle0));
    if (pDev->GetExtruderCount() > 1)
        list.append(HeaterEntry(strNozzle, status.nHeaterTemp[1], (status.nHeaterOn & 2) != 0,
                                kHeaterNozzle1));
    list.append(HeaterEntry(strPlatform, status.nHeaterTemp[2], (status.nHeaterOn & 4) != 0,
                            kHeaterPlatform));
    return list;
}
