// Answers every printer command with the fuzzer's bytes and drives each
// command wrapper that reads an answer (the task-file transfer, the
// parameter slots, the ROM buffers and the ROM update among them), on a
// manual clock so that waits of minutes cost nothing.
//
// Input: a header of four bytes (first wrapper to run, printer generation
// and link, firmware version, system version), then the answers in turn:
// one length byte (0xFE: a 16-bit length follows; 0xFF: no answer, the read
// times out), then that many bytes. An input that runs out times out every
// further read.
//
//   scripts/fuzz.sh fuzz_comm_answers 600

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "comm/FMCFile.h"
#include "comm/comminterface.h"
#include "comm/commtrace.h"
#include "foundation/assertreport.h"
#include "foundation/widepath.h"
#include "fuzz/fuzz_input.h"
#include "tests/support/simprinter/manualclock.h"

namespace
{

// Plays the part of the printer for one fuzz input: it accepts each command and answers reads from
// the input bytes through a single cursor. The entry point builds one such device from the four
// header bytes, then runs the table of wrappers against it in a rotating order until the answers
// run out. The cursor is shared by the whole run, so a wrapper starts reading where the one before
// it stopped. After each wrapper the device must hold no lock and no reservation. The ROM and task
// files the transfers send are written once and reused by later inputs.
class FuzzAnswerDevice final : public CCommInterface
{
public:
    FuzzAnswerDevice(const uint8_t* pData, size_t nSize, int nLink) : m_pData(pData), m_nSize(nSize)
    {
        // These base class fields are filled by hand, as no real connection is opened here;
        // timeout and package size have to match the chosen link.
        m_nConnectType = nLink;
        m_nTimeout = nLink == kLinkUsb ? kUsbTimeoutMs : kNetworkTimeoutMs;
        m_DataPackageSize = nLink == kLinkUsb ? kUsbPackageSize : kNetworkPackageSize;
    }

    // A link the exchanges close after six failures would end the run
    // early; the close is only counted.
    bool IsConnected() const override { return true; }
    void Disconnect() override { ++m_nDisconnects; }

    // Reports every command as sent in full, so a failure can only come from the answers.
    int Write(const uint8_t* pCmd, int nLen, int) override
    {
        if (pCmd == nullptr || nLen <= 0)
            __builtin_trap();  // the wrappers never send an empty command
        // Touch every byte: a command built beyond its buffer shows here.
        volatile uint8_t nSum = 0;
        // The volatile sum keeps the compiler from dropping these reads, which would leave the
        // sanitizer nothing to check.
        for (int i = 0; i < nLen; ++i)
            nSum = static_cast<uint8_t>(nSum + pCmd[i]);
        return nLen;
    }

    int Read(uint8_t* pBuf, int nMaxLen, int nTimeoutMs) override
    {
        // A spent input and an explicit 0xFF both mean silence; the first test also guards the
        // byte read in the second.
        if (m_nPos >= m_nSize || m_pData[m_nPos] == 0xFF)
        {
            // The 0xFF marker is consumed so that the next read sees a new answer; at the end of
            // the input the cursor stays put.
            if (m_nPos < m_nSize)
                ++m_nPos;
            // Time has to move on by the full timeout, or a caller that waits for a deadline on
            // this clock would see no time pass.
            Clock().Sleep(std::chrono::milliseconds(nTimeoutMs > 0 ? nTimeoutMs : 0));
            return kCommStopped;
        }
        size_t nLen = m_pData[m_nPos++];
        if (nLen == 0xFE)
        {
            // The low byte comes first: FE 2C 01 gives 0x012C, or 300 bytes. Lengths 254 and 255
            // need this form, since their single bytes are markers. With fewer than two bytes left
            // the length is zero.
            nLen = m_nPos + 2 <= m_nSize ? (m_pData[m_nPos] | (m_pData[m_nPos + 1] << 8)) : 0;
            m_nPos += 2;
        }
        // A cut-off 16-bit length can push the cursor past the end; without this clamp the
        // unsigned subtraction below would wrap to a huge value.
        if (m_nPos > m_nSize)
            m_nPos = m_nSize;
        if (nLen > m_nSize - m_nPos)
            nLen = m_nSize - m_nPos;
        // A negative size from the caller counts as zero; cast straight to size_t it would become
        // enormous.
        const size_t nCopy = nLen < static_cast<size_t>(nMaxLen > 0 ? nMaxLen : 0)
                                 ? nLen
                                 : static_cast<size_t>(nMaxLen > 0 ? nMaxLen : 0);
        if (pBuf != nullptr && nCopy > 0)
            std::memcpy(pBuf, m_pData + m_nPos, nCopy);
        // Consumes the whole answer even when the buffer took less: with 10 bytes on offer and
        // room for 4, the read returns 4, the other 6 are lost, and the next read starts at the
        // following length byte.
        m_nPos += nLen;
        return static_cast<int>(nCopy);
    }

