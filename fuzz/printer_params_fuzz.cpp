// The printer record, the network information, the job headers and the
// material list from hostile printers: the fuzzer's bytes fill the
// simulated printer's parameter slots, material slots, variables, material
// counters and system version, replace its network-information answer, give
// its job list (in parts) and may cut one kind of answer short. Then the
// loader, the network reader, the job-header reader and the material loader
// run against it on a manual clock.
//
// Input: a flags byte (bit 0 extended firmware, bit 1 USB link, bit 2
// firmware above 350), the nine parameter slots of 60 bytes, the sixteen
// material slots of 60 bytes, four variables, ten counters and the system
// version (int32 each), the job id looked up (int32), the length and bytes
// of the network answer, a cut (command index and length), then the job
// list: a part count and parts of a 16-bit length each. Missing bytes read
// as zero.
//
//   scripts/fuzz.sh fuzz_printer_params 600

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "comm/comminterface.h"
#include "comm/commtrace.h"
#include "fuzz/fuzz_input.h"
#include "tests/support/simprinter/manualclock.h"
#include "tests/support/simprinter/simloopback.h"
#include "tests/support/simprinter/simprinter.h"

namespace
{

class Input
{
public:
    Input(const uint8_t* pData, size_t nSize) : m_pData(pData), m_nSize(nSize) {}

    std::string Take(size_t n)
    {
        std::string out(n, '\0');
        const size_t nHave = m_nPos < m_nSize ? std::min(n, m_nSize - m_nPos) : 0;
        if (nHave > 0)
            std::memcpy(&out[0], m_pData + m_nPos, nHave);
        m_nPos += n;
        return out;
    }
    uint8_t U8() { return static_cast<uint8_t>(Take(1)[0]); }
    uint16_t U16()
    {
        const std::string b = Take(2);
        return static_cast<uint16_t>(uint8_t(b[0]) | (uint8_t(b[1]) << 8));
    }
    int32_t I32()
    {
        const std::string b = Take(4);
        uint32_t n = 0;
        for (int i = 3; i >= 0; --i)
            n = (n << 8) | uint8_t(b[static_cast<size_t>(i)]);
        int32_t v;
        std::memcpy(&v, &n, sizeof v);
        return v;
    }
    bool Done() const { return m_nPos >= m_nSize; }

private:
    const uint8_t* m_pData;
    size_t m_nSize;
    size_t m_nPos = 0;
};

// Commands whose answers a cut may shorten.
const char* const kCuttable[] = {"R", "\x01", "#", "v", "r", "E"};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    IgnoreAssertReports();
    SetCommTraceSink([](const char*) {});
    SimPrinter::SetMalformedHandler([](const std::string&) { __builtin_trap(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    Input in(pData, nSize);
    const uint8_t nFlags = in.U8();
    SimPrinterConfig config = (nFlags & 1)
                                  ? SimPrinterConfig::Extended(321, 0x10505)
                                  : SimPrinterConfig::Classic(321, (nFlags & 4) ? 351 : 345);
    if ((nFlags & 5) == 5)
        config.nFirmwareVer = 360;
    SimPrinter printer(config);
    SimLoopbackDevice dev(printer, (nFlags & 2) ? kLinkUsb : kLinkNetwork);
    dev.SetClock(std::make_shared<ManualClock>());

    int32_t nJobId = 0;
    printer.With(
        [&](SimPrinterState& s)
        {
            s.bLogCommands = false;
            for (int nSlot : {12, 15, 10, 41, 40, 16, 11, 14, 17})
                std::memcpy(s.Slots[nSlot].data(), in.Take(60).data(), 60);
            for (int i = 0; i < 16; ++i)
                std::memcpy(s.Slots[20 + i].data(), in.Take(60).data(), 60);
            for (int nVar : {75, 43, 54, 42})
                s.Vars[nVar] = in.I32();
            for (int32_t& nCounter : s.MaterialCounters)
                nCounter = in.I32();
            s.SysVars[256] = in.I32();
            nJobId = in.I32();
            s.SysVars[260] = nJobId;
        });
    const std::string net = in.Take(in.U8());
    printer.AddFault(SimFault::Replace(std::string(1, '\x84'), {net}, 1, 0));
    const uint8_t nCut = in.U8();
    const uint16_t nCutLen = in.U16();
    if (nCut < sizeof kCuttable / sizeof kCuttable[0])
        printer.AddFault(SimFault::Truncate(kCuttable[nCut], nCutLen, 1 + nCut, 1));
    std::vector<std::string> parts;
    const int nParts = in.U8() % 8;
    for (int i = 0; i < nParts && !in.Done(); ++i)
        parts.push_back(in.Take(in.U16()));
    printer.With([&](SimPrinterState& s) { s.JobListParts = parts; });

    dev.LoadPrinterParams(dev.m_PrinterInfo, true);
    std::string strJson;
    dev.GetNetworkInfo(strJson);
    uint8_t record[kJobRecordBytes] = {};
    dev.GetJobHeaderFromList(nJobId, record);
    dev.ReadCurJobRecord();
    dev.LoadMaterials();
    dev.GetLevelHeightAt(dev.CopyPrinterInfo().dXMin, dev.CopyPrinterInfo().dYMax);
    return 0;
}
