#pragma once

// A printer connection on the simulated printer with a manual clock, and
// helpers to read what was sent.

#include <memory>
#include <string>
#include <vector>

#include "comm/comminterface.h"
#include "tests/support/simprinter/manualclock.h"
#include "tests/support/simprinter/simloopback.h"
#include "tests/support/simprinter/simprinter.h"

struct SimRig
{
    explicit SimRig(SimPrinterConfig config = SimPrinterConfig::Extended(123, 0x10505),
                    int nLink = kLinkNetwork);

    // Reads identity, firmware version and system version as the companion
    // does after connecting, then forgets the commands that took.
    void Identify();

    // The commands received since the printer's log was last cleared, as
    // received (a network link pads them to 64 bytes).
    std::vector<std::string> Sent();

    SimPrinter printer;
    SimLoopbackDevice dev;
    std::shared_ptr<ManualClock> clock;
};

// Bytes from a list of values, each 0 to 255.
std::string Bytes(std::initializer_list<int> values);
// Little-endian int32 and float bytes.
std::string I32(int32_t nValue);
std::string F32(float fValue);
// True when a command as received is the expected bytes followed only by
// zero padding.
bool SentIs(const std::string& strSent, const std::string& strExpected);
// An extended standard answer: 'E', sub-command, length 4, the code.
std::string StandardAnswer(char cSub, int32_t nCode);
// An extended text answer with the given length field.
std::string TextAnswer(char cSub, const std::string& strText, int32_t nLength);
