/*
 * Plays the libusb side of a conversation with simulated printers, entirely in memory. A test adds
 * devices, and the code under test lists, opens and claims them through opaque tokens that Find
 * turns back into entries of m_Devices. A bulk OUT transfer passes its bytes to the device's
 * printer and queues the answers; bulk IN transfers drain that queue. One plain mutex guards the
 * whole state, and each public method takes it, so the private helpers expect it held and
 * callbacks run under it must not call back into this object.
 */
#include "tests/support/simprinter/fakeusbapi.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace
{

constexpr uint8_t kAck = 0x06;
// Keeps handle tokens apart from device tokens: the device at index 2 has device token 3 and
// handle token 0x100003. A token of one kind given as the other falls outside the range Find
// accepts, as long as there are fewer than 0x100000 devices.
constexpr uintptr_t kHandleBase = 0x100000;

// Ends a payload with the acknowledge byte. Even an empty payload becomes one byte long, so it
// can't be mistaken for the empty queue entry that stands for a time-out.
std::string WithAck(std::string payload)
{
    payload += static_cast<char>(kAck);
    return payload;
}

}  // namespace

libusb_device* FakeUsbApi::DeviceToken(size_t n)
{
    return reinterpret_cast<libusb_device*>(static_cast<uintptr_t>(n + 1));
}

libusb_device_handle* FakeUsbApi::HandleToken(size_t n)
{
    return reinterpret_cast<libusb_device_handle*>(kHandleBase + n + 1);
}

// Returns null for a null or unknown token. Whether the device is plugged in is not looked at;
// callers that care check bPlugged. The pointer is into m_Devices, so it holds only until a device
// is added, and only under the lock.
FakeUsbApi::Device* FakeUsbApi::Find(libusb_device* pDevice)
{
    const uintptr_t n = reinterpret_cast<uintptr_t>(pDevice);
    return n >= 1 && n <= m_Devices.size() ? &m_Devices[n - 1] : nullptr;
}

FakeUsbApi::Device* FakeUsbApi::Find(libusb_device_handle* hDevice)
{
    const uintptr_t n = reinterpret_cast<uintptr_t>(hDevice);
    // With two devices the accepted handles are 0x100001 and 0x100002; the base itself belongs to
    // no device.
    return n > kHandleBase && n - kHandleBase <= m_Devices.size() ? &m_Devices[n - kHandleBase - 1]
                                                                  : nullptr;
}

// Entries are only ever appended, so an index and the tokens made from it stay valid even when the
// vector moves its storage. The printer is held as a plain pointer and must outlive its use here.
int FakeUsbApi::AddDevice(FakeUsbDeviceSpec spec)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    Device device;
    device.spec = std::move(spec);
    m_Devices.push_back(std::move(device));
    return static_cast<int>(m_Devices.size()) - 1;
}

void FakeUsbApi::Unplug(int nDevice)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    // The entry stays in place, so later indices don't shift and the recorded transfers can still
    // be read. An unknown index throws from at().
    m_Devices.at(static_cast<size_t>(nDevice)).bPlugged = false;
}

// Runs the change under the lock, so a transfer in another thread sees the switches either before
// or after it, never halfway. The function must not call this object, or it deadlocks.
void FakeUsbApi::Update(int nDevice, const std::function<void(FakeUsbDeviceSpec&)>& change)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    change(m_Devices.at(static_cast<size_t>(nDevice)).spec);
}

// Call this after the device is opened, because Open empties the queue.
void FakeUsbApi::QueueInTransfers(int nDevice, const std::vector<std::string>& transfers)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    Device& device = m_Devices.at(static_cast<size_t>(nDevice));
    for (const std::string& transfer : transfers)
        device.answers.push_back(transfer);
}

void FakeUsbApi::SetFailInit(bool bFail)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_bFailInit = bFail;
}

void FakeUsbApi::SetFailList(bool bFail)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_bFailList = bFail;
}

int FakeUsbApi::Calls() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_nCalls;
}

std::vector<std::string> FakeUsbApi::OutTransfers(int nDevice) const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_Devices.at(static_cast<size_t>(nDevice)).out;
}

int FakeUsbApi::InTransfers(int nDevice) const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_Devices.at(static_cast<size_t>(nDevice)).nIn;
}

