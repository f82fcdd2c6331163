/*
 * Restarts the test program inside a fresh user and network namespace before main runs, and lets
 * tests ask whether that worked. A static initializer calls EnterTestNetwork, which tries unshare
 * in a child first and then replaces this process by unshare, a shell and the same program again.
 * The environment variable carries the outcome across those exec calls and also keeps the second
 * run from entering once more. Ready reads it later and checks the addresses as well.
 */
#include "tests/support/simprinter/testnetwork.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

extern char** environ;

namespace testnet
{

namespace
{

// Set by the outer run for the inner one: "inside" once the interfaces are
// up, "failed: ..." with the reason otherwise.
constexpr const char* kEnvironment = "HV_TEST_NETWORK";

// Runs in the new namespace before the program itself; one ip process
// sets up every interface.
constexpr const char* kSetupScript =
    "i=2; { echo 'link set lo up'; echo 'link add v0 type veth peer name v1';"
    " echo 'addr add 10.77.0.1/24 broadcast 10.77.0.255 dev v0';"
    " echo 'link set v0 up'; echo 'link set v1 up';"
    " while [ $i -le 33 ]; do echo \"addr add 10.77.0.$i/32 dev v1\"; i=$((i+1)); done; }"
    " | ip -batch - >/dev/null 2>&1"
    " && HV_TEST_NETWORK=inside"
    " || HV_TEST_NETWORK='failed: the test interfaces could not be set up (is iproute2 "
    "installed?)';"
    " export HV_TEST_NETWORK; exec \"$@\"";

// A static initializer gets no argc or argv, so the arguments come from /proc, where each one ends
// in a zero byte: "prog\0-x\0" gives {"prog", "-x"}, and an empty argument is kept. An unreadable
// file gives an empty list, on which EnterTestNetwork returns without setting the variable.
std::vector<std::string> CommandLine()
{
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    size_t nStart = 0;
    for (size_t i = 0; i < all.size(); ++i)
    {
        if (all[i] == '\0')
        {
            args.push_back(all.substr(nStart, i - nStart));
            nStart = i + 1;
        }
    }
    return args;
}

// Matches prefixes, so "--gtest_list_tests=1" counts too.
bool OnlyLists(const std::vector<std::string>& args)
{
    for (const std::string& arg : args)
        if (arg.rfind("--gtest_list_tests", 0) == 0 || arg.rfind("--benchmark_list_tests", 0) == 0)
            return true;
    return false;
}

// Whether this process may make a user and network namespace.
bool CanUnshare()
{
    // The trial runs in a child because a successful execvp does not return: if unshare were
    // refused only then, the whole test program would end instead of going on with a reason.
    const char* argv[] = {"unshare", "-rn", "true", nullptr};
    pid_t nChild = 0;
    if (posix_spawnp(&nChild, "unshare", nullptr, nullptr, const_cast<char* const*>(argv),
                     environ) != 0)
        return false;
    int nStatus = 0;
    while (waitpid(nChild, &nStatus, 0) < 0)
        if (errno != EINTR)
            return false;
    return WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0;
}

void EnterTestNetwork()
{
    // A failure text ends the entry here just as "inside" does; otherwise the inner run would exec
    // itself again without end.
    if (std::getenv(kEnvironment) != nullptr)
        return;
    const std::vector<std::string> args = CommandLine();
    if (args.empty() || OnlyLists(args))
        return;
    if (!CanUnshare())
    {
        setenv(kEnvironment, "failed: unshare -rn is not allowed here (user namespaces)", 1);
        return;
    }
    char szExe[4096] = {};
    // readlink writes no terminator, so one byte of the zeroed buffer is held back for it.
    const ssize_t nExe = readlink("/proc/self/exe", szExe, sizeof szExe - 1);
    if (nExe <= 0)
    {
        setenv(kEnvironment, "failed: the program's path is unknown", 1);
        return;
    }
    // After -c and the script, "hv-testnet" becomes the shell's $0, so "$@" starts at szExe. The
    // loop below therefore skips args[0]: {"t", "--x"} ends as exec szExe --x.
    std::vector<const char*> argv = {"unshare", "-rn",        "--",         "/bin/sh",
                                     "-c",      kSetupScript, "hv-testnet", szExe};
    for (size_t i = 1; i < args.size(); ++i)
        argv.push_back(args[i].c_str());
    argv.push_back(nullptr);
    setenv(kEnvironment, "failed: the namespace was not entered", 1);
    execvp("unshare", const_cast<char* const*>(argv.data()));
    // Reached only when execvp failed; the program then continues into main outside the namespace.
    const std::string strWhy = std::string("failed: unshare: ") + std::strerror(errno);
    setenv(kEnvironment, strWhy.c_str(), 1);
}

// Before main, while the process is still alone.
const bool g_bEntered = (EnterTestNetwork(), true);

bool HasAddress(uint32_t nAddress)
{
    ifaddrs* pList = nullptr;
    if (getifaddrs(&pList) != 0)
        return false;
    bool bFound = false;
    for (ifaddrs* p = pList; p != nullptr && !bFound; p = p->ifa_next)
    {
        // Interfaces without an address are listed with a null ifa_addr.
        if (p->ifa_addr == nullptr || p->ifa_addr->sa_family != AF_INET)
            continue;
        const auto* pIn = reinterpret_cast<const sockaddr_in*>(p->ifa_addr);
        bFound = ntohl(pIn->sin_addr.s_addr) == nAddress;
    }
    freeifaddrs(pList);
    return bFound;
}

}  // namespace

uint32_t PrinterAddress(int nIndex)
{
    return kPcAddress + 1 + static_cast<uint32_t>(nIndex);
}

bool Ready(std::string* pWhy)
{
    (void)g_bEntered;
    const char* szState = std::getenv(kEnvironment);
    std::string strWhy;
    if (szState == nullptr)
        strWhy = "the test network was not entered";
    else if (std::strcmp(szState, "inside") != 0)
        strWhy = szState;
    else if (!HasAddress(kPcAddress) || !HasAddress(PrinterAddress(kMaxPrinters - 1)))
        strWhy = "the test interfaces are missing";
    // On success this clears *pWhy, since strWhy is still empty.
    if (pWhy != nullptr)
        *pWhy = strWhy;
    return strWhy.empty();
}

}  // namespace testnet
