#pragma once

// UsbApi: the libusb calls the USB device makes, and nothing else, behind
// an interface, so that tests can stand a fake bus of printers in for the
// real one. LibUsbApi, the default, passes each call to libusb 1.0 on its
// default context. A fake hands out pointers to objects of its own as the
// libusb_device and libusb_device_handle values; the USB device only passes
// them back and never looks inside.

#include <libusb.h>

#include <memory>

class UsbApi
{
public:
    virtual ~UsbApi() = default;

    virtual int Init() = 0;
    virtual void Exit() = 0;
    virtual ssize_t GetDeviceList(libusb_device*** pList) = 0;
    virtual void FreeDeviceList(libusb_device** list, int nUnref) = 0;
    virtual int GetDeviceDescriptor(libusb_device* pDevice, libusb_device_descriptor* pDesc) = 0;
    virtual uint8_t GetBusNumber(libusb_device* pDevice) = 0;
    virtual uint8_t GetDeviceAddress(libusb_device* pDevice) = 0;
    virtual int Open(libusb_device* pDevice, libusb_device_handle** pHandle) = 0;
    virtual void Close(libusb_device_handle* hDevice) = 0;
    virtual int KernelDriverActive(libusb_device_handle* hDevice, int nInterface) = 0;
    virtual int DetachKernelDriver(libusb_device_handle* hDevice, int nInterface) = 0;
    virtual int ClaimInterface(libusb_device_handle* hDevice, int nInterface) = 0;
    virtual int GetConfigDescriptor(libusb_device* pDevice, uint8_t nIndex,
                                    libusb_config_descriptor** pConfig) = 0;
    virtual void FreeConfigDescriptor(libusb_config_descriptor* pConfig) = 0;
    virtual int BulkTransfer(libusb_device_handle* hDevice, unsigned char nEndpoint,
                             unsigned char* pData, int nLength, int* pTransferred,
                             unsigned int nTimeoutMs) = 0;

    // The diagnostic listing only.
    virtual int GetStringDescriptorAscii(libusb_device_handle* hDevice, uint8_t nIndex,
                                         unsigned char* pData, int nLength) = 0;
    virtual int GetBosDescriptor(libusb_device_handle* hDevice, libusb_bos_descriptor** pBos) = 0;
    virtual void FreeBosDescriptor(libusb_bos_descriptor* pBos) = 0;
    virtual int GetUsb20ExtensionDescriptor(libusb_bos_dev_capability_descriptor* pCap,
                                            libusb_usb_2_0_extension_descriptor** pExt) = 0;
    virtual void FreeUsb20ExtensionDescriptor(libusb_usb_2_0_extension_descriptor* pExt) = 0;
    virtual int GetSsUsbDeviceCapabilityDescriptor(
        libusb_bos_dev_capability_descriptor* pCap,
        libusb_ss_usb_device_capability_descriptor** pSsCap) = 0;
    virtual void FreeSsUsbDeviceCapabilityDescriptor(
        libusb_ss_usb_device_capability_descriptor* pSsCap) = 0;
    virtual int GetSsEndpointCompanionDescriptor(
        const libusb_endpoint_descriptor* pEndpoint,
        libusb_ss_endpoint_companion_descriptor** pCompanion) = 0;
    virtual void FreeSsEndpointCompanionDescriptor(
        libusb_ss_endpoint_companion_descriptor* pCompanion) = 0;
};

class LibUsbApi final : public UsbApi
{
public:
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
};

// The API every USB device and search of the process uses: LibUsbApi
// unless a test installed another.
std::shared_ptr<UsbApi> CurrentUsbApi();
// Installs an API (null: LibUsbApi again) and returns the previous one.
// Refused (null returned, nothing changed) while a UsbDevice lives: each
// device keeps the API it was made with.
std::shared_ptr<UsbApi> SetUsbApi(std::shared_ptr<UsbApi> pApi);