bool FakeUsbApi::DriverDetached(int nDevice) const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_Devices.at(static_cast<size_t>(nDevice)).bDriverDetached;
}

int FakeUsbApi::OpenHandles() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    int n = 0;
    for (const Device& device : m_Devices)
        n += device.nOpen;
    return n;
}

int FakeUsbApi::Inits() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_nInits;
}

int FakeUsbApi::Exits() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_nExits;
}

int FakeUsbApi::Init()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    ++m_nCalls;
    // A failed start counts too, so Inits tells how often it was tried.
    ++m_nInits;
    return m_bFailInit ? LIBUSB_ERROR_OTHER : 0;
}

void FakeUsbApi::Exit()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    ++m_nCalls;
    ++m_nExits;
}

ssize_t FakeUsbApi::GetDeviceList(libusb_device*** pList)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    ++m_nCalls;
    if (m_bFailList)
        return LIBUSB_ERROR_IO;
    // One slot more than there are devices leaves room for the closing null, even with all of them
    // plugged in. If the first of two is unplugged, the list is token 2, then null, and the result
    // is 1.
    auto* list = new libusb_device*[m_Devices.size() + 1];
    size_t n = 0;
    for (size_t i = 0; i < m_Devices.size(); ++i)
        if (m_Devices[i].bPlugged)
            list[n++] = DeviceToken(i);
    list[n] = nullptr;
    *pList = list;
    return static_cast<ssize_t>(n);
}

void FakeUsbApi::FreeDeviceList(libusb_device** list, int)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    ++m_nCalls;
    delete[] list;
}

int FakeUsbApi::GetDeviceDescriptor(libusb_device* pDevice, libusb_device_descriptor* pDesc)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    ++m_nCalls;
    Device* pFake = Find(pDevice);
    // The second switch lets the read succeed while devices are being listed and fail once a
    // handle is open, so a test can reach the later step of an open.
    if (pFake == nullptr || pFake->spec.bFailDescriptor ||
        (pFake->spec.bFailDescriptorWhenOpen && pFake->nOpen > 0))
        return LIBUSB_ERROR_IO;
    *pDesc = libusb_device_descriptor{};
    pDesc->bLength = LIBUSB_DT_DEVICE_SIZE;
    pDesc->bDescriptorType = LIBUSB_DT_DEVICE;
    pDesc->bcdUSB = 0x0200;
    pDesc->idVendor = pFake->spec.nVendor;
    pDesc->idProduct = pFake->spec.nProduct;
    // These three indices are the ones GetStringDescriptorAscii answers; the two must be changed
    // together.
    pDesc->iManufacturer = 1;
    pDesc->iProduct = 2;
    pDesc->iSerialNumber = 3;
    pDesc->bNumConfigurations = 1;
    return 0;
}

uint8_t FakeUsbApi::GetBusNumber(libusb_device* pDevice)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    ++m_nCalls;
    const Device* pFake = Find(pDevice);
    return pFake != nullptr ? pFake->spec.nBus : 0;
}

uint8_t FakeUsbApi::GetDeviceAddress(libusb_device* pDevice)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    ++m_nCalls;
    const Device* pFake = Find(pDevice);
    return pFake != nullptr ? pFake->spec.nAddress : 0;
}

int FakeUsbApi::Open(libusb_device* pDevice, libusb_device_handle** pHandle)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    ++m_nCalls;
    Device* pFake = Find(pDevice);
    if (pFake == nullptr || !pFake->bPlugged)
        return LIBUSB_ERROR_NO_DEVICE;
    if (pFake->spec.bFailOpen)
        return LIBUSB_ERROR_ACCESS;
    // Counts handles instead of setting a flag, so a device opened twice needs two closes before
    // OpenHandles drops to zero.
    ++pFake->nOpen;
    // Answers left unread by an earlier session must not be taken for replies in this one.
    pFake->answers.clear();
    *pHandle = HandleToken(static_cast<size_t>(pFake - m_Devices.data()));
    return 0;
}

void FakeUsbApi::Close(libusb_device_handle* hDevice)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    ++m_nCalls;
    // Closing leaves a detached kernel driver detached, and an extra close stops at zero so it
    // can't hide another device's open handle in the sum.
    if (Device* pFake = Find(hDevice))
        pFake->nOpen = std::max(0, pFake->nOpen - 1);
}

