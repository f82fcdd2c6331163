// Printer status codes and the status map of the current printer, built
// from the record its poller stored: the window reads it every 50 ms, so
// it never touches the printer.

#include <QColor>
#include <cmath>

#include "comm/comminterface.h"
#include "comm/devoperater.h"
#include "companion/TeskAgent.h"
#include "companion/statuscodes.h"
#include "foundation/TLanguage.h"
#include "foundation/assertreport.h"

namespace
{

// Hours run on past a day and leftover seconds are dropped: 3725 gives "1h:02m" and 90000 gives
// "25h:00m".
QString RemainingTimeText(uint32_t nSeconds)
{
    return QStringLiteral("%1h:%2m")
        .arg(nSeconds / 3600)
        .arg((nSeconds % 3600) / 60, 2, 10, QLatin1Char('0'));
}

// A code without a case gets red, and that includes codes that are no error, such as 6 (Print
// Finished). A new status that should not look like an alarm needs its own case here.
QString StatusColor(int nCode)
{
    switch (nCode)
    {
        case -1:
        case 0:
            return QStringLiteral("#FF8C00");
        case 1:
            return QStringLiteral("#C1FFC1");
        case 2:
        case 3:
        case 11:
        case 26:
        case 27:
        case 28:
            return QStringLiteral("#7EC0EE");
        default:
            return QStringLiteral("#ee0000");
    }
}

// Pads on the left to eight characters, so 12.34 becomes four spaces and "12.3".
QString PositionField(float fValue)
{
    return QStringLiteral("%1").arg(static_cast<double>(fValue), 8, 'f', 1, QLatin1Char(' '));
}
}  // namespace

// Must run once, before StatusMap is first used. The texts are translated here and stored, so the
// language has to be chosen earlier; a later change of language does not reach them. Codes 21 and
// 22 have no entry and show as an empty text.
void TeskAgent::InitStatusStringMap()
{
    HV_ASSERT(s_StatusStringMap.empty());
    const std::pair<int, const char*> texts[] = {
        {-1, "Unlink"},
        {0, "System Error"},
        {1, "Ready"},
        {2, "Printing"},
        {3, "Paused"},
        {4, "Nozzle Error"},
        {5, "Motion Error"},
        {6, "Print Finished"},
        {7, "Stoped"},
        {8, "Nozzle Overheated"},
        {9, "Nozzle Cool"},
        {10, "Plat Overheated"},
        {11, "Data Preparing"},
        {12, "Data Prepare Error"},
        {13, "reversed"},
        {14, "reversed"},
        {15, "Power On"},
        {16, "SDCard Error"},
        {17, "SDCard Write Error"},
        {18, "SDCard Read Error"},
        {19, "Save to SDCard"},
        {20, "JOG command Error"},
        {23, "Communication Error"},
        {24, "System Fault"},
        {25, "No Plat Board"},
        {26, "New Board"},
        {27, "Wait for board"},
        {28, "Maintain"},
        {29, "No Filament"},
        {30, "Filament Break"},
    };
    TLanguage* pLang = TLanguage::GetInstance();
    for (const auto& text : texts)
        s_StatusStringMap.emplace(text.first, pLang->Trans(QString::fromLatin1(text.second)));
}

