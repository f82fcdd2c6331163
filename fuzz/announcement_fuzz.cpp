// Datagrams from the network as the discovery server takes them: each is
// cut to the receive buffer and handed over as an interface socket would,
// from a sender address of its own. Every printer kept must have a record
// whose fields read within it, a name of at most 32 units, the server's
// reply address in bytes 16 to 23, and a connect request of 85 bytes.
//
// Input: datagrams in turn, each a 16-bit little-endian length, then that
// many bytes (what the input lacks is left out).
//
//   scripts/fuzz.sh fuzz_announcement 600

#include <cstdint>
#include <cstdlib>
#include <string>

#include "comm/commtrace.h"
#include "comm/connectserver.h"
#include "comm/netframes.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    QuietFuzzRun();

    ConnectServer server;
    constexpr uint32_t kInterface = 0x0A4D0001;  // 10.77.0.1
    size_t nPos = 0;
    uint32_t nSender = 0x0A4D0002;
    while (nPos + 2 <= nSize)
    {
        size_t nLen = pData[nPos] | (pData[nPos + 1] << 8);
        nPos += 2;
        if (nLen > nSize - nPos)
            nLen = nSize - nPos;
        // What UdpReceive reads of a datagram: at most UDP_BUFSIZE bytes.
        server.TakeDatagram(pData + nPos, nLen < UDP_BUFSIZE ? nLen : UDP_BUFSIZE, nSender++,
                            kInterface);
        nPos += nLen;
    }

    std::lock_guard<std::mutex> guard(DiscoveryLock());
    const std::map<int32_t, AnnouncementEntry>& printers = server.PrintersLocked();
    if (printers.size() > ConnectServer::kMaxAnnouncements)
        std::abort();
    for (const auto& printer : printers)
    {
        const PrinterAnnouncement& record = printer.second.Record;
        if (record.SerialNumber() != printer.first)
            std::abort();
        if (record.Name().size() > PrinterAnnouncement::kNameUnits)
            std::abort();
        if (record.ReplyAddress() != kInterface || record.ReplyPort() != server.TcpPort() ||
            record.Bytes[16] != 0 || record.Bytes[17] != 2)
            std::abort();
        std::string request = BuildConnectRequest(record, "secret");
        if (request.size() != kFrameHeaderBytes + kConnectPayloadBytes)
            std::abort();
        WipeBytes(request);
    }
    return 0;
}
