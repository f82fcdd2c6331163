/*
 * Talks to printers over USB: it finds them by vendor ID, opens one, exchanges bulk transfers with
 * it and reads its information record. The first UsbDevice brings libusb up and the last one to go
 * shuts it down, so searches and listings find nothing unless a device object lives. OpenPrinter
 * tries each candidate in turn: open, claim, find the endpoints, drain old answers, load the
 * record, compare the serial number. Write and Read then work on the handle and endpoints this
 * left behind. The API in use, the ready flag and the device count are shared by the process and
 * guarded by one lock.
 */
#include "comm/usbdevice.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "comm/commassert.h"
#include "comm/commtrace.h"
#include "comm/printerrecord.h"
#include "foundation/binio.h"

namespace
{

// The USB lock: the libusb state of the process, every enumeration and
// every open.
std::mutex& UsbLock()
{
    // A local static is built on first use, so the lock also works for code that runs during
    // static initialisation. It is not recursive: a function that holds it must not call
    // CurrentUsbApi, SetUsbApi or GetHalvDevAddr, nor make or destroy a UsbDevice.
    static std::mutex lock;
    return lock;
}

// Under UsbLock().
bool g_bLibUsbReady = false;
// Counts device objects, not open handles: a device counts from its constructor on, even when
// libusb could not be started.
int g_nLiveDevices = 0;
std::shared_ptr<UsbApi>& Api()
{
    // The pointer is never null: SetUsbApi puts a fresh LibUsbApi in place of a null one.
    static std::shared_ptr<UsbApi> pApi = std::make_shared<LibUsbApi>();
    return pApi;
}

constexpr int kInterface = 0;
// Write lengthens a command that is a multiple of this size, so that it ends in a short packet.
constexpr int kPacketBytes = 64;
// Together with the timeout this bounds the drain in OpenPrinter: 64 reads of up to 100 ms, about
// 6.4 s at worst.
constexpr int kDrainReads = 64;
constexpr int kDrainTimeoutMs = 100;
constexpr auto kStatusRefreshPause = std::chrono::milliseconds(2);
constexpr auto kInfoPartPause = std::chrono::milliseconds(10);
// The information request: 'R' and a key the printers read; zeros here.
constexpr uint8_t kInfoRequest[4] = {'R', 0x00, 0x00, 0x00};
// An answer this short announces the record in parts (older firmware).
constexpr int kShortInfoAnswer = 20;
// Layouts of the parts of older firmware.
constexpr int kIdentityPartBytes = 28;  // bytes 0 to 27 of the long form
constexpr int kGeometryPartBytes = 56;  // geometry at 0 to 35, the record count at 52
constexpr int kValuesPartBytes = 60;    // fifteen floats of a device record
// Offsets from here on are those of the long form. The model text may fill bytes 28 to 90, which
// leaves byte 91 zero as its end before the geometry starts at 92.
constexpr size_t kModelOffset = 28;
constexpr size_t kModelMax = 63;
constexpr size_t kGeometryOffset = 92;
constexpr size_t kGeometryBytes = 36;
// The geometry part maps to offset 92, so its count at byte 52 lands at 92 + 52 = 144, and the
// device records follow its four bytes at 148.
constexpr size_t kCountOffset = 144;
constexpr size_t kRecordsOffset = 148;
// A device record is the 16-byte name and then two value parts of 60 bytes, 136 bytes filled in
// all.
constexpr size_t kRecordNameBytes = 16;

}  // namespace

std::shared_ptr<UsbApi> CurrentUsbApi()
{
    // The caller gets a shared pointer of its own, so the API outlives a later SetUsbApi for as
    // long as the caller holds it.
    std::lock_guard<std::mutex> guard(UsbLock());
    return Api();
}

std::shared_ptr<UsbApi> SetUsbApi(std::shared_ptr<UsbApi> pApi)
{
    std::lock_guard<std::mutex> guard(UsbLock());
    // A living device will call Exit or Close on the API it was made with; a swap now would leave
    // the ready flag describing a different API than the one that was initialised.
    if (g_nLiveDevices > 0)
        return nullptr;
    std::shared_ptr<UsbApi> pOld = Api();
    Api() = pApi ? std::move(pApi) : std::make_shared<LibUsbApi>();
    // A new API starts uninitialised.
    g_bLibUsbReady = false;
    return pOld;
}

