#pragma once

// The test network: a program linked with this harness runs in a network
// namespace of its own (unshare -rn), where lo is up and a veth pair joins
//
//   v0  10.77.0.1/24, broadcast 10.77.0.255   the PC
//   v1  10.77.0.2 to 10.77.0.33, each /32     the printers
//
// Nothing sent there reaches the host's network, and every test process
// (CTest runs them in parallel) has its own. The program enters it before
// main: it runs itself again through unshare and a shell that sets the
// interfaces up, as the same process id. A program that only lists its
// tests stays outside.
//
// Without the namespace (user namespaces not allowed, no iproute2) the
// program runs outside it, and Ready() says why: the network tests fail
// with that reason rather than touch the host's interfaces.

#include <cstdint>
#include <string>

namespace testnet
{

constexpr uint32_t kPcAddress = 0x0A4D0001;         // 10.77.0.1
constexpr uint32_t kBroadcastAddress = 0x0A4D00FF;  // 10.77.0.255
constexpr int kMaxPrinters = 32;

// The address of printer nIndex (0 to kMaxPrinters - 1): 10.77.0.2 on.
uint32_t PrinterAddress(int nIndex);

// True inside the namespace with its interfaces up; otherwise false and
// the reason in *pWhy.
bool Ready(std::string* pWhy = nullptr);

}  // namespace testnet