int FakeUsbApi::KernelDriverActive(libusb_device_handle* hDevice, int nInterface)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    ++m_nCalls;
    const Device* pFake = Find(hDevice);
    if (pFake == nullptr || nInterface != 0)
        return LIBUSB_ERROR_NOT_FOUND;
    return pFake->spec.bKernelDriver && !pFake->bDriverDetached ? 1 : 0;
}

int FakeUsbApi::DetachKernelDriver(libusb_device_handle* hDevice, int)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    ++m_nCalls;
    Device* pFake = Find(hDevice);
    if (pFake == nullptr)
        return LIBUSB_ERROR_NO_DEVICE;
    if (pFake->spec.bDetachFails)
        return LIBUSB_ERROR_NOT_SUPPORTED;
    // Remembered for the rest of the device's life; from here on KernelDriverActive reports 0 and
    // a claim is no longer refused because of the driver.
    pFake->bDriverDetached = true;
    return 0;
}

int FakeUsbApi::ClaimInterface(libusb_device_handle* hDevice, int)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    ++m_nCalls;
    const Device* pFake = Find(hDevice);
    if (pFake == nullptr)
        return LIBUSB_ERROR_NO_DEVICE;
    // A kernel driver that still holds the interface keeps it.
    if (pFake->spec.bFailClaim || (pFake->spec.bKernelDriver && !pFake->bDriverDetached))
        return LIBUSB_ERROR_BUSY;
    return 0;
}

int FakeUsbApi::GetConfigDescriptor(libusb_device* pDevice, uint8_t nIndex,
                                    libusb_config_descriptor** pConfig)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    ++m_nCalls;
    const Device* pFake = Find(pDevice);
    if (pFake == nullptr || nIndex != 0)
        return LIBUSB_ERROR_NOT_FOUND;
    // The extra element keeps the array non-empty when the device has no endpoints, and the
    // trailing parentheses zero the fields not set below. FreeConfigDescriptor releases the four
    // allocations made here.
    auto* pEndpoints = new libusb_endpoint_descriptor[pFake->spec.Endpoints.size() + 1]();
    for (size_t i = 0; i < pFake->spec.Endpoints.size(); ++i)
    {
        pEndpoints[i].bLength = LIBUSB_DT_ENDPOINT_SIZE;
        pEndpoints[i].bDescriptorType = LIBUSB_DT_ENDPOINT;
        pEndpoints[i].bEndpointAddress = pFake->spec.Endpoints[i];
        pEndpoints[i].bmAttributes = LIBUSB_TRANSFER_TYPE_BULK;
        pEndpoints[i].wMaxPacketSize = 64;
    }
    auto* pAlt = new libusb_interface_descriptor();
    pAlt->bNumEndpoints = static_cast<uint8_t>(pFake->spec.Endpoints.size());
    pAlt->endpoint = pEndpoints;
    pAlt->bInterfaceClass = LIBUSB_CLASS_VENDOR_SPEC;
    auto* pInterface = new libusb_interface();
    pInterface->altsetting = pAlt;
    pInterface->num_altsetting = 1;
    auto* pDesc = new libusb_config_descriptor();
    pDesc->bLength = LIBUSB_DT_CONFIG_SIZE;
    pDesc->bDescriptorType = LIBUSB_DT_CONFIG;
    pDesc->bNumInterfaces = 1;
    pDesc->bConfigurationValue = 1;
    pDesc->interface = pInterface;
    *pConfig = pDesc;
    return 0;
}

void FakeUsbApi::FreeConfigDescriptor(libusb_config_descriptor* pConfig)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    ++m_nCalls;
    if (pConfig == nullptr)
        return;
    // Goes from the inside out, as each block is reached through the one that is deleted after it.
    delete[] pConfig->interface->altsetting->endpoint;
    delete pConfig->interface->altsetting;
    delete pConfig->interface;
    delete pConfig;
}

