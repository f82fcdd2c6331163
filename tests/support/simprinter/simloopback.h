#pragma once

// SimLoopbackDevice: an in-process transport to a SimPrinter. Write hands
// the command to the printer (padded to 64 bytes on a network link, as the
// TCP frame carries it, except motion batches) and drops any answer not yet
// read; Read returns the next answer followed by its acknowledge byte 0x06,
// min(capacity, length) bytes, or -7 when none comes within the caller's
// time-out on the connection's clock. The link is up from construction.
//
//   SimPrinter printer(SimPrinterConfig::Extended(123, 0x10505));
//   SimLoopbackDevice dev(printer, kLinkNetwork);

#include <deque>
#include <mutex>
#include <string>

#include "comm/comminterface.h"
#include "tests/support/simprinter/simprinter.h"

class SimLoopbackDevice : public CCommInterface
{
public:
    // nLinkKind kLinkUsb or kLinkNetwork: sets the time-out and package size
    // of that transport.
    SimLoopbackDevice(SimPrinter& printer, int nLinkKind);
    ~SimLoopbackDevice() override;

    int ConnectWithSN(const std::string& strSerial) override;
    bool IsConnected() const override;
    void Disconnect() override;
    int Read(uint8_t* pBuf, int nMaxLen, int nTimeoutMs) override;
    int Write(const uint8_t* pData, int nLen, int nTimeoutMs) override;

    // Like the network device, process the socket thread's events while a
    // read waits.
    void SetProcessEvents(bool bProcess);
    // ConnectWithSN refuses every serial number (-3) while set.
    void RefuseConnect(bool bRefuse);
    // The next nTimes writes whose first bytes are strPrefix write one byte
    // fewer than the command and reach nothing.
    void ShortWrite(std::string strPrefix, int nTimes = 1);
    int DisconnectCount() const;

    SimPrinter& Printer() { return m_Printer; }

private:
    SimPrinter& m_Printer;
    mutable std::mutex m_mutex;
    bool m_bConnected = true;
    bool m_bProcessEvents = false;
    bool m_bRefuseConnect = false;
    int m_nDisconnects = 0;
    bool m_bCloseAfterAnswer = false;  // the link goes down once the answers are read
    std::string m_strShortWrite;
    int m_nShortWrites = 0;
    std::deque<std::string> m_Answers;
};
