/*
 * Takes the busy mark first and the printer's access second, and puts the mark back when the
 * access is refused.
 */
#include "companion/devicereservation.h"

#include <QMessageBox>

#include "comm/comminterface.h"

void ShowPrinterBusy()
{
    QMessageBox::warning(nullptr, "Warning", "The printer is used by others");
}

DeviceReservation::DeviceReservation(std::shared_ptr<CCommInterface> pDevice,
                                     std::shared_ptr<BusyMark> pBusy)
    : m_pDevice(std::move(pDevice)), m_pBusy(std::move(pBusy))
{
}

std::shared_ptr<DeviceReservation> DeviceReservation::Acquire(
    std::shared_ptr<CCommInterface> pDevice, std::shared_ptr<BusyMark> pBusy, int nValue)
{
    // The exchange tests and sets in one step, so of two simultaneous callers only one gets false.
    if (!pDevice || !pBusy || pBusy->exchange(true))
    {
        ShowPrinterBusy();
        return nullptr;
    }
    if (!pDevice->TryAcquireAccess(nValue))
    {
        pBusy->store(false);
        ShowPrinterBusy();
        return nullptr;
    }
    return std::shared_ptr<DeviceReservation>(
        new DeviceReservation(std::move(pDevice), std::move(pBusy)));
}

DeviceReservation::~DeviceReservation()
{
    // Access goes back before the mark clears, so no new reservation slips in between.
    if (m_pDevice->IsCorvid())
        m_pDevice->AcquireAccess(-1);
    m_pBusy->store(false);
}