// Turns one command into queue entries, one per bulk IN answer. The caller holds m_mutex, so the
// printer's OnCommand runs under it as well.
void FakeUsbApi::QueueAnswers(Device& device, const std::string& strCmd)
{
    SimPrinter& printer = *device.spec.pPrinter;
    const bool bInfo = strCmd.size() >= 1 && strCmd[0] == 'R';
    if (!(bInfo && device.spec.bInfoInParts))
    {
        // The printer is given the command before the test for 'm', so it still acts on a refresh
        // whose answers are dropped.
        std::vector<std::string> answers =
            printer.OnCommand(reinterpret_cast<const uint8_t*>(strCmd.data()), strCmd.size());
        // The status refresh of classic firmware is not answered.
        if (strCmd.size() >= 1 && strCmd[0] == 'm')
            return;
        for (std::string& answer : answers)
            device.answers.push_back(WithAck(std::move(answer)));
        return;
    }
    // Asks for the whole record with a plain two-byte command, whatever followed the 'R', and cuts
    // it up below.
    const uint8_t cmd[2] = {'R', 0x00};
    const std::vector<std::string> full = printer.OnCommand(cmd, 2);
    // Ten device records of 136 bytes from offset 148 end at 1508, so with this length checked no
    // substr below can run past the record.
    if (full.empty() || full[0].size() < 1508)
        return;
    const std::string& info = full[0];
    std::vector<std::string> parts;
    parts.push_back(info.substr(0, 28));
    std::string strModel = info.substr(28, 64);
    // Cuts the 64-byte field after its first zero byte: a three-letter model becomes four bytes. A
    // field with no zero in it grows to 65, so the part is terminated either way.
    strModel.resize(std::strlen(strModel.c_str()) + 1);
    parts.push_back(strModel);
    uint32_t nRecords = 0;
    std::memcpy(&nRecords, info.data() + 144, 4);
    if (device.spec.nAnnouncedRecords >= 0)
        nRecords = static_cast<uint32_t>(device.spec.nAnnouncedRecords);
    // Makes 56 bytes: 36 of geometry from offset 92, 16 zeros in place of offsets 128 to 143, and
    // the count at 52. The count is the announced one if set, so it may differ from the printer's.
    std::string geometry = info.substr(92, 36) + std::string(16, '\0');
    geometry.append(reinterpret_cast<const char*>(&nRecords), 4);
    parts.push_back(geometry);
    // At most ten records are sent, even if more are announced: a count of 12 goes out as 12 but
    // is followed by 30 record parts, not 36.
    for (uint32_t i = 0; i < std::min<uint32_t>(nRecords, 10); ++i)
    {
        const std::string record = info.substr(148 + i * 136, 136);
        parts.push_back(record.substr(0, 16));
        parts.push_back(record.substr(16, 60));
        parts.push_back(record.substr(76, 60));
    }
    parts.push_back("end");
    // Parts 0 to 2 are identity, model and geometry, record i starts at 3 + 3 * i, and "end" is
    // last. With two records "end" is therefore part 9, and a number of 10 or more cuts nothing.
    if (device.spec.nShortPart >= 0 && static_cast<size_t>(device.spec.nShortPart) < parts.size())
    {
        std::string& part = parts[static_cast<size_t>(device.spec.nShortPart)];
        // The cut comes before the acknowledge byte is added, so the 28-byte identity arrives as
        // 14 bytes plus 0x06.
        part.resize(part.size() / 2);
    }
    device.answers.push_back(WithAck(std::string(8, '\0')));
    for (std::string& part : parts)
        device.answers.push_back(WithAck(std::move(part)));
}