QVariantMap TeskAgent::StatusMap(const CCommInterface& dev) const
{
    // One copy of each record: the poller replaces them whole meanwhile.
    const PrinterStatus status = dev.GetStatus();
    const PrinterInfo info = dev.CopyPrinterInfo();
    // The signed cast turns the byte 0xFF into -1, the key of "Unlink" in the table; without it
    // the code would be 255 and find no text.
    const int nCode = static_cast<int8_t>(status.nJobState);
    const uint32_t nProgress = status.nProgress;
    // The progress word holds the percentage in its low 8 bits and the remaining seconds above
    // them. 0x0E8D32 is 0x32 = 50 percent and 0x0E8D = 3725 seconds, which adds " 50% - 1h:02m" to
    // the status text.
    const int nPercent = static_cast<int>(nProgress & 0xFF);
    const uint32_t nRemaining = nProgress >> 8;
    const bool bPrinting = nCode == kStatusPrinting || nCode == kStatusPaused;

    const auto text = s_StatusStringMap.find(nCode);
    QString strStatus = text != s_StatusStringMap.end() ? text->second : QString();
    if (bPrinting)
        strStatus += QStringLiteral(" %1% - %2").arg(nPercent).arg(RemainingTimeText(nRemaining));

    const float fX = status.fAxisPos[0];
    const float fY = status.fAxisPos[1];
    const float fZ = status.fAxisPos[2];
    const float fE = status.fAxisPos[3];

    QVariantMap map;
    map[QStringLiteral("bConnected")] = dev.IsConnected();
    map[QStringLiteral("bMaybeMaster")] = status.AccessBits() != 0;
    map[QStringLiteral("sn")] = info.SerialNumber();
    map[QStringLiteral("nStatus")] = nCode;
    map[QStringLiteral("status")] = strStatus;
    map[QStringLiteral("statusColor")] = QColor(StatusColor(nCode));
    map[QStringLiteral("systemStatus")] = static_cast<int>(status.nMachineMode);
    // Temperatures are stored in fiftieths of a degree: 10500 becomes 210.0.
    map[QStringLiteral("tempN0")] = status.nHeaterTemp[0] / 50.0;
    map[QStringLiteral("tempN1")] = status.nHeaterTemp[1] / 50.0;
    map[QStringLiteral("tempPlat")] = status.nHeaterTemp[2] / 50.0;
    // The three heater entries are masked bits, not booleans: when on they hold 1, 2 and 4, so a
    // reader must test for non-zero.
    map[QStringLiteral("heatN0")] = status.nHeaterOn & 1;
    map[QStringLiteral("heatN1")] = status.nHeaterOn & 2;
    map[QStringLiteral("heatPlat")] = status.nHeaterOn & 4;
    map[QStringLiteral("posX")] = fX;
    map[QStringLiteral("posY")] = fY;
    map[QStringLiteral("posZ")] = -fZ;
    map[QStringLiteral("posE")] = fE;
    // Only the low 16 bits count and they are signed, so 0xFFFF is reported as -1.
    map[QStringLiteral("curLayer")] = static_cast<int>(static_cast<int16_t>(status.nVar10));
    map[QStringLiteral("curHeight")] = static_cast<int>(status.nVar11x10);
    // A percentage left in the record after a job is masked by -1; a paused job still counts as
    // printing and keeps its value.
    map[QStringLiteral("percent")] = bPrinting ? nPercent : -1;
    map[QStringLiteral("remineTime")] = nRemaining;
    map[QStringLiteral("strPos")] =
        QStringLiteral("X: %1  Y: %2\nZ: %3  E: %4")
            .arg(PositionField(fX), PositionField(fY), PositionField(fZ), PositionField(fE));
    map[QStringLiteral("posIdx")] = GridCellOf(info, fX, fY);
    map[QStringLiteral("sizeZ")] = info.dZMax;
    map[QStringLiteral("bPrinting")] = bPrinting;
    map[QStringLiteral("bIdle")] = status.nMachineMode == kMachineIdle;
    // The map is keyed by non-const pointers; the cast serves only this lookup and nothing is
    // written through it. A printer with no operation entry reports 0.
    const auto op = m_OperaterMap.find(const_cast<CCommInterface*>(&dev));
    map[QStringLiteral("progress")] =
        op != m_OperaterMap.end() && op->second != nullptr ? op->second->m_nProgress.load() : 0;
    return map;
}

QVariantMap TeskAgent::getCurPrinterStatus()
{
    // The local shared pointer keeps the printer alive until the map is built, even if another one
    // becomes current meanwhile.
    const std::shared_ptr<CCommInterface> pDev = GetCurDev();
    if (pDev == nullptr)
        return QVariantMap();
    return StatusMap(*pDev);
}