    bool Exhausted() const { return m_nPos >= m_nSize; }

private:
    // Not owned: it points into the fuzzer's input, so the device must not outlive the call that
    // made it.
    const uint8_t* m_pData;
    size_t m_nSize;
    // Never beyond m_nSize when Read returns; the subtraction there and Exhausted rely on it.
    size_t m_nPos = 0;
    int m_nDisconnects = 0;
};

using Wrapper = std::function<void(CCommInterface&)>;

// A task file of a few blocks, and ROM files whose port count suits each
// firmware generation, written once.
const std::u16string& TaskPath()
{
    static const std::u16string path = []
    {
        std::vector<uint8_t> bytes(9000);
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<uint8_t>(i * 7);
        return WriteFuzzInput(bytes.data(), bytes.size(), "task.bin");
    }();
    return path;
}

// Picks the file by port count, not by exact version: 300 gives 12 outputs, 302 to 330 give 14,
// and 332 gives 22. Each of the three files is built on first use and kept for the rest of the
// process.
std::u16string RomPath(int nFirmwareVer)
{
    const int nOutputs = nFirmwareVer <= 301 ? 12 : nFirmwareVer <= 330 ? 14 : 22;
    const std::string strName = "rom" + std::to_string(nOutputs);
    const std::u16string path = FuzzPath((strName + ".rom").c_str());
    static bool bWritten[3] = {};
    bool& bDone = bWritten[nOutputs == 12 ? 0 : nOutputs == 14 ? 1 : 2];
    if (!bDone)
    {
        FMCFile file;
        file.m_nOutPortCount = nOutputs;
        file.m_nInPortCount = 10;
        const float fVersion = nOutputs == 12 ? 6.04f : 6.06f;
        std::memcpy(file.m_PrintInfo + 16, &fVersion, sizeof fVersion);
        file.m_PrintInfo[144] = 2;  // print sets
        // One empty text file serves as both text arguments of WriteRelease.
        const std::u16string text = WriteFuzzInput(nullptr, 0, (strName + ".txt").c_str());
        file.WriteRelease(text, text, path);
        // The programs are filled in after WriteRelease, so only the WriteBinary call below can
        // carry them to the file.
        for (int p = 0; p < 2; ++p)
            for (int i = 0; i < 5; ++i)
                file.m_Programs[p][i] = MakeDwellCommand(static_cast<uint32_t>(i));
        file.WriteBinary(path);
        bDone = true;
    }
    return path;
}

// The order is part of the input format: byte 0 selects by position, so inserting, removing or
// moving an entry changes what saved inputs replay.
const std::vector<Wrapper>& Wrappers()
{
    static const std::vector<Wrapper> wrappers = {
        [](CCommInterface& c) { c.GetPrinterInfo(c.m_PrinterInfo); },
        [](CCommInterface& c) { c.GetProtocolVersion(); },
        [](CCommInterface& c)
        {
            int n = 0;
            float f = 0;
            c.GetVar(16, n);
            c.GetVarFloat(6, f);
            c.GetJobState(n);
        },
        [](CCommInterface& c)
        {
            bool b = false;
            c.IsPrinterPaused(b);
            c.IsPrinterIdle(b);
        },
        [](CCommInterface& c)
        {
            c.GetDigitInPort(3);
            c.GetInPort(103);
            c.GetInPort(140);
            c.GetOutPort(5);
            c.GetOutPort(131);
        },
        [](CCommInterface& c)
        {
            int n = 0;
            double d = 0;
            c.GetAxisSteps(1, n);
            c.GetAxisPosition(2, d);
        },
        [](CCommInterface& c)
        {
            MotionCmd records[64];
            c.LoadStoredProgram(2);
            c.ReadStoredProgram(5, records);
            c.SelectStoredProgram(9, 0);
        },
        [](CCommInterface& c)
        {
            std::string s;
            c.GetCmdBufStatus(s);
        },
        [](CCommInterface& c) { c.GetPrinterStatus(); },
        [](CCommInterface& c)
        {
            PrinterStatus status;
            c.ReadStatusByVars(status);
        },
        [](CCommInterface& c)
        {
            int32_t counters[10];
            c.ReadMaterialCounters(counters);
            c.SetMaterialParams(1, 0, 0, 210, 95, 500.0);
        },
        [](CCommInterface& c)
        {
            int32_t n = 0;
            c.ReadReg5(n);
            c.GetReg5();
            c.SetReg5Bits(2, true);
            c.ReadReg3(n);
            c.GetReg3();
            c.SetReg3Bits(4, false);
        },
        [](CCommInterface& c) { c.RunStoredProgram(3); },
        [](CCommInterface& c) { c.CheckFilamentSensor(true); },
        [](CCommInterface& c) { c.WaitForPrinterIdle(5); },
        [](CCommInterface& c)
        {
            std::string s;
            c.Zeno_AP_GetList(s);
        },
        [](CCommInterface& c) { c.Zeno_AP_ConnectAP("network", "password"); },
        [](CCommInterface& c)
        {
            int nMode = 0;
            std::string s;
            c.SetPrinterPassword(1, "password");
            c.GetPrinterPassword(nMode, s);
        },
        [](CCommInterface& c)
        {
            c.AccessStatus();
            c.TryAcquireAccess(600);
            c.Corvid_CanPrepareJob(4);
        },
        [](CCommInterface& c)
        {
            std::vector<int32_t> values;
            c.GetSysVarList({256, 261, 263}, values);
            c.SetSysVarList({{263, 1}, {264, 2}});
        },
        [](CCommInterface& c)
        {
            std::string s;
            c.GetJobList(s);
        },
        [](CCommInterface& c)
        {
            std::string s;
            c.GetJobListFull(s);
            c.Corvid_GetCurJobInfo(s);
        },
        [](CCommInterface& c)
        {
            c.Corvid_DeleteJobTask(0, 3);
            c.Corvid_AdjustJobSequence(3, true);
        },
        [](CCommInterface& c)
        {
            const int32_t ids[2] = {3, 4};
            c.Corvid_ReprintTask(ids, 2, 1);
            c.Corvid_StartJob(3);
            c.Corvid_Print_Cmd(1);
            c.Corvid_cmd_AutoPrintFlag(false, false);
        },
        [](CCommInterface& c) { c.Corvid_PrepareJob(3); },
        [](CCommInterface& c) { c.Corvid_PrepareAndStartJob(3); },
        [](CCommInterface& c)
        {
            c.ResetPrinterSDCard();
            c.RunLevelStep();
        },
        [](CCommInterface& c) { c.RunNozzleDetect(); },
        [](CCommInterface& c) { c.RunAutoLevel(); },
        [](CCommInterface& c)
        {
            uint8_t record[64];
            c.Corvid_AP_GetSSID(record);
        },
        [](CCommInterface& c)
        {
            std::string s;
            c.Corvid_AP_GetList(s);
        },
        [](CCommInterface& c) { c.Corvid_AP_ConnectAP("network", "password"); },
        [](CCommInterface& c)
        {
            std::string s;
            c.Corvid_AP_GetCurrentNetworkInfo(1, s);
            c.Corvid_AP_SetCurrentNetworkInfoForStatic(2, "{\"ip\":\"10.0.0.9\"}");
        },
        [](CCommInterface& c)
        {
            std::atomic<int> nPercent{0};
            std::string strText;
            std::mutex lock;
            // This entry passes both progress outputs and the next passes null for both, so the
            // transfer is run with and without a listener.
            ProgressText text(strText, lock);
            c.Corvid_SendTaskFile(TaskPath(), "fuzz", &nPercent, &text, 1, -1, 1);
        },
        [](CCommInterface& c)
        { c.Corvid_SendTaskFile(TaskPath(), "fuzz", nullptr, nullptr, 1, 1, 3); },
        [](CCommInterface& c)
        {
            c.Corvid_SendMultiTask({TaskPath(), TaskPath()}, "fuzz", nullptr, nullptr);
            c.Corvid_CreateJobByTasks("fuzz", 2, 1);
        },
        [](CCommInterface& c)
        {
            uint8_t slot[kMaxSlotBytes] = {};
            c.ReadSD(12, 32, slot);
            c.ReadSD(40, kMaxSlotBytes, slot);
            c.WriteSD(17, 40, slot);
        },
        [](CCommInterface& c)
        {
            c.SavePrinterParams(c.m_PrinterInfo);
            uint8_t record[kJobRecordBytes] = {};
            c.WriteJobRecord(3, record, 5400, 12.3);
        },
        [](CCommInterface& c)
        {
            const uint8_t data[300] = {};
            c.EraseRomBuffer(2);
            c.WriteRomBuffer(data, sizeof data);
            c.SaveRomBuffer(4);
        },
        [](CCommInterface& c)
        {
            auto file = std::make_unique<FMCFile>();
            file->m_nOutPortCount = 22;
            file->m_nInPortCount = 10;
            c.WriteRomParams(*file);
        },
        [](CCommInterface& c) { c.UpdateSystemROM(RomPath(c.m_PrinterInfo.nFirmwareVer)); },
    };
    return wrappers;
}

void DiscardTrace(const char*) {}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Failure traces and the reports of broken invariants that hostile
    // answers raise are expected here.
    std::freopen("/dev/null", "w", stdout);
    SetCommTraceSink(DiscardTrace);
    HvSetAssertHandler([](const AssertReport&) {});
    // Writes the task file, and with it creates the temporary folder, before the first input is
    // timed.
    TaskPath();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    if (nSize < 4)
        return 0;
    const std::vector<Wrapper>& wrappers = Wrappers();
    // With 41 wrappers, a first byte of 45 starts at index 4, the port reads. Rotation lets any
    // wrapper meet the first answers.
    const size_t nFirst = pData[0] % wrappers.size();
    const int nLink = (pData[1] & 1) ? kLinkUsb : kLinkNetwork;
    FuzzAnswerDevice device(pData + 4, nSize - 4, nLink);
    device.SetClock(std::make_shared<ManualClock>());
    device.m_PrinterInfo.nSystemType = (pData[1] & 2) ? 10001 : 320;
    device.m_PrinterInfo.nFirmwareVer = 100 + pData[2] * 2;  // 100 to 610: every branch
    // Covers 0x10400 to 0x104FF; a byte of 0x12 gives 0x10412.
    device.m_nSysVersion = 0x10400 + pData[3];
    for (size_t i = 0; i < wrappers.size(); ++i)
    {
        wrappers[(nFirst + i) % wrappers.size()](device);
        if (device.m_DevMutex.IsLocked())
            __builtin_trap();  // an exchange kept the device lock
        // A default-constructed thread id stands for no owner.
        if (device.m_OwnerThread.load() != std::thread::id())
            __builtin_trap();  // an operation kept the printer reserved
        if (!device.m_SendMutex.try_lock())
            __builtin_trap();  // a transfer kept the transfer lock
        // Gives back the lock this probe just took; kept, it would make the next round's probe
        // fail.
        device.m_SendMutex.unlock();
        // Tested after the call, so a bare four-byte header still runs one wrapper, on timeouts
        // alone.
        if (device.Exhausted())
            break;
    }
    return 0;
}