void PrintUsbError(int nCode, const char* szLabel)
{
    // A code without a case, 0 included, is traced with the label alone.
    const char* szText = "";
    switch (nCode)
    {
        case LIBUSB_ERROR_IO:
            szText = " : Input/output error";
            break;
        case LIBUSB_ERROR_INVALID_PARAM:
            szText = " : Invalid parameter";
            break;
        case LIBUSB_ERROR_ACCESS:
            szText = " : Access denied (insufficient permissions)";
            break;
        case LIBUSB_ERROR_NO_DEVICE:
            szText = " : No such device (it may have been disconnected) ";
            break;
        case LIBUSB_ERROR_NOT_FOUND:
            szText = " : Entity not found";
            break;
        case LIBUSB_ERROR_BUSY:
            szText = " : Resource busy";
            break;
        case LIBUSB_ERROR_TIMEOUT:
            szText = " : Operation timed out";
            break;
        case LIBUSB_ERROR_OVERFLOW:
            szText = " : Overflow";
            break;
        case LIBUSB_ERROR_PIPE:
            szText = " : Pipe error";
            break;
        case LIBUSB_ERROR_INTERRUPTED:
            szText = " : System call interrupted (perhaps due to signal)";
            break;
        case LIBUSB_ERROR_NO_MEM:
            szText = " : Insufficient memory";
            break;
        case LIBUSB_ERROR_NOT_SUPPORTED:
            szText = " : Operation not supported or unimplemented on this platform";
            break;
        case LIBUSB_ERROR_OTHER:
            szText = " : Other error";
            break;
        default:
            break;
    }
    CommTrace(" -- usblib error -- %s%s", szLabel, szText);
}

// --- the device object -------------------------------------------------------------

UsbDevice::UsbDevice()
{
    {
        // One lock spans the choice of the API, its start and the count, so SetUsbApi cannot swap
        // the API between them.
        std::lock_guard<std::mutex> guard(UsbLock());
        m_pApi = Api();
        if (!g_bLibUsbReady)
        {
            CommTrace("UsbDevice Begin init libusb");
            // A failure does not stop the construction. The flag stays false, and OpenPrinter on
            // this object answers kUsbNoList until some later device starts libusb.
            const int nResult = m_pApi->Init();
            if (nResult < 0)
            {
                // The next device tries again.
                CommTrace("Init libusb failed, ret: %d", nResult);
            }
            else
            {
                g_bLibUsbReady = true;
                CommTrace("UsbDevice libusb init success!");
            }
        }
        ++g_nLiveDevices;
    }
    m_nTimeout = kUsbTimeoutMs;
    m_DataPackageSize = kUsbPackageSize;
    // The link type makes Corvid_SendTaskFile shorten a block whose frame would be a multiple of
    // 64 bytes.
    m_nConnectType = kLinkUsb;
}

UsbDevice::~UsbDevice()
{
    // The handle goes first, since libusb wants all handles closed before Exit.
    CloseHandle();
    std::lock_guard<std::mutex> guard(UsbLock());
    // The decrement stands on the left of the && so that it happens whether or not libusb was ever
    // started.
    if (--g_nLiveDevices == 0 && g_bLibUsbReady)
    {
        m_pApi->Exit();
        CommTrace("exit libusb!");
        g_bLibUsbReady = false;
    }
}

void UsbDevice::CloseHandle()
{
    // The exchange hands the handle to a single caller: if two threads close at once, one gets the
    // handle and the other null, and it is closed once. A call without an open handle merely
    // clears the endpoints.
    libusb_device_handle* hDevice = m_hDevice.exchange(nullptr);
    if (hDevice != nullptr)
        m_pApi->Close(hDevice);
    m_EndpointIn = 0;
    m_EndpointOut = 0;
}

int UsbDevice::ConnectWithSN(const std::string& strSerial)
{
    // Selector 0 leaves bus and address open, so the serial number alone decides; an empty one
    // takes the first printer that can be opened and read.
    return OpenPrinter(0, strSerial);
}

bool UsbDevice::IsConnected() const
{
    // Tells whether a handle is held, not whether the printer still answers. An unplugged printer
    // counts as connected until a Write meets LIBUSB_ERROR_NO_DEVICE or the device is closed.
    return m_hDevice.load() != nullptr;
}

void UsbDevice::Disconnect()
{
    RunUnderDeviceLock([this] { CloseHandle(); }, "Disconnect");
}

// --- transfers -----------------------------------------------------------------------

