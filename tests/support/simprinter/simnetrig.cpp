/*
 * Puts simulated network printers, and a socket thread that owns the devices, around a test.
 * SocketThread::Run ends in RunAndWait, which queues a pointer to the work, wakes the socket
 * thread's event loop and blocks until RunQueued has run it. SimNetRig builds on that: devices are
 * made and destroyed on the socket thread, while searching and polling happen on the caller's
 * thread. Connect searches only when the wanted serial number is not in the last list found.
 */
#include "tests/support/simprinter/simnetrig.h"

#include <QMetaObject>

void SocketThreadContext::RunAndWait(const std::function<void()>& fn)
{
    // The queue holds bare pointers, which stay valid because the caller blocks here until its own
    // work has run. Calling this from the socket thread itself would wait forever, as RunQueued
    // could not start.
    std::unique_lock<std::mutex> lock(m_mutex);
    // One wake-up serves everything queued until RunQueued swaps the queue out, so only the caller
    // that finds it empty posts one.
    const bool bWake = m_Queued.empty();
    m_Queued.push_back(&fn);
    const uint64_t nMine = ++m_nQueued;
    if (bWake)
        QMetaObject::invokeMethod(this, "RunQueued", Qt::QueuedConnection);
    // Work runs in queue order, so a count suffices: the third caller waits until three are done.
    m_done.wait(lock, [&] { return m_nDone >= nMine; });
}

void SocketThreadContext::RunQueued()
{
    std::vector<const std::function<void()>*> work;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        work.swap(m_Queued);
    }
    for (const std::function<void()>* pFn : work)
    {
        (*pFn)();
        // The count rises only after the work has returned, and the lock is released again before
        // the next one runs.
        std::lock_guard<std::mutex> guard(m_mutex);
        ++m_nDone;
        m_done.notify_all();
    }
}

SocketThread::SocketThread()
{
    m_pContext = new SocketThreadContext();
    m_pContext->moveToThread(&m_Thread);
    m_Thread.start();
}

SocketThread::~SocketThread()
{
    // What the thread still has queued (deletions) runs before it ends; its
    // context goes once it has ended, when no call can still be waking.
    m_Thread.quit();
    m_Thread.wait();
    delete m_pContext;
}

void SocketThread::Invoke(const std::function<void()>& fn)
{
    m_pContext->RunAndWait(fn);
}

SimNetRig::SimNetRig(int nPrinters, std::function<SimPrinterConfig(int)> config)
{
    for (int i = 0; i < nPrinters; ++i)
    {
        NetPrinter p;
        p.printer = std::make_unique<SimPrinter>(
            config ? config(i) : SimPrinterConfig::Extended(100 + i, 0x10505));
        p.net = std::make_unique<SimNetPrinter>(*p.printer, i);
        printers.push_back(std::move(p));
    }
    finder = MakeDevice();
}

SimNetRig::~SimNetRig()
{
    Destroy(finder);
}

std::vector<int> SimNetRig::Unbound() const
{
    std::vector<int> unbound;
    // Reports printer indexes, not addresses; an empty result means that every printer bound its
    // sockets.
    for (size_t i = 0; i < printers.size(); ++i)
        if (!printers[i].net->Ok())
            unbound.push_back(static_cast<int>(i));
    return unbound;
}

std::unique_ptr<NetworkDevice> SimNetRig::MakeDevice()
{
    return sock.Run([] { return std::make_unique<NetworkDevice>(); });
}

void SimNetRig::Destroy(std::unique_ptr<NetworkDevice>& pDevice)
{
    sock.Run([&pDevice] { pDevice.reset(); });
}

std::map<int32_t, AnnouncementEntry> SimNetRig::Search(int nRounds, size_t nExpected, int nWaitMs)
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

int SimNetRig::WaitConnected(NetworkDevice& device, int nWaitMs)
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

std::unique_ptr<NetworkDevice> SimNetRig::Connect(int k, const QString& strPassword)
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
        // A device that failed to connect still has to go on the socket thread, not by the
        // unique_ptr's destructor here.
        Destroy(pDevice);
        return nullptr;
    }
    return pDevice;
}
