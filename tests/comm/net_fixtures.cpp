/*
 * Turns rig problems into test failures: unbound printers are reported at construction and
 * malformed frames at destruction, while a helper runs code on a short-lived second thread.
 */
#include "tests/comm/net_fixtures.h"

#include <gtest/gtest.h>

#include <thread>
#include <utility>

NetRig::NetRig(int nPrinters, std::function<SimPrinterConfig(int)> config)
    : SimNetRig(nPrinters, std::move(config))
{
    for (int i : Unbound())
        ADD_FAILURE() << "printer " << i << " could not bind its sockets";
}

NetRig::~NetRig()
{
    for (NetPrinter& p : printers)
        EXPECT_TRUE(p.net->Malformed().empty()) << p.net->Malformed().front();
}

void OnWorker(const std::function<void()>& fn)
{
    std::thread worker(fn);
    worker.join();
}