int FakeUsbApi::BulkTransfer(libusb_device_handle* hDevice, unsigned char nEndpoint,
                             unsigned char* pData, int nLength, int* pTransferred, unsigned int)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    ++m_nCalls;
    *pTransferred = 0;
    Device* pFake = Find(hDevice);
    if (pFake == nullptr || !pFake->bPlugged)
        return LIBUSB_ERROR_NO_DEVICE;
    // The top bit of the endpoint address gives the direction: 0x02 is OUT, 0x81 is IN. The
    // address is not compared with the device's endpoint list.
    if ((nEndpoint & LIBUSB_ENDPOINT_IN) == 0)
    {
        const std::string strCmd(reinterpret_cast<const char*>(pData),
                                 static_cast<size_t>(nLength));
        // Recorded before the silent check, so a test can see commands that got no answer.
        pFake->out.push_back(strCmd);
        *pTransferred = nLength;
        if (!pFake->spec.bSilent && pFake->spec.pPrinter != nullptr)
            QueueAnswers(*pFake, strCmd);
        return 0;
    }
    // Reads that time out are counted too, but not those refused above.
    ++pFake->nIn;
    if (pFake->answers.empty() && pFake->spec.bChatty && nLength > 0)
    {
        pData[0] = 0;
        *pTransferred = 1;
        return 0;
    }
    if (pFake->answers.empty())
        return LIBUSB_ERROR_TIMEOUT;
    std::string& answer = pFake->answers.front();
    // An empty entry is used up by a single read, so the answer queued behind it arrives on the
    // next one.
    if (answer.empty())
    {
        pFake->answers.pop_front();
        return LIBUSB_ERROR_TIMEOUT;
    }
    // A read shorter than the answer takes the front and leaves the rest queued: 150 bytes read 64
    // at a time come as 64, 64 and 22. A negative length counts as zero, since it would turn into
    // a huge size_t.
    const size_t nCopy = std::min(answer.size(), static_cast<size_t>(std::max(nLength, 0)));
    std::memcpy(pData, answer.data(), nCopy);
    *pTransferred = static_cast<int>(nCopy);
    if (nCopy < answer.size())
        answer.erase(0, nCopy);
    else
        pFake->answers.pop_front();
    return 0;
}

int FakeUsbApi::GetStringDescriptorAscii(libusb_device_handle* hDevice, uint8_t nIndex,
                                         unsigned char* pData, int nLength)
{
    std::string strText;
    SimPrinter* pPrinter = nullptr;
    {
        // Held just long enough to copy the printer pointer, so the printer's With below runs
        // without this lock.
        std::lock_guard<std::mutex> guard(m_mutex);
        ++m_nCalls;
        const Device* pFake = Find(hDevice);
        if (pFake == nullptr)
            return LIBUSB_ERROR_NO_DEVICE;
        pPrinter = pFake->spec.pPrinter;
    }
    if (nIndex == 1)
        strText = "Halvard";
    else if (nIndex == 2)
        strText = "Sim printer";
    else if (nIndex == 3 && pPrinter != nullptr)
        strText =
            std::to_string(pPrinter->With([](SimPrinterState& s) { return s.Config.nSerial; }));
    else
        return LIBUSB_ERROR_INVALID_PARAM;
    // Copies what fits, adds no terminator and returns the number of bytes: "Sim printer" with
    // room for 3 gives "Sim" and 3.
    const int nCopy = std::min(static_cast<int>(strText.size()), nLength);
    std::memcpy(pData, strText.data(), static_cast<size_t>(nCopy));
    return nCopy;
}

int FakeUsbApi::GetBosDescriptor(libusb_device_handle*, libusb_bos_descriptor**)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    ++m_nCalls;
    return LIBUSB_ERROR_NOT_SUPPORTED;
}

void FakeUsbApi::FreeBosDescriptor(libusb_bos_descriptor*)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    ++m_nCalls;
}

int FakeUsbApi::GetUsb20ExtensionDescriptor(libusb_bos_dev_capability_descriptor*,
                                            libusb_usb_2_0_extension_descriptor**)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    ++m_nCalls;
    return LIBUSB_ERROR_NOT_SUPPORTED;
}

void FakeUsbApi::FreeUsb20ExtensionDescriptor(libusb_usb_2_0_extension_descriptor*)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    ++m_nCalls;
}

int FakeUsbApi::GetSsUsbDeviceCapabilityDescriptor(libusb_bos_dev_capability_descriptor*,
                                                   libusb_ss_usb_device_capability_descriptor**)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    ++m_nCalls;
    return LIBUSB_ERROR_NOT_SUPPORTED;
}

void FakeUsbApi::FreeSsUsbDeviceCapabilityDescriptor(libusb_ss_usb_device_capability_descriptor*)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    ++m_nCalls;
}

int FakeUsbApi::GetSsEndpointCompanionDescriptor(const libusb_endpoint_descriptor*,
                                                 libusb_ss_endpoint_companion_descriptor**)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    ++m_nCalls;
    return LIBUSB_ERROR_NOT_FOUND;
}

void FakeUsbApi::FreeSsEndpointCompanionDescriptor(libusb_ss_endpoint_companion_descriptor*)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    ++m_nCalls;
}
