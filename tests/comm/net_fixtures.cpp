#include "tests/comm/net_fixtures.h"

#include <gtest/gtest.h>

#include <QMetaObject>
#include <thread>

SocketThread::SocketThread()
{
    m_pContext = new QObject();
    m_pContext->moveToThread(&m_Thread);
    m_Thread.start();
}

SocketThread::~SocketThread()
{
    Invoke([this] { delete m_pContext; });
    // What the thread still has queued (deletions) runs before it ends.
    m_Thread.quit();
    m_Thread.wait();
}

void SocketThread::Invoke(const std::function<void()>& fn)
{
    QMetaObject::invokeMethod(m_pContext, fn, Qt::BlockingQueuedConnection);
}

NetRig::NetRig(int nPrinters, std::function<SimPrinterConfig(int)> config)
{
    for (int i = 0; i < nPrinters; ++i)
    {
        NetPrinter p;
        p.printer = std::make_unique<SimPrinter>(
            config ? config(i) : SimPrinterConfig::Extended(100 + i, 0x10505));
        p.net = std::make_unique<SimNetPrinter>(*p.printer, i);
        EXPECT_TRUE(p.net->Ok()) << "printer " << i << " could not bind its sockets";
        printers.push_back(std::move(p));
    }
    finder = MakeDevice();
}

NetRig::~NetRig()
{
    Destroy(finder);
    for (NetPrinter& p : printers)
        EXPECT_TRUE(p.net->Malformed().empty()) << p.net->Malformed().front();
}

std::unique_ptr<NetworkDevice> NetRig::MakeDevice()
{
    return sock.Run([] { return std::make_unique<NetworkDevice>(); });
}

void NetRig::Destroy(std::unique_ptr<NetworkDevice>& pDevice)
{
    sock.Run([&pDevice] { pDevice.reset(); });
}

std::map<int32_t, AnnouncementEntry> NetRig::Search(int nRounds, size_t nExpected, int nWaitMs)
{
    // The search is queued to the socket thread: the list is the new one
    // once every printer has seen the new search.
    std::vector<size_t> before;
    for (NetPrinter& p : printers)
        before.push_back(p.net->Searches().size());
    finder->SearchPrinters(nRounds);
    SimNetPrinter::WaitUntil(
        [&]
        {
            for (size_t i = 0; i < printers.size(); ++i)
                if (printers[i].net->Searches().size() <= before[i])
                    return false;
            return finder->GetPrinterList().size() >= nExpected;
        },
        nWaitMs);
    found = finder->GetPrinterList();
    return found;
}

int NetRig::WaitConnected(NetworkDevice& device, int nWaitMs)
{
    int nState = 0;
    SimNetPrinter::WaitUntil(
        [&]
        {
            nState = device.IsConnecting();
            return nState != 0;
        },
        nWaitMs);
    return nState;
}

std::unique_ptr<NetworkDevice> NetRig::Connect(int k, const QString& strPassword)
{
    const int32_t nSerial = Printer(k).With([](SimPrinterState& s) { return s.Config.nSerial; });
    if (found.count(nSerial) == 0)
        Search(1, printers.size());
    auto it = found.find(nSerial);
    if (it == found.end())
        return nullptr;
    std::unique_ptr<NetworkDevice> pDevice = MakeDevice();
    // One try: complete as soon as the printer connects back.
    if (!pDevice->ConnectPrinter(it->second, 1, 3000, strPassword) ||
        WaitConnected(*pDevice) != 1 ||
        !SimNetPrinter::WaitUntil([&] { return pDevice->IsConnected(); }, 3000))
    {
        Destroy(pDevice);
        return nullptr;
    }
    return pDevice;
}

void OnWorker(const std::function<void()>& fn)
{
    std::thread worker(fn);
    worker.join();
}
