#pragma once

// What a TeskAgent is built with: the name of its local server, the USB
// bus it searches and the times of its searches, connects and pollers.
// TeskAgent::Instance() uses Defaults(); tests build agents with short
// times and a fake USB bus.

#include <QString>
#include <memory>

class UsbApi;

struct AgentConfig
{
    // The local server's name; its socket is the runtime folder + "/" + it.
    QString strServerName = QStringLiteral("TeskLocalServer");
    // The USB bus of every search and connect; null: the process's own (libusb).
    std::shared_ptr<UsbApi> pUsbApi;

    int nSearchMs = 3000;           // a network search's collection time
    int nLongSearchMs = 5000;       // ... with "long"
    int nConnectPollMs = 500;       // between looks at pending network connects
    int nConnectWindowMs = 3000;    // a network connect's window
    int nConnectRequests = 2;       // connect datagrams per connect
    int nPollIntervalMs = 10;       // between status polls
    int nPollerStopWaitMs = 20000;  // the longest wait for a poller to stop

    static AgentConfig Defaults() { return AgentConfig(); }
};
