#pragma once

// The reservation of a printer connection for one panel action. It takes
// the printer's access (extended firmware) and the connection's busy mark,
// and gives both back when the last holder drops it: the action, and the
// worker thread the action may start, which can outlive the action's wait
// box. While the mark is set every other reservation of the connection is
// refused, so a second operation never starts over a running one (its wait
// box would clear the first one's stop flag).

#include <atomic>
#include <memory>

class CCommInterface;

// One per connection, shared by every item of the connection's panel.
using BusyMark = std::atomic<bool>;

class DeviceReservation
{
public:
    // Null, after the warning "The printer is used by others", when the
    // connection is busy or the printer refuses the access value.
    static std::shared_ptr<DeviceReservation> Acquire(std::shared_ptr<CCommInterface> pDevice,
                                                      std::shared_ptr<BusyMark> pBusy, int nValue);
    ~DeviceReservation();
    DeviceReservation(const DeviceReservation&) = delete;
    DeviceReservation& operator=(const DeviceReservation&) = delete;

private:
    DeviceReservation(std::shared_ptr<CCommInterface> pDevice, std::shared_ptr<BusyMark> pBusy);
    std::shared_ptr<CCommInterface> m_pDevice;
    std::shared_ptr<BusyMark> m_pBusy;
};

// The warning shown for a refused reservation.
void ShowPrinterBusy();