int UsbDevice::Write(const uint8_t* pData, int nLen, int nTimeoutMs)
{
    COMM_ASSERT(nLen > 0, "nDataLen>0");
    libusb_device_handle* hDevice = m_hDevice.load();
    if (hDevice == nullptr || nLen <= 0)
    {
        CommTrace("no handle");
        return kCommFailed;
    }
    // libusb takes one non-const pointer type for both directions; an OUT transfer does not change
    // the data.
    unsigned char* pSend = const_cast<unsigned char*>(pData);
    int nSend = nLen;
    // A transfer that ends on a full packet does not show the receiver its end. One zero byte more
    // makes the last packet short: 128 bytes go out as 129, in packets of 64, 64 and 1. The copy
    // is needed because the caller's buffer has no room for it.
    if (nLen % kPacketBytes == 0)
    {
        m_PaddedCmd.assign(pData, pData + nLen);
        m_PaddedCmd.push_back(0);
        pSend = m_PaddedCmd.data();
        nSend = nLen + 1;
    }
    int nTransferred = 0;
    // A negative timeout becomes 0, which libusb takes as no limit.
    const unsigned nTimeout = static_cast<unsigned>(std::max(nTimeoutMs, 0));
    int nResult =
        m_pApi->BulkTransfer(hDevice, m_EndpointOut, pSend, nSend, &nTransferred, nTimeout);
    if (nLen >= 2 && pData[0] == 'r' && pData[1] == 0x01 &&
        m_PrinterInfo.nSystemType < kCorvidSystemType)
    {
        // Classic firmware refreshes its status record on 'm'.
        Clock().Sleep(kStatusRefreshPause);
        unsigned char refresh[2] = {'m', 0x00};
        int nRefreshed = 0;
        // From here nResult speaks for the refresh, while nTransferred still belongs to the
        // command. If the command sent nothing but the refresh went through, the count check below
        // catches it and -99 is returned.
        nResult = m_pApi->BulkTransfer(hDevice, m_EndpointOut, refresh, 2, &nRefreshed, nTimeout);
    }
    if (nResult < 0)
    {
        PrintUsbError(nResult, "Write");
        // Just this error gives up the handle, after which IsConnected is false. Other errors,
        // such as a timeout, keep it open so that the caller can try again.
        if (nResult == LIBUSB_ERROR_NO_DEVICE)
        {
            CommTrace("   ***   The device has be removed!, release the handel ");
            CloseHandle();
        }
        return nResult;
    }
    // The count is checked against what was really sent, padding included, but the caller is told
    // its own length: for 64 bytes, 65 must go out and 64 is returned.
    if (nTransferred == nSend)
        return nLen;
    CommTrace("Write() usb bulk write error, lost data %d / %d", nTransferred, nSend);
    // The same number as LIBUSB_ERROR_OTHER, so callers cannot tell a short write from that error
    // by the code.
    return -99;
}

int UsbDevice::Read(uint8_t* pBuf, int nMaxLen, int nTimeoutMs)
{
    libusb_device_handle* hDevice = m_hDevice.load();
    if (hDevice == nullptr)
    {
        CommTrace("usb Device no handle");
        return kCommFailed;
    }
    int nCount = 0;
    // The transfer goes into the large member buffer, whatever the caller asked for, because
    // libusb reports an overflow when a packet does not fit. Bytes beyond nMaxLen are dropped, not
    // kept for the next call: a 40-byte answer read with nMaxLen 1 returns 1 and the other 39 are
    // gone.
    const int nResult =
        m_pApi->BulkTransfer(hDevice, m_EndpointIn, m_RecvBuf, kRecvBufBytes, &nCount,
                             static_cast<unsigned>(std::max(nTimeoutMs, 0)));
    if (nCount > 65)
        CommTrace("  **** libusb_bulk_transfer > 65 ****  Read: %d", nCount);
    // A timeout counts as an error here: its negative code is returned and pBuf stays untouched.
    // Callers that loop while the result is above 0 therefore stop on silence.
    if (nResult < 0)
    {
        PrintUsbError(nResult, "Read");
        return nResult;
    }
    nCount = std::clamp(nCount, 0, kRecvBufBytes);
    const int nCopy = std::min(nCount, std::max(nMaxLen, 0));
    if (pBuf != nullptr && nCopy > 0)
        std::memcpy(pBuf, m_RecvBuf, static_cast<size_t>(nCopy));
    return nCopy;
}

// --- the information record ------------------------------------------------------------

