#pragma once

// The network protocol's frames. Every discovery datagram and every TCP
// command frame starts with the same 9-byte header, little-endian:
//
//   offset  size  content
//        0     2  F0 F0
//        2     1  00
//        3     2  frame type
//        5     2  payload length
//        7     2  00 00
//
// The payload follows at offset 9. A search (0x1001) goes to UDP port 31246
// of every IPv4 broadcast address; printers answer with an announcement
// (0x4001) to the address and port the search carries; a connect request
// (0x1002) tells one printer where to open its TCP connection back to the
// PC; commands then travel as 0x200E frames (at least 64 payload bytes) and
// motion batches as 0x2010 frames (the command and a running sequence
// number). Answers come back without a header, each ended by 0x06.
//
// A SocketAddressImage is an IPv4 socket address in the layout of BSD-style
// stacks: 0 (length), 2 (IPv4), the port big-endian, the address big-endian,
// eight bytes that the PC leaves zero.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

constexpr uint16_t kPrinterUdpPort = 31246;
constexpr size_t kFrameHeaderBytes = 9;

// Frame types.
constexpr uint16_t kFrameSearch = 0x1001;
constexpr uint16_t kFrameConnect = 0x1002;
constexpr uint16_t kFrameAnnouncement = 0x4001;
constexpr uint16_t kFrameEcho = 0x4002;
constexpr uint16_t kFrameCommand = 0x200E;
constexpr uint16_t kFrameMotion = 0x2010;

constexpr size_t kSocketAddressImageBytes = 16;
constexpr size_t kSearchPayloadBytes = 18;
constexpr size_t kConnectPayloadBytes = 76;
// A command frame's payload is zero padded to this length.
constexpr size_t kCommandPayloadMin = 64;
// The most bytes of a datagram that are read; longer ones are cut.
constexpr size_t UDP_BUFSIZE = 512;
// Offsets in the connect request payload.
constexpr size_t kConnectPasswordOffset = 66;
constexpr size_t kConnectPasswordBytes = 8;

void WriteFrameHeader(uint8_t* pFrame, uint16_t nType, uint16_t nPayloadLen);
// F0 F0 00 at the start (a shorter datagram has none).
bool HasFrameMagic(const uint8_t* pData, size_t nLen);
// The type field; 0 for data too short to hold one.
uint16_t FrameType(const uint8_t* pData, size_t nLen);

// Writes the 16-byte image of an IPv4 address and port (both host order).
void WriteSocketAddressImage(uint8_t* pImage, uint32_t nAddress, uint16_t nPort);

// The 27-byte search datagram of one interface socket: its IPv4 address
// and port, then the port again.
std::string BuildSearchDatagram(uint32_t nLocalAddress, uint16_t nLocalPort);

// The 128-byte record of an announcement, as received except for bytes 16
// to 23, which the PC rewrites with its own reply address.
//
//   offset  size  content
//        0     4  serial number, int32
//        8     4  printer type code, int32
//       12     1  access control flag: non-zero when the printer asks for a password
//       16    16  SocketAddressImage of the PC's TCP server (bytes 16 to 23 rewritten)
//       64    64  printer name, UTF-16LE, ended by a zero code unit (32 units at most)
struct PrinterAnnouncement
{
    static constexpr size_t kBytes = 128;
    static constexpr size_t kNameOffset = 64;
    static constexpr size_t kNameUnits = 32;
    static constexpr size_t kReplyOffset = 16;

    std::array<uint8_t, kBytes> Bytes{};

    // Bytes 9 to 136 of an announcement datagram; what it lacks reads as zero.
    static PrinterAnnouncement FromDatagram(const uint8_t* pData, size_t nLen);

    int32_t SerialNumber() const;
    int32_t PrinterType() const;
    uint8_t AccessControl() const;
    // The name up to its zero code unit, at most 32 units.
    std::u16string Name() const;

    // Bytes 16 to 23: 0, 2, the TCP port and the interface address, big-endian.
    void SetReplyAddress(uint16_t nTcpPort, uint32_t nInterfaceAddress);
    uint16_t ReplyPort() const;
    uint32_t ReplyAddress() const;
};

// An announcement and the IPv4 address (host order) of the printer that
// sent it: what the user picks and what a connect is made with.
struct AnnouncementEntry
{
    PrinterAnnouncement Record;
    uint32_t nAddress = 0;
};

// The 85-byte connect request: bytes 16 to 31 of the record, zeros, and
// the password's first 8 bytes zero padded at payload byte 66. The caller
// wipes the result when it has been sent: it holds the password.
std::string BuildConnectRequest(const PrinterAnnouncement& record, const std::string& strPassword);

// Overwrites a byte string that held a secret before it is released.
void WipeBytes(std::string& strBytes);

// Dotted text of a host-order IPv4 address, for trace lines.
std::string Ipv4Text(uint32_t nAddress);
