/*
 * Lays out the discovery datagrams and frame headers byte by byte and reads the printers'
 * announcements back. Header fields go out little-endian through ByteWriter, socket addresses
 * big-endian through the two local helpers. The path of a connect runs through
 * PrinterAnnouncement: FromDatagram takes the record in, SetReplyAddress puts the PC's own address
 * into it, and BuildConnectRequest copies that part out, so the address must be set before the
 * request is built.
 */
#include "comm/netframes.h"

#include <algorithm>
#include <cstring>

#include "foundation/binio.h"

namespace
{

constexpr uint8_t kMagic0 = 0xF0;
constexpr uint8_t kMagic1 = 0xF0;
constexpr uint8_t kAddressFamilyIpv4 = 2;

void PutBigEndian16(uint8_t* p, uint16_t n)
{
    p[0] = static_cast<uint8_t>(n >> 8);
    p[1] = static_cast<uint8_t>(n & 0xFF);
}

void PutBigEndian32(uint8_t* p, uint32_t n)
{
    p[0] = static_cast<uint8_t>(n >> 24);
    p[1] = static_cast<uint8_t>((n >> 16) & 0xFF);
    p[2] = static_cast<uint8_t>((n >> 8) & 0xFF);
    p[3] = static_cast<uint8_t>(n & 0xFF);
}

}  // namespace

// pFrame needs room for 9 bytes. Type 0x1001 with a payload of 18 gives F0 F0 00 01 10 12 00 00
// 00.
void WriteFrameHeader(uint8_t* pFrame, uint16_t nType, uint16_t nPayloadLen)
{
    pFrame[0] = kMagic0;
    pFrame[1] = kMagic1;
    pFrame[2] = 0x00;
    ByteWriter::ToLittleEndian(nType, pFrame + 3);
    ByteWriter::ToLittleEndian(nPayloadLen, pFrame + 5);
    pFrame[7] = 0x00;
    pFrame[8] = 0x00;
}

bool HasFrameMagic(const uint8_t* pData, size_t nLen)
{
    return nLen >= 3 && pData[0] == kMagic0 && pData[1] == kMagic1 && pData[2] == 0x00;
}

uint16_t FrameType(const uint8_t* pData, size_t nLen)
{
    // The field ends at byte 4, so five bytes are enough. The magic is not looked at here;
    // HasFrameMagic answers that separately.
    return nLen >= 5 ? ByteReader::FromLittleEndian<uint16_t>(pData + 3) : 0;
}

void WriteSocketAddressImage(uint8_t* pImage, uint32_t nAddress, uint16_t nPort)
{
    std::memset(pImage, 0, kSocketAddressImageBytes);
    pImage[1] = kAddressFamilyIpv4;
    // Port 31246 is 0x7A0E and is stored as 7A 0E.
    PutBigEndian16(pImage + 2, nPort);
    PutBigEndian32(pImage + 4, nAddress);
}

std::string BuildSearchDatagram(uint32_t nLocalAddress, uint16_t nLocalPort)
{
    std::string datagram(kFrameHeaderBytes + kSearchPayloadBytes, '\0');
    uint8_t* p = reinterpret_cast<uint8_t*>(&datagram[0]);
    WriteFrameHeader(p, kFrameSearch, static_cast<uint16_t>(kSearchPayloadBytes));
    WriteSocketAddressImage(p + kFrameHeaderBytes, nLocalAddress, nLocalPort);
    PutBigEndian16(p + kFrameHeaderBytes + kSocketAddressImageBytes, nLocalPort);
    return datagram;
}

PrinterAnnouncement PrinterAnnouncement::FromDatagram(const uint8_t* pData, size_t nLen)
{
    PrinterAnnouncement record;
    // The test also keeps the unsigned subtraction from wrapping on a short datagram. One of 50
    // bytes fills the first 41 bytes of the record and leaves the other 87 zero.
    if (nLen > kFrameHeaderBytes)
        std::memcpy(record.Bytes.data(), pData + kFrameHeaderBytes,
                    std::min(kBytes, nLen - kFrameHeaderBytes));
    return record;
}

int32_t PrinterAnnouncement::SerialNumber() const
{
    return ByteReader::FromLittleEndian<int32_t>(Bytes.data());
}

int32_t PrinterAnnouncement::PrinterType() const
{
    return ByteReader::FromLittleEndian<int32_t>(Bytes.data() + 8);
}

uint8_t PrinterAnnouncement::AccessControl() const
{
    return Bytes[12];
}

std::u16string PrinterAnnouncement::Name() const
{
    std::u16string strName;
    // The bound of 32 units ends at byte 127, so a name without a zero unit still stays inside the
    // record.
    for (size_t i = 0; i < kNameUnits; ++i)
    {
        const char16_t c =
            ByteReader::FromLittleEndian<char16_t>(Bytes.data() + kNameOffset + 2 * i);
        if (c == 0)
            break;
        strName += c;
    }
    return strName;
}

void PrinterAnnouncement::SetReplyAddress(uint16_t nTcpPort, uint32_t nInterfaceAddress)
{
    // Bytes 24 to 31 of the image stay as the printer sent them and travel back in the connect
    // request.
    uint8_t* p = Bytes.data() + kReplyOffset;
    p[0] = 0;
    p[1] = kAddressFamilyIpv4;
    PutBigEndian16(p + 2, nTcpPort);
    PutBigEndian32(p + 4, nInterfaceAddress);
}

uint16_t PrinterAnnouncement::ReplyPort() const
{
    const uint8_t* p = Bytes.data() + kReplyOffset + 2;
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

uint32_t PrinterAnnouncement::ReplyAddress() const
{
    const uint8_t* p = Bytes.data() + kReplyOffset + 4;
    // Widened before the shift: a first byte of 128 or more, such as 192, would not fit a signed
    // int once shifted by 24.
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

std::string BuildConnectRequest(const PrinterAnnouncement& record, const std::string& strPassword)
{
    std::string datagram(kFrameHeaderBytes + kConnectPayloadBytes, '\0');
    uint8_t* p = reinterpret_cast<uint8_t*>(&datagram[0]);
    WriteFrameHeader(p, kFrameConnect, static_cast<uint16_t>(kConnectPayloadBytes));
    std::memcpy(p + kFrameHeaderBytes, record.Bytes.data() + PrinterAnnouncement::kReplyOffset,
                kSocketAddressImageBytes);
    // Fills payload bytes 66 to 73. A shorter password keeps the string's zeros behind it; one of
    // 8 bytes has no terminator.
    std::memcpy(p + kFrameHeaderBytes + kConnectPasswordOffset, strPassword.data(),
                std::min(strPassword.size(), kConnectPasswordBytes));
    return datagram;
}

void WipeBytes(std::string& strBytes)
{
    // Writing through a volatile pointer keeps the compiler from dropping stores to memory that is
    // not read again.
    volatile char* p = strBytes.empty() ? nullptr : &strBytes[0];
    for (size_t i = 0; i < strBytes.size(); ++i)
        p[i] = 0;
    strBytes.clear();
}

std::string Ipv4Text(uint32_t nAddress)
{
    // 0xC0A80105 becomes 192.168.1.5.
    return std::to_string(nAddress >> 24) + "." + std::to_string((nAddress >> 16) & 0xFF) + "." +
           std::to_string((nAddress >> 8) & 0xFF) + "." + std::to_string(nAddress & 0xFF);
}
