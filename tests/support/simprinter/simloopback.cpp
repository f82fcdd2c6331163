/*
 * Runs each command inside Write, on the caller's thread, and queues the printer's answers; Read
 * does no work on the printer but waits for that queue to fill or for a hold to end. m_mutex
 * guards the queue and the link state, and is released between two polls of a waiting Read. The
 * link can go down by Disconnect, by the printer during a command, or once the last answer has
 * been read. Only ConnectWithSN brings it up again.
 */
#include "tests/support/simprinter/simloopback.h"

#include <QCoreApplication>
#include <algorithm>
#include <cstring>

namespace
{

constexpr uint8_t kAck = 0x06;
// The payload of a TCP command frame is at least this long, zero padded.
constexpr size_t kTcpCommandPayload = 64;
constexpr auto kReadPoll = std::chrono::milliseconds(1);

}  // namespace

SimLoopbackDevice::SimLoopbackDevice(SimPrinter& printer, int nLinkKind) : m_Printer(printer)
{
    m_nConnectType = nLinkKind;
    if (nLinkKind == kLinkUsb)
    {
        m_nTimeout = kUsbTimeoutMs;
        m_DataPackageSize = kUsbPackageSize;
    }
    else
    {
        m_nTimeout = kNetworkTimeoutMs;
        m_DataPackageSize = kNetworkPackageSize;
    }
}

SimLoopbackDevice::~SimLoopbackDevice() = default;

int SimLoopbackDevice::ConnectWithSN(const std::string&)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (m_bRefuseConnect)
        return -3;
    m_bConnected = true;
    // A close still pending from the previous link must not take down the new one.
    m_bCloseAfterAnswer = false;
    return 0;
}

bool SimLoopbackDevice::IsConnected() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_bConnected;
}

void SimLoopbackDevice::Disconnect()
{
    RunUnderDeviceLock(
        [this]
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            // Counts only a link that was up, so a repeated call does not raise the count.
            if (m_bConnected)
                ++m_nDisconnects;
            m_bConnected = false;
            m_Answers.clear();
        },
        "Disconnect");
}

int SimLoopbackDevice::Write(const uint8_t* pData, int nLen, int)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (!m_bConnected)
        return -1;
    m_Answers.clear();
    std::string strCmd(reinterpret_cast<const char*>(pData), static_cast<size_t>(nLen));
    if (m_nShortWrites > 0 && strCmd.compare(0, m_strShortWrite.size(), m_strShortWrite) == 0)
    {
        --m_nShortWrites;
        return nLen - 1;
    }
    // A 10-byte command reaches the printer as 64 bytes, 54 of them zero; one of 64 bytes or more
    // keeps its length.
    if (m_nConnectType == kLinkNetwork && pData[0] != '/' && strCmd.size() < kTcpCommandPayload)
        strCmd.resize(kTcpCommandPayload, '\0');
    for (std::string& answer :
         m_Printer.OnCommand(reinterpret_cast<const uint8_t*>(strCmd.data()), strCmd.size()))
        m_Answers.push_back(answer + static_cast<char>(kAck));
    // When the printer closes the link during the command, the answers to that same command are
    // lost too.
    if (m_Printer.TakeLinkClosed())
    {
        m_bConnected = false;
        m_Answers.clear();
        ++m_nDisconnects;
    }
    else if (m_Printer.TakeCloseAfterAnswer())
    {
        // With no answer queued, no later Read could take the link down, so it goes down at once.
        if (m_Answers.empty())
        {
            m_bConnected = false;
            ++m_nDisconnects;
        }
        else
        {
            m_bCloseAfterAnswer = true;
        }
    }
    return nLen;
}

int SimLoopbackDevice::Read(uint8_t* pBuf, int nMaxLen, int nTimeoutMs)
{
    CommClock& clock = Clock();
    const CommClock::TimePoint start = clock.Now();
    for (;;)
    {
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            if (!m_bConnected)
                return -1;
            if (!m_Answers.empty() && !m_Printer.IsHolding())
            {
                const std::string answer = std::move(m_Answers.front());
                // The whole answer leaves the queue even if the buffer is smaller. Three bytes and
                // the acknowledge read with nMaxLen 2 return 2, and the other two bytes are lost.
                m_Answers.pop_front();
                const size_t nCopy =
                    std::min(answer.size(), static_cast<size_t>(std::max(nMaxLen, 0)));
                if (pBuf != nullptr && nCopy > 0)
                    std::memcpy(pBuf, answer.data(), nCopy);
                if (m_bCloseAfterAnswer && m_Answers.empty())
                {
                    m_bCloseAfterAnswer = false;
                    m_bConnected = false;
                    ++m_nDisconnects;
                }
                return static_cast<int>(nCopy);
            }
        }
        // Tested after the queue, so a time-out of 0 still returns an answer that is ready.
        if (clock.ElapsedMs(start) >= nTimeoutMs)
            return kCommStopped;
        // The lock has been released here: an event handler may call this device again, and
        // m_mutex is not recursive.
        if (m_bProcessEvents && QCoreApplication::instance() != nullptr && IsInSocketThread())
            QCoreApplication::processEvents();
        clock.Sleep(kReadPoll);
    }
}

void SimLoopbackDevice::SetProcessEvents(bool bProcess)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_bProcessEvents = bProcess;
}

void SimLoopbackDevice::RefuseConnect(bool bRefuse)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_bRefuseConnect = bRefuse;
}

void SimLoopbackDevice::ShortWrite(std::string strPrefix, int nTimes)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_strShortWrite = std::move(strPrefix);
    m_nShortWrites = nTimes;
}

int SimLoopbackDevice::DisconnectCount() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_nDisconnects;
}
