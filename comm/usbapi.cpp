/*
 * Forwards the USB calls of the program to libusb one for one, with no state, lock or check of its
 * own. Results and error codes come back exactly as libusb gives them, so callers deal with
 * negative codes and with the release of whatever a call hands out. Init comes before the other
 * calls and Exit after the last handle is closed.
 */
#include "comm/usbapi.h"

int LibUsbApi::Init()
{
    // The null context is libusb's default one, shared by the whole process; the calls below that
    // take a context pass null too and so meet the same state.
    return libusb_init(nullptr);
}

void LibUsbApi::Exit()
{
    libusb_exit(nullptr);
}

ssize_t LibUsbApi::GetDeviceList(libusb_device*** pList)
{
    // Gives the number of devices or a negative error code. The list goes back through
    // FreeDeviceList.
    return libusb_get_device_list(nullptr, pList);
}

void LibUsbApi::FreeDeviceList(libusb_device** list, int nUnref)
{
    // With nUnref 1 the list's reference on each device is dropped too; a device that is open
    // stays valid through its handle.
    libusb_free_device_list(list, nUnref);
}

int LibUsbApi::GetDeviceDescriptor(libusb_device* pDevice, libusb_device_descriptor* pDesc)
{
    return libusb_get_device_descriptor(pDevice, pDesc);
}

uint8_t LibUsbApi::GetBusNumber(libusb_device* pDevice)
{
    return libusb_get_bus_number(pDevice);
}

uint8_t LibUsbApi::GetDeviceAddress(libusb_device* pDevice)
{
    return libusb_get_device_address(pDevice);
}

int LibUsbApi::Open(libusb_device* pDevice, libusb_device_handle** pHandle)
{
    return libusb_open(pDevice, pHandle);
}

void LibUsbApi::Close(libusb_device_handle* hDevice)
{
    libusb_close(hDevice);
}

int LibUsbApi::KernelDriverActive(libusb_device_handle* hDevice, int nInterface)
{
    // 1 means a kernel driver holds the interface, 0 that none does, and a negative value is an
    // error, so callers compare with 1.
    return libusb_kernel_driver_active(hDevice, nInterface);
}

int LibUsbApi::DetachKernelDriver(libusb_device_handle* hDevice, int nInterface)
{
    return libusb_detach_kernel_driver(hDevice, nInterface);
}

int LibUsbApi::ClaimInterface(libusb_device_handle* hDevice, int nInterface)
{
    return libusb_claim_interface(hDevice, nInterface);
}

int LibUsbApi::GetConfigDescriptor(libusb_device* pDevice, uint8_t nIndex,
                                   libusb_config_descriptor** pConfig)
{
    // nIndex counts from 0 and is not the bConfigurationValue of the descriptor. A descriptor
    // obtained here is released with FreeConfigDescriptor.
    return libusb_get_config_descriptor(pDevice, nIndex, pConfig);
}

void LibUsbApi::FreeConfigDescriptor(libusb_config_descriptor* pConfig)
{
    libusb_free_config_descriptor(pConfig);
}

int LibUsbApi::BulkTransfer(libusb_device_handle* hDevice, unsigned char nEndpoint,
                            unsigned char* pData, int nLength, int* pTransferred,
                            unsigned int nTimeoutMs)
{
    // Bit 7 of nEndpoint gives the direction, set for a read. A timeout of 0 waits without limit.
    return libusb_bulk_transfer(hDevice, nEndpoint, pData, nLength, pTransferred, nTimeoutMs);
}

int LibUsbApi::GetStringDescriptorAscii(libusb_device_handle* hDevice, uint8_t nIndex,
                                        unsigned char* pData, int nLength)
{
    return libusb_get_string_descriptor_ascii(hDevice, nIndex, pData, nLength);
}

int LibUsbApi::GetBosDescriptor(libusb_device_handle* hDevice, libusb_bos_descriptor** pBos)
{
    return libusb_get_bos_descriptor(hDevice, pBos);
}

void LibUsbApi::FreeBosDescriptor(libusb_bos_descriptor* pBos)
{
    libusb_free_bos_descriptor(pBos);
}

int LibUsbApi::GetUsb20ExtensionDescriptor(libusb_bos_dev_capability_descriptor* pCap,
                                           libusb_usb_2_0_extension_descriptor** pExt)
{
    return libusb_get_usb_2_0_extension_descriptor(nullptr, pCap, pExt);
}

void LibUsbApi::FreeUsb20ExtensionDescriptor(libusb_usb_2_0_extension_descriptor* pExt)
{
    libusb_free_usb_2_0_extension_descriptor(pExt);
}

int LibUsbApi::GetSsUsbDeviceCapabilityDescriptor(
    libusb_bos_dev_capability_descriptor* pCap, libusb_ss_usb_device_capability_descriptor** pSsCap)
{
    return libusb_get_ss_usb_device_capability_descriptor(nullptr, pCap, pSsCap);
}

void LibUsbApi::FreeSsUsbDeviceCapabilityDescriptor(
    libusb_ss_usb_device_capability_descriptor* pSsCap)
{
    libusb_free_ss_usb_device_capability_descriptor(pSsCap);
}

int LibUsbApi::GetSsEndpointCompanionDescriptor(
    const libusb_endpoint_descriptor* pEndpoint,
    libusb_ss_endpoint_companion_descriptor** pCompanion)
{
    return libusb_get_ss_endpoint_companion_descriptor(nullptr, pEndpoint, pCompanion);
}

void LibUsbApi::FreeSsEndpointCompanionDescriptor(
    libusb_ss_endpoint_companion_descriptor* pCompanion)
{
    libusb_free_ss_endpoint_companion_descriptor(pCompanion);
}