int UsbDevice::GetPrinterInfo(PrinterInfo& info)
{
    // Returns 1 when info was filled and 0 on failure. The length of the first answer picks the
    // path: kPrinterInfoBytes or more is the long form, at most 20 bytes announces parts, and a
    // length in between is refused.
    uint8_t answer[kRecvBufBytes] = {};
    int nLen = kRecvBufBytes;
    if (GetResponse(kInfoRequest, answer, 4, &nLen) != kCommOk)
        return 0;
    if (nLen >= static_cast<int>(kPrinterInfoBytes))
        return UnpackPrinterInfo(answer, kPrinterInfoBytes, info) ? 1 : 0;
    if (nLen > kShortInfoAnswer)
        return 0;

    // Older firmware sends the record in parts; they are put together in
    // the layout of the long form and unpacked as it is.
    uint8_t record[kPrinterInfoBytes] = {};
    // Fetches the next part without sending a command. The length goes in as the room in the
    // buffer and comes out as the bytes received, so it is set anew for each read. The parts carry
    // no tag that is checked here, so their order alone tells them apart: with two device records,
    // 3 parts, then 2 times 3, then a closing one, 10 in all.
    auto readPart = [this, &answer](int& nPartLen)
    {
        Clock().Sleep(kInfoPartPause);
        nPartLen = kRecvBufBytes;
        return GetResponse(nullptr, answer, 0, &nPartLen) == kCommOk;
    };
    int nPart = 0;
    if (!readPart(nPart) || nPart < kIdentityPartBytes)
        return 0;
    std::memcpy(record, answer, kIdentityPartBytes);
    const int32_t nInfo24 = ByteReader::FromLittleEndian<int32_t>(answer + 24);
    // The last two decimal digits of the number at byte 24, with 0 read as 1: 302 gives 2 and 300
    // gives 1. It is written after the copy above, because it replaces bytes 8 to 11 of the
    // identity part.
    const int32_t nNozzles = nInfo24 % 100 != 0 ? nInfo24 % 100 : 1;
    ByteWriter::ToLittleEndian(nNozzles, record + 8);

    if (!readPart(nPart))
        return 0;
    // The text ends at its zero byte, at the end of the part or after 63 characters, whichever
    // comes first. The record was zeroed, so the copy needs no terminator of its own.
    size_t nModel = 0;
    while (nModel < static_cast<size_t>(nPart) && nModel < kModelMax && answer[nModel] != 0)
        ++nModel;
    std::memcpy(record + kModelOffset, answer, nModel);

    if (!readPart(nPart) || nPart < kGeometryPartBytes)
        return 0;
    std::memcpy(record + kGeometryOffset, answer, kGeometryBytes);
    // The count is stored as the printer sent it, while the loop below runs to the limited one, so
    // that pRecord stays within the device records there is room for.
    std::memcpy(record + kCountOffset, answer + 52, 4);
    const uint32_t nCount =
        std::min<uint32_t>(ByteReader::FromLittleEndian<uint32_t>(answer + 52), kMaxDeviceRecords);

    for (uint32_t i = 0; i < nCount; ++i)
    {
        uint8_t* pRecord = record + kRecordsOffset + i * kDeviceRecordBytes;
        if (!readPart(nPart))
            return 0;
        // A name of the full 16 bytes has no zero after it; a shorter one is followed by the zeros
        // already in the record.
        size_t nName = 0;
        while (nName < static_cast<size_t>(nPart) && nName < kRecordNameBytes && answer[nName] != 0)
            ++nName;
        std::memcpy(pRecord, answer, nName);
        // The first part fills bytes 16 to 75 of the device record and the second bytes 76 to 135.
        // One short or missing part fails the whole call and leaves info as it was, since it is
        // unpacked last.
        for (int nHalf = 0; nHalf < 2; ++nHalf)
        {
            if (!readPart(nPart) || nPart < kValuesPartBytes)
                return 0;
            std::memcpy(pRecord + kRecordNameBytes + nHalf * kValuesPartBytes, answer,
                        kValuesPartBytes);
        }
    }
    // The content of the closing part is not used, but it has to be read: left in the pipe, it
    // would be taken for the answer to the next command.
    if (!readPart(nPart))
        return 0;
    return UnpackPrinterInfo(record, sizeof record, info) ? 1 : 0;
}

// --- finding and opening -----------------------------------------------------------------

namespace
{

// Takes the API as an argument for callers that already hold the USB lock; the public overload
// fetches it through CurrentUsbApi, which would lock a second time.
bool IsHalvardPrinter(UsbApi& api, libusb_device* pDevice)
{
    libusb_device_descriptor desc{};
    const int nResult = api.GetDeviceDescriptor(pDevice, &desc);
    if (nResult < 0)
    {
        CommTrace("IsHalvardPrinter : failed to get device descriptor, return %d", nResult);
        return false;
    }
    // The product ID is not looked at, so another device of the same vendor passes too;
    // OpenPrinter turns it away when its information record cannot be loaded.
    return desc.idVendor == kHalvardVendorId;
}

}  // namespace

bool IsHalvardPrinter(libusb_device* pDevice)
{
    return IsHalvardPrinter(*CurrentUsbApi(), pDevice);
}

