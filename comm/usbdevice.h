#pragma once

// UsbDevice: the connection to one printer attached by USB (vendor id
// 0x4745). It finds the family's printers on the bus, opens one by serial
// number or bus position, claims its interface 0 and carries each command
// as one bulk OUT transfer and each answer as one bulk IN transfer of at
// most 2048 bytes. All libusb calls go through the process's UsbApi
// (comm/usbapi.h).
//
// - A command whose length is a multiple of 64 bytes goes out with one zero
//   byte appended: a transfer of whole packets can leave the printer
//   waiting for more, and the printers ignore trailing zeros as network
//   frames show. Task-file blocks are shortened instead (their frames never
//   reach such a length).
// - A status request 'r' 0x01 to a printer without the extended command set
//   is followed by 'm' 0x00, which the printer does not answer.
// - The information request is 'R' with a three-byte key of zeros; real
//   printers may expect another key.
// - Stale input is drained at open, 64 reads at most.
// - When libusb could not be initialised it is never called: opens give -1
//   and searches find nothing.
//
// The libusb state of the process (initialised or not, live devices) and
// every enumeration and open are serialised by the USB lock.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "comm/comminterface.h"
#include "comm/usbapi.h"

constexpr uint16_t kHalvardVendorId = 0x4745;

// Results of UsbDevice::OpenPrinter (and ConnectWithSN).
constexpr int kUsbOpened = 0;
constexpr int kUsbNoList = -1;        // the device list could not be read
constexpr int kUsbNoPrinter = -2;     // no printer matched
constexpr int kUsbOpenFailed = -3;    // a matching printer could not be opened
constexpr int kUsbClaimFailed = -4;   // its interface 0 could not be claimed
constexpr int kUsbConfigFailed = -5;  // its configuration could not be read
constexpr int kUsbInfoFailed = -6;    // its information could not be read

class UsbDevice : public CCommInterface
{
public:
    static constexpr int kRecvBufBytes = 2048;

    UsbDevice();
    ~UsbDevice() override;

    // OpenPrinter with selector 0 and that serial number.
    int ConnectWithSN(const std::string& strSerial) override;
    bool IsConnected() const override;
    void Disconnect() override;
    // Bytes copied, -1 without a handle, or libusb's negative error code.
    int Read(uint8_t* pBuf, int nMaxLen, int nTimeoutMs) override;
    // nLen, -1 without a handle, -99 for a transfer that came short, or
    // libusb's negative error code (-4: the printer is gone, the handle is
    // released).
    int Write(const uint8_t* pData, int nLen, int nTimeoutMs) override;
    // The long form (1508 bytes or more) or, from older firmware, an answer
    // of 20 bytes or less followed by the record in parts; 1 or 0.
    int GetPrinterInfo(PrinterInfo& info) override;

    // Bus selector: low byte bus number, high byte device address, 0 for
    // any. An empty serial number takes any printer. kUsbOpened, or the
    // code of the last failure met (kUsbNoPrinter when there was none).
    int OpenPrinter(uint16_t nBusSelector, const std::string& strSerial);
    // 0, or -1 when the device descriptor cannot be read.
    int GetEndPointConfig(libusb_device* pDevice);
    // Prints every USB device; 0 or the list call's error.
    static int ListUsbDevices();

    uint8_t m_EndpointIn = 0;
    uint8_t m_EndpointOut = 0;

private:
    void CloseHandle();

    std::shared_ptr<UsbApi> m_pApi;
    std::atomic<libusb_device_handle*> m_hDevice{nullptr};
    uint8_t m_RecvBuf[kRecvBufBytes] = {};
    std::vector<uint8_t> m_PaddedCmd;  // a command of whole packets and its zero byte
};

// Every printer that could be opened and identified, by serial number.
std::map<int, PrinterInfo> FindHalvDevices();
// (bus number, device address) of the attached printers, in list order.
std::vector<std::pair<uint8_t, uint8_t>> GetHalvDevAddr();
// The device descriptor reads and names the family's vendor.
bool IsHalvardPrinter(libusb_device* pDevice);
// Traces a libusb error with the operation's label.
void PrintUsbError(int nCode, const char* szLabel);
