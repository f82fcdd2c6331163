#pragma once

// FakeUsbApi: a USB bus of simulated printers behind the UsbApi interface
// (comm/usbapi.h). Each device has a bus number and address, a vendor id,
// bulk endpoints, optionally a kernel driver on interface 0, a failure
// switch for each step of an open, and a SimPrinter: a bulk OUT transfer
// hands the command to OnCommand (as transferred, padding included), and
// each bulk IN transfer returns the next answer payload followed by 0x06,
// or times out (-7) at once when none is queued. 'm' 0x00, which a classic
// status read adds, gets no answer. A device can be unplugged: its
// transfers then fail with -4 and it leaves the device list.
//
// A device of older firmware ("info in parts") answers 'R' with a short
// answer and then the record in parts (identity, model, geometry and
// record count, each device record's name and its two halves of values,
// and a last part), the count optionally announced as another number and
// one part optionally cut short.
//
// Install it with SetUsbApi while no UsbDevice lives; Calls() counts every
// call made through it.

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "comm/usbapi.h"
#include "tests/support/simprinter/simprinter.h"

struct FakeUsbDeviceSpec
{
    SimPrinter* pPrinter = nullptr;
    uint8_t nBus = 1;
    uint8_t nAddress = 2;
    uint16_t nVendor = 0x4745;
    uint16_t nProduct = 0x0001;
    std::vector<uint8_t> Endpoints = {0x81, 0x02};
    bool bKernelDriver = false;
    bool bDetachFails = false;
    // Failure switches, one per step of an open.
    bool bFailDescriptor = false;  // every descriptor read
    bool bFailOpen = false;
    bool bFailClaim = false;
    bool bFailDescriptorWhenOpen = false;  // the endpoint lookup's read
    bool bSilent = false;                  // no answer at all: the information read fails
    bool bChatty = false;                  // a read with no answer queued gets one byte
    // Older firmware: the record in parts.
    bool bInfoInParts = false;
    int nAnnouncedRecords = -1;  // the count in the geometry part; -1: the printer's
    int nShortPart = -1;         // this part (counting from 0, after the short answer) cut short
};

class FakeUsbApi final : public UsbApi
{
public:
    // The device's index.
    int AddDevice(FakeUsbDeviceSpec spec);
    void Unplug(int nDevice);
    // Changes a device's switches.
    void Update(int nDevice, const std::function<void(FakeUsbDeviceSpec&)>& change);
    void SetFailInit(bool bFail);
    // Queues bulk IN transfers of a device as they are, after what it has
    // queued already: each one transfer (cut to the transfer's length), an
    // empty one a time-out. With bSilent set they are all it answers.
    void QueueInTransfers(int nDevice, const std::vector<std::string>& transfers);
    void SetFailList(bool bFail);

    int Calls() const;
    // Bulk OUT transfers of a device, as transferred.
    std::vector<std::string> OutTransfers(int nDevice) const;
    // Bulk IN transfers asked of a device.
    int InTransfers(int nDevice) const;
    bool DriverDetached(int nDevice) const;
    // Handles open now.
    int OpenHandles() const;
    int Inits() const;
    int Exits() const;

    int Init() override;
    void Exit() override;
    ssize_t GetDeviceList(libusb_device*** pList) override;
    void FreeDeviceList(libusb_device** list, int nUnref) override;
    int GetDeviceDescriptor(libusb_device* pDevice, libusb_device_descriptor* pDesc) override;
    uint8_t GetBusNumber(libusb_device* pDevice) override;
    uint8_t GetDeviceAddress(libusb_device* pDevice) override;
    int Open(libusb_device* pDevice, libusb_device_handle** pHandle) override;
    void Close(libusb_device_handle* hDevice) override;
    int KernelDriverActive(libusb_device_handle* hDevice, int nInterface) override;
    int DetachKernelDriver(libusb_device_handle* hDevice, int nInterface) override;
    int ClaimInterface(libusb_device_handle* hDevice, int nInterface) override;
    int GetConfigDescriptor(libusb_device* pDevice, uint8_t nIndex,
                            libusb_config_descriptor** pConfig) override;
    void FreeConfigDescriptor(libusb_config_descriptor* pConfig) override;
    int BulkTransfer(libusb_device_handle* hDevice, unsigned char nEndpoint, unsigned char* pData,
                     int nLength, int* pTransferred, unsigned int nTimeoutMs) override;
    int GetStringDescriptorAscii(libusb_device_handle* hDevice, uint8_t nIndex,
                                 unsigned char* pData, int nLength) override;
    int GetBosDescriptor(libusb_device_handle* hDevice, libusb_bos_descriptor** pBos) override;
    void FreeBosDescriptor(libusb_bos_descriptor* pBos) override;
    int GetUsb20ExtensionDescriptor(libusb_bos_dev_capability_descriptor* pCap,
                                    libusb_usb_2_0_extension_descriptor** pExt) override;
    void FreeUsb20ExtensionDescriptor(libusb_usb_2_0_extension_descriptor* pExt) override;
    int GetSsUsbDeviceCapabilityDescriptor(
        libusb_bos_dev_capability_descriptor* pCap,
        libusb_ss_usb_device_capability_descriptor** pSsCap) override;
    void FreeSsUsbDeviceCapabilityDescriptor(
        libusb_ss_usb_device_capability_descriptor* pSsCap) override;
    int GetSsEndpointCompanionDescriptor(
        const libusb_endpoint_descriptor* pEndpoint,
        libusb_ss_endpoint_companion_descriptor** pCompanion) override;
    void FreeSsEndpointCompanionDescriptor(
        libusb_ss_endpoint_companion_descriptor* pCompanion) override;

private:
    struct Device
    {
        FakeUsbDeviceSpec spec;
        bool bPlugged = true;
        bool bDriverDetached = false;
        int nOpen = 0;
        std::deque<std::string> answers;
        std::vector<std::string> out;
        int nIn = 0;
    };
    // Handles and devices are these indices, plus one so none is null.
    static libusb_device* DeviceToken(size_t n);
    static libusb_device_handle* HandleToken(size_t n);
    Device* Find(libusb_device* pDevice);
    Device* Find(libusb_device_handle* hDevice);
    void QueueAnswers(Device& device, const std::string& strCmd);

    mutable std::mutex m_mutex;
    std::vector<Device> m_Devices;
    bool m_bFailInit = false;
    bool m_bFailList = false;
    int m_nCalls = 0;
    int m_nInits = 0;
    int m_nExits = 0;
};