int UsbDevice::GetEndPointConfig(libusb_device* pDevice)
{
    // The endpoints are taken from the descriptors instead of being fixed in the code. If there
    // are several of one direction, the last one found wins, across all interfaces and
    // configurations.
    libusb_device_descriptor desc{};
    if (m_pApi->GetDeviceDescriptor(pDevice, &desc) < 0)
    {
        CommTrace("GetEndPointConfig() : failed to get device descriptor");
        return -1;
    }
    for (uint8_t nConfig = 0; nConfig < desc.bNumConfigurations; ++nConfig)
    {
        libusb_config_descriptor* pConfig = nullptr;
        if (m_pApi->GetConfigDescriptor(pDevice, nConfig, &pConfig) < 0 || pConfig == nullptr)
        {
            CommTrace("GetEndPointConfig() : Couldn't retrieve config descriptors");
            // An unreadable configuration is passed over. The result is still 0 then, and an
            // endpoint that was not found keeps the 0 that CloseHandle gave it.
            continue;
        }
        for (uint8_t i = 0; i < pConfig->bNumInterfaces; ++i)
        {
            const libusb_interface& iface = pConfig->interface[i];
            if (iface.num_altsetting < 1)
                continue;
            // Endpoints are taken from the first alternate setting, the one in force after a claim
            // unless another is selected.
            const libusb_interface_descriptor& alt = iface.altsetting[0];
            for (uint8_t e = 0; e < alt.bNumEndpoints; ++e)
            {
                const uint8_t nAddress = alt.endpoint[e].bEndpointAddress;
                // Bit 7 of the address is the direction: 0x81 is an IN endpoint, from printer to
                // host, and 0x02 an OUT endpoint.
                if (nAddress & LIBUSB_ENDPOINT_IN)
                {
                    m_EndpointIn = nAddress;
                    CommTrace("EndPoint IN: 0x%02X", nAddress);
                }
                else
                {
                    m_EndpointOut = nAddress;
                    CommTrace("EndPoint OUT: 0x%02X", nAddress);
                }
            }
        }
        m_pApi->FreeConfigDescriptor(pConfig);
    }
    return 0;
}

int UsbDevice::OpenPrinter(uint16_t nBusSelector, const std::string& strSerial)
{
    // An object holds one printer at most, so the old handle is closed even if the search then
    // fails. This comes before the USB lock is taken, so the two locks are not nested here.
    RunUnderDeviceLock([this] { CloseHandle(); }, "OpenPrinter");
    // Held until the return, through the drain and the reading of the record as well: searches and
    // other opens wait that long.
    std::lock_guard<std::mutex> guard(UsbLock());
    if (!g_bLibUsbReady)
        return kUsbNoList;
    libusb_device** list = nullptr;
    const ssize_t nDevices = m_pApi->GetDeviceList(&list);
    if (nDevices < 0 || list == nullptr)
        return kUsbNoList;
    // The low byte is the bus and the high byte the address, and 0 matches any: 0x0503 means bus
    // 3, address 5, and 0x0003 the first usable printer on bus 3.
    const uint8_t nBus = static_cast<uint8_t>(nBusSelector & 0xFF);
    const uint8_t nAddress = static_cast<uint8_t>(nBusSelector >> 8);
    // Each failure overwrites this and the search goes on, so the last failure is reported if
    // nothing opens. A serial number that does not match leaves it alone: a failed claim followed
    // by a wrong serial number gives kUsbClaimFailed.
    int nResult = kUsbNoPrinter;
    for (ssize_t i = 0; i < nDevices; ++i)
    {
        libusb_device* pDevice = list[i];
        if (!IsHalvardPrinter(*m_pApi, pDevice))
            continue;
        if ((nBus != 0 && nBus != m_pApi->GetBusNumber(pDevice)) ||
            (nAddress != 0 && nAddress != m_pApi->GetDeviceAddress(pDevice)))
            continue;
        libusb_device_handle* hDevice = nullptr;
        if (m_pApi->Open(pDevice, &hDevice) != 0 || hDevice == nullptr)
        {
            nResult = kUsbOpenFailed;
            continue;
        }
        // Stored before the claim, so that CloseHandle can clean up after each step that fails
        // below and Read finds the handle for the drain.
        m_hDevice = hDevice;
        // A system printer driver that holds the interface would make the claim fail as busy. A
        // failed detach is not treated as an error here, because the claim shows whether it
        // matters.
        if (m_pApi->KernelDriverActive(hDevice, kInterface) == 1)
        {
            CommTrace("Kernel Driver Active");
            if (m_pApi->DetachKernelDriver(hDevice, kInterface) == 0)
                CommTrace("Kernel Driver Detached!");
        }
        if (m_pApi->ClaimInterface(hDevice, kInterface) < 0)
        {
            CommTrace("Cannot Claim Interface and Release the handle");
            CloseHandle();
            nResult = kUsbClaimFailed;
            continue;
        }
        CommTrace("Claimed success");
        if (GetEndPointConfig(pDevice) != 0)
        {
            CloseHandle();
            nResult = kUsbConfigFailed;
            continue;
        }
        // Answers a printer still held from an earlier session; a printer
        // that keeps talking is not waited on for ever.
        uint8_t nStale = 0;
        // One byte of room is enough, as Read discards the rest of each packet. The loop ends at
        // the first empty read or error, normally the timeout of a silent printer. It has to run
        // before the record is loaded, or an old answer would be taken for the reply to the
        // information request.
        for (int nRead = 0; nRead < kDrainReads && Read(&nStale, 1, kDrainTimeoutMs) > 0; ++nRead)
        {
        }
        // The serial number is compared with the one in this record, so a printer must be opened
        // and claimed before it can be told from the others.
        if (LoadPrinterParams(m_PrinterInfo, true) != 1)
        {
            CloseHandle();
            nResult = kUsbInfoFailed;
            continue;
        }
        if (strSerial.empty() || strSerial == m_PrinterInfo.szSerialNumber)
        {
            nResult = kUsbOpened;
            break;
        }
        CloseHandle();
    }
    // Reached by the break as well as by the end of the loop. The references of the list are
    // dropped with it; the printer just opened lives on through the reference of its handle.
    m_pApi->FreeDeviceList(list, 1);
    return nResult;
}

