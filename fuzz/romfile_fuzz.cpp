// Reads the fuzzer's bytes as a printer ROM file and, when the reader takes
// it, runs the ROM update of that file against the simulated printer on a
// USB link (a manual clock makes its pauses free). A fault of the printer's
// chosen by the last input byte makes the update fail on the way.
//
//   scripts/fuzz.sh fuzz_romfile 600
//
// Checked beyond the sanitizers: an accepted file has at most 100 ports of
// each kind and 10 print sets; every command the update sends is one the
// printer can read; an update that succeeds leaves the printer's areas and
// programs equal to the file's; no lock or reservation stays held.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "comm/FMCFile.h"
#include "comm/commtrace.h"
#include "fuzz/fuzz_input.h"
#include "tests/support/simprinter/manualclock.h"
#include "tests/support/simprinter/simloopback.h"
#include "tests/support/simprinter/simprinter.h"

namespace
{

void DiscardTrace(const char*) {}

// The firmware whose port count the file has, so that most files get past
// the port check; other counts meet firmware 340 and its refusal.
int FirmwareFor(int nOutputs, double dVersion)
{
    if (nOutputs == 12)
        return dVersion > 6.05 ? 340 : 301;
    return nOutputs == 14 ? 320 : 340;
}

void AddFault(SimPrinter& printer, uint8_t nChoice)
{
    const int nAt = 1 + (nChoice >> 3);
    switch (nChoice & 7)
    {
        case 1:
            printer.AddFault(SimFault::Replace("W", {std::string(4, '\x01')}, nAt));
            break;
        case 2:
            printer.AddFault(SimFault::Replace("U", {std::string(4, '\0')}, nAt));
            break;
        case 3:
            printer.AddFault(SimFault::Drop("u", nAt));
            break;
        case 4:
            printer.AddFault(SimFault::CloseLink("/", nAt));
            break;
        case 5:
            printer.AddFault(SimFault::Truncate("w", 0, nAt));
            break;
        default:
            break;
    }
}

bool SameBytes(const std::string& area, const uint8_t* pBytes, size_t nLen)
{
    return area.size() == nLen && std::memcmp(area.data(), pBytes, nLen) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    std::freopen("/dev/null", "w", stdout);
    SetCommTraceSink(DiscardTrace);
    // A command the printer cannot read is a fault of the update.
    SimPrinter::SetMalformedHandler([](const std::string&) { __builtin_trap(); });
    FuzzFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    const std::u16string path = WriteFuzzInput(pData, nSize, "input.rom");
    auto file = std::make_unique<FMCFile>();
    if (!file->Read(path))
        return 0;
    if (file->m_nOutPortCount > FMCFile::kMaxPorts || file->m_nInPortCount > FMCFile::kMaxPorts ||
        file->m_nOutPortCount < 0 || file->m_nInPortCount < 0 ||
        file->PrintSetCount() > FMCFile::kMaxPrintSets)
        __builtin_trap();

    const int nFirmware = FirmwareFor(file->m_nOutPortCount, file->SoftwareVer());
    SimPrinterConfig config = SimPrinterConfig::Classic(3, nFirmware);
    config.nPrinterType = file->PrinterType();
    config.nRomOutPorts = file->m_nOutPortCount;
    config.nRomInPorts = file->m_nInPortCount;
    SimPrinter printer(config);
    printer.With([](SimPrinterState& s) { s.bLogCommands = false; });
    const uint8_t nChoice = nSize > 0 ? pData[nSize - 1] : 0;
    AddFault(printer, nChoice);
    SimLoopbackDevice dev(printer, kLinkUsb);
    dev.SetClock(std::make_shared<ManualClock>());
    dev.m_PrinterInfo.nPrinterType = config.nPrinterType;
    dev.m_PrinterInfo.nFirmwareVer = nFirmware;
    dev.m_PrinterInfo.nSystemType = config.nSystemType;

    const int nResult = dev.UpdateSystemROM(path);
    if (dev.m_DevMutex.IsLocked() || dev.m_OwnerThread.load() != std::thread::id())
        __builtin_trap();
    if (!dev.m_SendMutex.try_lock())
        __builtin_trap();
    dev.m_SendMutex.unlock();
    if (nResult != 0 || (nChoice & 7) != 0)
        return 0;
    printer.With(
        [&](SimPrinterState& s)
        {
            const FMCFile& f = *file;
            const bool bAreas =
                SameBytes(s.RomAreas[1], f.m_MotorParams, FMCFile::kMotorBytes) &&
                SameBytes(s.RomAreas[2], f.m_OutPorts,
                          8u * static_cast<size_t>(f.m_nOutPortCount)) &&
                SameBytes(s.RomAreas[3], f.m_InPorts, 8u * static_cast<size_t>(f.m_nInPortCount)) &&
                SameBytes(s.RomAreas[4], f.m_HeaterParams, FMCFile::kHeaterBytes) &&
                SameBytes(s.RomAreas[5], f.m_PrintInfo, FMCFile::kPrintInfoHeadBytes) &&
                s.RomPrintSets.size() == static_cast<size_t>(f.PrintSetCount());
            if (!bAreas)
                __builtin_trap();
            for (int p = 0; p < FMCFile::kProgramCount; ++p)
            {
                int n = 0;
                while (n < FMCFile::kProgramLength &&
                       f.m_Programs[p][n].CmdType != FMCFile::kProgramEnd)
                    ++n;
                const auto it = s.StoredPrograms.find(p);
                if (n == 0)
                    break;
                if (it == s.StoredPrograms.end() || it->second.size() != static_cast<size_t>(n) ||
                    std::memcmp(it->second.data(), f.m_Programs[p], 20u * static_cast<size_t>(n)) !=
                        0)
                    __builtin_trap();
            }
        });
    return 0;
}
