/*
 * Runs the device code under test against a simulated printer and builds the byte strings its
 * commands and answers are compared with. A rig joins printer, device and manual clock; Identify,
 * when a test needs it, comes first because it clears the command log that Sent returns. A handler
 * installed at program start turns malformed commands into test failures.
 */
#include "tests/comm/comm_fixtures.h"

#include <gtest/gtest.h>

#include <cstring>

#include "foundation/binio.h"

namespace
{

// A command the simulated printer cannot read fails the test that sent it.
const bool kMalformedFails =
    (SimPrinter::SetMalformedHandler([](const std::string& strWhy)
                                     { ADD_FAILURE() << "malformed command: " << strWhy; }),
     true);

}  // namespace

SimRig::SimRig(SimPrinterConfig config, int nLink)
    : printer(std::move(config)), dev(printer, nLink), clock(std::make_shared<ManualClock>())
{
    (void)kMalformedFails;
    // Shared with the rig, so tests can read the time the device spent waiting.
    dev.SetClock(clock);
}

void SimRig::Identify()
{
    ASSERT_EQ(dev.GetPrinterInfo(dev.m_PrinterInfo), 1);
    dev.m_PrinterInfo.nFirmwareVer = dev.GetProtocolVersion();
    // Depends on the system information fetched above.
    if (dev.IsCorvid())
    {
        ASSERT_EQ(dev.GetSysVar(kSysVarVersion, dev.m_nSysVersion), kCommOk);
    }
    printer.ClearLog();
}

std::vector<std::string> SimRig::Sent()
{
    return printer.Log();
}

std::string Bytes(std::initializer_list<int> values)
{
    std::string out;
    for (int v : values)
        out += static_cast<char>(v);
    return out;
}

std::string I32(int32_t nValue)
{
    std::string out;
    ByteWriter(out).I32(nValue);
    return out;
}

std::string F32(float fValue)
{
    std::string out;
    ByteWriter(out).F32(fValue);
    return out;
}

bool SentIs(const std::string& strSent, const std::string& strExpected)
{
    if (strSent.compare(0, strExpected.size(), strExpected) != 0 ||
        strSent.size() < strExpected.size())
        return false;
    // Zero padding after the expected bytes is accepted; other extra bytes are not.
    for (size_t i = strExpected.size(); i < strSent.size(); ++i)
        if (strSent[i] != '\0')
            return false;
    return true;
}

std::string StandardAnswer(char cSub, int32_t nCode)
{
    return TextAnswer(cSub, I32(nCode), 4);
}

// The announced length is independent of strText, so the two may differ.
std::string TextAnswer(char cSub, const std::string& strText, int32_t nLength)
{
    std::string out = std::string(1, 'E') + cSub + I32(nLength);
    return out + strText;
}