std::vector<std::pair<uint8_t, uint8_t>> GetHalvDevAddr()
{
    std::vector<std::pair<uint8_t, uint8_t>> found;
    std::lock_guard<std::mutex> guard(UsbLock());
    // An empty result can therefore also mean that libusb is not running, not just that no printer
    // is plugged in.
    if (!g_bLibUsbReady)
        return found;
    UsbApi& api = *Api();
    libusb_device** list = nullptr;
    const ssize_t nDevices = api.GetDeviceList(&list);
    if (nDevices < 0 || list == nullptr)
    {
        CommTrace("GetHalvDevAddr : Get usb device list failed, ret: %zd", nDevices);
        return found;
    }
    for (ssize_t i = 0; i < nDevices; ++i)
    {
        // Nothing is opened here, so a printer in use by this or another program is listed as
        // well.
        if (!IsHalvardPrinter(api, list[i]))
            continue;
        const uint8_t nBus = api.GetBusNumber(list[i]);
        const uint8_t nAddress = api.GetDeviceAddress(list[i]);
        found.emplace_back(nBus, nAddress);
        CommTrace(" Add printer at address: %u : %u", unsigned{nBus}, unsigned{nAddress});
    }
    api.FreeDeviceList(list, 1);
    return found;
}

std::map<int, PrinterInfo> FindHalvDevices()
{
    std::map<int, PrinterInfo> printers;
    // This comes before the function makes a device of its own, so libusb must already be up
    // through a UsbDevice held elsewhere; otherwise the map stays empty.
    const std::vector<std::pair<uint8_t, uint8_t>> addresses = GetHalvDevAddr();
    CommTrace("FindHalvDevices : Get printer - %zu", addresses.size());
    for (const auto& address : addresses)
    {
        // Made anew for each address and destroyed at the end of the turn, which closes the
        // printer before the next is opened. The map keeps copies of the records.
        UsbDevice device;
        // Packs the pair the way OpenPrinter splits it: bus 1 and address 7 give 1 + 256 * 7 =
        // 1793, or 0x0701. Of two printers with the same serial number the map keeps the first.
        const uint16_t nSelector = static_cast<uint16_t>(address.first + 256 * address.second);
        if (device.OpenPrinter(nSelector, std::string()) < 0)
            CommTrace("can't open device");
        else
            printers.emplace(device.m_PrinterInfo.SerialNumber(), device.m_PrinterInfo);
        CommTrace(" exit list loop ");
    }
    return printers;
}

// --- the diagnostic listing ------------------------------------------------------------

