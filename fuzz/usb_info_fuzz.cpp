// The printer-information read over USB on hostile bulk IN transfers, on
// a fake bus: the long answer and the older firmware's parts (identity,
// model, geometry and record count, each record's name and values). The
// first input byte chooses what runs on them: the information read of a
// printer already opened (even), or a whole open, with its drain of stale
// input and its parameter load (odd). On a manual clock, so the pauses
// between parts cost nothing.
//
// Input after that byte: bulk IN transfers in turn, each a length byte
// (0xFE: a 16-bit length follows; 0xFF: the transfer times out), then that
// many bytes. When they run out every further transfer times out.
//
//   scripts/fuzz.sh fuzz_usb_info 600

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "comm/usbdevice.h"
#include "fuzz/fuzz_input.h"
#include "tests/support/simprinter/fakeusbapi.h"
#include "tests/support/simprinter/manualclock.h"
#include "tests/support/simprinter/simprinter.h"

namespace
{

std::vector<std::string> Transfers(const uint8_t* pData, size_t nSize)
{
    std::vector<std::string> transfers;
    size_t nPos = 0;
    while (nPos < nSize)
    {
        size_t nLen = pData[nPos++];
        if (nLen == 0xFF)
        {
            transfers.emplace_back();
            continue;
        }
        if (nLen == 0xFE)
        {
            nLen = nPos + 2 <= nSize ? (pData[nPos] | (pData[nPos + 1] << 8)) : 0;
            nPos = nPos + 2 <= nSize ? nPos + 2 : nSize;
        }
        if (nLen > nSize - nPos)
            nLen = nSize - nPos;
        // An empty transfer stands for a time-out: a zero-length one is one
        // byte of zero instead.
        transfers.emplace_back(
            nLen == 0 ? std::string(1, '\0')
                      : std::string(reinterpret_cast<const char*>(pData + nPos), nLen));
        nPos += nLen;
    }
    return transfers;
}

void Check(const PrinterInfo& info)
{
    if (info.nDeviceCount > 10 || info.szSerialNumber[sizeof info.szSerialNumber - 1] != 0 ||
        info.szModel[sizeof info.szModel - 1] != 0)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    QuietFuzzRun();
    if (nSize < 1)
        return 0;
    const bool bWholeOpen = (pData[0] & 1) != 0;
    const std::vector<std::string> transfers = Transfers(pData + 1, nSize - 1);

    auto pBus = std::make_shared<FakeUsbApi>();
    const std::shared_ptr<UsbApi> pPrevious = SetUsbApi(pBus);
    {
        SimPrinter printer(SimPrinterConfig::Extended(11, 0x10505));
        FakeUsbDeviceSpec spec;
        spec.pPrinter = &printer;
        spec.bSilent = bWholeOpen;
        const int nDevice = pBus->AddDevice(spec);
        UsbDevice dev;
        dev.SetClock(std::make_shared<ManualClock>());
        if (bWholeOpen)
        {
            pBus->QueueInTransfers(nDevice, transfers);
            if (dev.OpenPrinter(0, std::string()) == kUsbOpened)
                Check(dev.CopyPrinterInfo());
        }
        else if (dev.OpenPrinter(0, std::string()) == kUsbOpened)
        {
            pBus->Update(nDevice, [](FakeUsbDeviceSpec& s) { s.bSilent = true; });
            pBus->QueueInTransfers(nDevice, transfers);
            PrinterInfo info;
            if (dev.GetPrinterInfo(info))
                Check(info);
        }
        else
        {
            std::abort();  // the simulated printer always opens
        }
    }
    SetUsbApi(pPrevious);
    return 0;
}