namespace
{

constexpr int kMaxIndent = 20;
// As many blanks as kMaxIndent; the trace formats print the first nIndent of them.
const char* const kIndent = "                    ";

// A string descriptor, or empty when it has none or cannot be read.
std::string DescriptorText(UsbApi& api, libusb_device_handle* hDevice, uint8_t nIndex)
{
    // In USB descriptors, string index 0 means that there is no such string.
    if (hDevice == nullptr || nIndex == 0)
        return std::string();
    unsigned char szText[256] = {};
    // The last byte of the buffer is held back, and the text is built from the returned length,
    // not from a terminator.
    const int nLen = api.GetStringDescriptorAscii(hDevice, nIndex, szText, sizeof szText - 1);
    if (nLen <= 0)
        return std::string();
    return std::string(reinterpret_cast<const char*>(szText),
                       static_cast<size_t>(std::min<int>(nLen, sizeof szText - 1)));
}

void PrintEndpoint(UsbApi& api, const libusb_endpoint_descriptor& endpoint)
{
    CommTrace("      Endpoint:");
    CommTrace("        bEndpointAddress:    %02Xh", endpoint.bEndpointAddress);
    CommTrace("        bmAttributes:        %02Xh", endpoint.bmAttributes);
    CommTrace("        wMaxPacketSize:      %u", unsigned{endpoint.wMaxPacketSize});
    CommTrace("        bInterval:           %u", unsigned{endpoint.bInterval});
    CommTrace("        bRefresh:            %u", unsigned{endpoint.bRefresh});
    CommTrace("        bSynchAddress:       %u", unsigned{endpoint.bSynchAddress});
    // The companion descriptor lies in the extra bytes after the endpoint descriptor, so without
    // any there is nothing to look for.
    if (endpoint.extra_length <= 0)
        return;
    libusb_ss_endpoint_companion_descriptor* pCompanion = nullptr;
    if (api.GetSsEndpointCompanionDescriptor(&endpoint, &pCompanion) == 0 && pCompanion != nullptr)
    {
        CommTrace("        SuperSpeed endpoint companion:");
        CommTrace("          bMaxBurst:         %u", unsigned{pCompanion->bMaxBurst});
        CommTrace("          bmAttributes:      %02Xh", pCompanion->bmAttributes);
        CommTrace("          wBytesPerInterval: %u", unsigned{pCompanion->wBytesPerInterval});
        api.FreeSsEndpointCompanionDescriptor(pCompanion);
    }
}

void PrintConfiguration(UsbApi& api, const libusb_config_descriptor& config)
{
    CommTrace("  Configuration:");
    CommTrace("    wTotalLength:         %u", unsigned{config.wTotalLength});
    CommTrace("    bNumInterfaces:       %u", unsigned{config.bNumInterfaces});
    CommTrace("    bConfigurationValue:  %u", unsigned{config.bConfigurationValue});
    CommTrace("    iConfiguration:       %u", unsigned{config.iConfiguration});
    CommTrace("    bmAttributes:         %02Xh", config.bmAttributes);
    // The raw number: its unit is 2 mA, or 8 mA at SuperSpeed, so 50 stands for 100 mA on a USB
    // 2.0 link.
    CommTrace("    MaxPower:             %u", unsigned{config.MaxPower});
    for (uint8_t i = 0; i < config.bNumInterfaces; ++i)
    {
        const libusb_interface& iface = config.interface[i];
        // Covers each alternate setting, unlike GetEndPointConfig, which looks at the first.
        for (int a = 0; a < iface.num_altsetting; ++a)
        {
            const libusb_interface_descriptor& alt = iface.altsetting[a];
            CommTrace("    Interface:");
            CommTrace("      bInterfaceNumber:   %u", unsigned{alt.bInterfaceNumber});
            CommTrace("      bAlternateSetting:  %u", unsigned{alt.bAlternateSetting});
            CommTrace("      bNumEndpoints:      %u", unsigned{alt.bNumEndpoints});
            CommTrace("      bInterfaceClass:    %u", unsigned{alt.bInterfaceClass});
            CommTrace("      bInterfaceSubClass: %u", unsigned{alt.bInterfaceSubClass});
            CommTrace("      bInterfaceProtocol: %u", unsigned{alt.bInterfaceProtocol});
            CommTrace("      iInterface:         %u", unsigned{alt.iInterface});
            for (uint8_t e = 0; e < alt.bNumEndpoints; ++e)
                PrintEndpoint(api, alt.endpoint[e]);
        }
    }
}

void PrintBinaryObjectStore(UsbApi& api, libusb_device_handle* hDevice)
{
    libusb_bos_descriptor* pBos = nullptr;
    // The store is requested from the device itself, hence the open handle; a device without one
    // simply prints nothing here.
    if (api.GetBosDescriptor(hDevice, &pBos) != 0 || pBos == nullptr)
        return;
    CommTrace("  Binary Object Store (BOS):");
    CommTrace("    wTotalLength:         %u", unsigned{pBos->wTotalLength});
    CommTrace("    bNumDeviceCaps:       %u", unsigned{pBos->bNumDeviceCaps});
    for (uint8_t i = 0; i < pBos->bNumDeviceCaps; ++i)
    {
        libusb_bos_dev_capability_descriptor* pCap = pBos->dev_capability[i];
        if (pCap == nullptr)
            continue;
        // The type decides which parser may read the capability. Other types are passed over, and
        // each parsed copy is freed apart from the store.
        if (pCap->bDevCapabilityType == LIBUSB_BT_USB_2_0_EXTENSION)
        {
            libusb_usb_2_0_extension_descriptor* pExt = nullptr;
            if (api.GetUsb20ExtensionDescriptor(pCap, &pExt) == 0 && pExt != nullptr)
            {
                CommTrace("    USB 2.0 extension:");
                CommTrace("      bmAttributes:       %08Xh", pExt->bmAttributes);
                api.FreeUsb20ExtensionDescriptor(pExt);
            }
        }
        else if (pCap->bDevCapabilityType == LIBUSB_BT_SS_USB_DEVICE_CAPABILITY)
        {
            libusb_ss_usb_device_capability_descriptor* pSs = nullptr;
            if (api.GetSsUsbDeviceCapabilityDescriptor(pCap, &pSs) == 0 && pSs != nullptr)
            {
                CommTrace("    USB 3.0 capabilities:");
                CommTrace("      bmAttributes:       %02Xh", pSs->bmAttributes);
                CommTrace("      wSpeedSupported:    %u", unsigned{pSs->wSpeedSupported});
                CommTrace("      bFunctionalitySupport: %u", unsigned{pSs->bFunctionalitySupport});
                CommTrace("      bU1devExitLat:      %u", unsigned{pSs->bU1DevExitLat});
                CommTrace("      bU2devExitLat:      %u", unsigned{pSs->bU2DevExitLat});
                api.FreeSsUsbDeviceCapabilityDescriptor(pSs);
            }
        }
    }
    api.FreeBosDescriptor(pBos);
}

void PrintUsbDevice(UsbApi& api, libusb_device* pDevice, int nLevel)
{
    libusb_device_descriptor desc{};
    if (api.GetDeviceDescriptor(pDevice, &desc) < 0)
    {
        std::fprintf(stderr, "failed to get device descriptor\n");
        return;
    }
    const int nIndent = std::min(nLevel * 2, kMaxIndent);
    libusb_device_handle* hDevice = nullptr;
    // A device that cannot be opened, for want of permission for instance, is still listed, with
    // its IDs and configurations but without strings, serial number and object store.
    if (api.Open(pDevice, &hDevice) != 0)
        hDevice = nullptr;
    // Holds just the fixed formats, at most 21 characters for the VID/PID text; strings from the
    // device, which can be longer, go straight into the std::string.
    char szText[64];
    std::string strDescription;
    if (hDevice != nullptr)
    {
        const std::string strMaker = DescriptorText(api, hDevice, desc.iManufacturer);
        if (!strMaker.empty())
            strDescription = strMaker + " - ";
        else
        {
            std::snprintf(szText, sizeof szText, "%04X - ", desc.idVendor);
            strDescription = szText;
        }
        const std::string strProduct = DescriptorText(api, hDevice, desc.iProduct);
        if (!strProduct.empty())
            strDescription += strProduct;
        else
        {
            std::snprintf(szText, sizeof szText, "%04X", desc.idProduct);
            strDescription += szText;
        }
        std::snprintf(szText, sizeof szText, " VID/PID: %04X - %04X", desc.idVendor,
                      desc.idProduct);
        strDescription += szText;
    }
    else
    {
        std::snprintf(szText, sizeof szText, "%04X - %04X", desc.idVendor, desc.idProduct);
        strDescription = szText;
    }
    CommTrace("%.*sDev (bus %d, device %d): %s", nIndent, kIndent, api.GetBusNumber(pDevice),
              api.GetDeviceAddress(pDevice), strDescription.c_str());
    if (hDevice != nullptr)
    {
        const std::string strSerial = DescriptorText(api, hDevice, desc.iSerialNumber);
        if (!strSerial.empty())
            CommTrace("%.*s  - Serial Number: %s", nIndent, kIndent, strSerial.c_str());
    }
    for (uint8_t i = 0; i < desc.bNumConfigurations; ++i)
    {
        libusb_config_descriptor* pConfig = nullptr;
        if (api.GetConfigDescriptor(pDevice, i, &pConfig) != 0 || pConfig == nullptr)
        {
            CommTrace("  Couldn't retrieve descriptors");
            continue;
        }
        PrintConfiguration(api, *pConfig);
        api.FreeConfigDescriptor(pConfig);
    }
    // bcdUSB is binary-coded decimal, so 0x0210 is USB 2.1 and 0x0300 USB 3.0. Devices of exactly
    // 2.0 or below are not asked for an object store.
    if (hDevice != nullptr && desc.bcdUSB > 0x0200)
        PrintBinaryObjectStore(api, hDevice);
    if (hDevice != nullptr)
        api.Close(hDevice);
}

}  // namespace

int UsbDevice::ListUsbDevices()
{
    std::lock_guard<std::mutex> guard(UsbLock());
    if (!g_bLibUsbReady)
        return kUsbNoList;
    // The same API as m_pApi, since SetUsbApi refuses a change while this object lives.
    UsbApi& api = *Api();
    libusb_device** list = nullptr;
    const ssize_t nDevices = api.GetDeviceList(&list);
    if (nDevices < 0 || list == nullptr)
    {
        CommTrace("Get usb device list failed, ret: %zd", nDevices);
        // A negative count is passed on as libusb's own error code; a missing list without one
        // becomes kUsbNoList.
        return nDevices < 0 ? static_cast<int>(nDevices) : kUsbNoList;
    }
    // Lists whatever is on the bus, whoever made it, so a printer that is not recognised can be
    // seen too.
    for (ssize_t i = 0; i < nDevices; ++i)
        PrintUsbDevice(api, list[i], 0);
    api.FreeDeviceList(list, 1);
    return 0;
}
