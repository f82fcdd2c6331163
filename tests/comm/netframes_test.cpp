// The network formats without a network: search and connect datagrams, the
// announcement record, the command frames and where an answer ends.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "comm/netanswer.h"
#include "comm/netframes.h"
#include "comm/networkdevice.h"
#include "tests/comm/comm_fixtures.h"
#include "tests/support/assert_recorder.h"

namespace
{

// Takes the length explicitly, so zero bytes inside the data are kept and take part in the
// comparison.
std::string Text(const uint8_t* p, size_t n)
{
    return std::string(reinterpret_cast<const char*>(p), n);
}

TEST(CommNetFrames, SearchDatagram)
{
    // Port 50000 is 0xC350 and appears twice, once before the address and once at the very end.
    // Port and address are written high byte first.
    const std::string datagram = BuildSearchDatagram(0xC0A8010A, 50000);  // 192.168.1.10
    EXPECT_EQ(datagram, Bytes({0xF0, 0xF0, 0x00, 0x01, 0x10, 0x12, 0x00, 0x00, 0x00, 0x00, 0x02,
                               0xC3, 0x50, 0xC0, 0xA8, 0x01, 0x0A}) +
                            std::string(8, '\0') + Bytes({0xC3, 0x50}));
}

// Builds records from datagrams that are too short, then checks the name and the reply address at
// their fixed offsets.
TEST(CommNetFrames, AnnouncementRecord)
{
    // A short datagram: what it lacks reads as zero.
    std::string datagram = Bytes({0xF0, 0xF0, 0x00, 0x01, 0x40, 0x80, 0x00, 0x00, 0x00});
    // The nine header bytes are not part of the record. Three 4-byte numbers and one byte follow,
    // 13 bytes in all, so the loop below expects zeros from index 13 on.
    datagram += I32(4711) + I32(0x11111111) + I32(10105) + Bytes({0x01});
    PrinterAnnouncement record = PrinterAnnouncement::FromDatagram(
        reinterpret_cast<const uint8_t*>(datagram.data()), datagram.size());
    EXPECT_EQ(record.SerialNumber(), 4711);
    EXPECT_EQ(record.PrinterType(), 10105);
    EXPECT_EQ(record.AccessControl(), 1);
    for (size_t i = 13; i < PrinterAnnouncement::kBytes; ++i)
        EXPECT_EQ(record.Bytes[i], 0) << i;
    EXPECT_EQ(record.Name(), u"");

    // The header alone, and a datagram shorter than it.
    EXPECT_EQ(
        PrinterAnnouncement::FromDatagram(reinterpret_cast<const uint8_t*>(datagram.data()), 9)
            .Bytes,
        PrinterAnnouncement{}.Bytes);
    EXPECT_EQ(
        PrinterAnnouncement::FromDatagram(reinterpret_cast<const uint8_t*>(datagram.data()), 4)
            .Bytes,
        PrinterAnnouncement{}.Bytes);

    // A name without its zero unit stops after 32 units.
    for (size_t i = 0; i < 32; ++i)
    {
        // The name starts at byte 64 with two bytes per unit, low byte first. Unit 0 is 0x61 with
        // high byte 0x01, which makes U+0161; a reader that swapped the bytes or dropped the high
        // one would fail.
        record.Bytes[64 + 2 * i] = 'a' + i % 26;
        record.Bytes[64 + 2 * i + 1] = i == 0 ? 0x01 : 0x00;  // U+0161 first
    }
    const std::u16string strName = record.Name();
    ASSERT_EQ(strName.size(), 32u);
    EXPECT_EQ(strName[0], u'\u0161');
    // The last unit is i = 31, and 31 % 26 = 5 gives 'f'.
    EXPECT_EQ(strName[31], u'f');

    // Writes bytes 16 to 23 of the record: 00 02, then the port and the address, both high byte
    // first. The accessors must give back the same values.
    record.SetReplyAddress(0x1234, 0x0A4D0001);
    EXPECT_EQ(Text(record.Bytes.data() + 16, 8),
              Bytes({0x00, 0x02, 0x12, 0x34, 0x0A, 0x4D, 0x00, 0x01}));
    EXPECT_EQ(record.ReplyPort(), 0x1234);
    EXPECT_EQ(record.ReplyAddress(), 0x0A4D0001u);
}

TEST(CommNetFrames, ConnectRequest)
{
    PrinterAnnouncement record;
    record.SetReplyAddress(40000, 0x0A4D0001);
    // Marks the eight bytes behind the reply address, to show that the request carries them along
    // as they are.
    for (size_t i = 24; i < 32; ++i)
        record.Bytes[i] = static_cast<uint8_t>('0' + i);
    const std::string header = Bytes({0xF0, 0xF0, 0x00, 0x02, 0x10, 0x4C, 0x00, 0x00, 0x00});
    // The 16 bytes from offset 16 go into the request unchanged: eight of reply address, eight of
    // marks.
    const std::string strImage = Text(record.Bytes.data() + 16, 16);
    struct Case
    {
        std::string strPassword;
        std::string strField;
    };
    // The password field is always eight bytes wide: longer passwords are cut, shorter ones filled
    // with zeros.
    const Case cases[] = {
        {"0123456789", "01234567"},  // 10 characters: the first 8
        {"", std::string(8, '\0')},
        {"abc", std::string("abc") + std::string(5, '\0')},
    };
    for (const Case& c : cases)
    {
        const std::string datagram = BuildConnectRequest(record, c.strPassword);
        // 9 header bytes, 16 from the record, 50 zeros, 8 of password and 2 zeros make 85.
        ASSERT_EQ(datagram.size(), 85u);
        EXPECT_EQ(datagram,
                  header + strImage + std::string(50, '\0') + c.strField + std::string(2, '\0'));
    }
}

// One answer fed to the collector piece by piece, with the state expected after the last piece.
struct CollectCase
{
    const char* szName;
    // 0 for no mark; otherwise the number of data bytes the answer is known to have at least,
    // within which a 0x06 does not count as the end.
    int nMark;
    std::vector<std::string> pieces;
    AnswerCollector::State state;
    size_t nLength;  // when complete: the answer with its closing byte
    // Bytes that came behind the closing byte in the same piece.
    size_t nSurplus;
};

// 1508 data bytes and the closing byte, 1509 in all, with a second 0x06 at index nAt.
std::string Info1508WithAckAt(size_t nAt)
{
    std::string answer(1508, '\x11');
    answer[nAt] = '\x06';
    return answer + '\x06';
}

TEST(CommNetFrames, WhereAnAnswerEnds)
{
    // Index 1458 is the last byte of a 1459-byte piece, the spot where a data byte can be mistaken
    // for the end.
    const std::string info = Info1508WithAckAt(1458);
    // The limit is 4096 data bytes plus the closing byte. So 4097 bytes ending in 0x06 are
    // complete, 4097 without it are too long, and so are 3000 + 2001. What counts is where the
    // answer ends, not the size of the piece: nine bytes followed by 5000 others are still
    // complete.
    const CollectCase cases[] = {
        {"pieces of 2 and 2", 0, {"ab", "c\x06"}, AnswerCollector::State::Complete, 4, 0},
        {"no closing byte yet", 0, {"ab", "cd"}, AnswerCollector::State::More, 0, 0},
        // Without a mark a piece that ends in 0x06 ends the answer.
        {"unmarked, a piece ends on a data 0x06",
         0,
         {info.substr(0, 1459), info.substr(1459)},
         AnswerCollector::State::Complete,
         1459,
         0},
        {"marked 1508, the same pieces",
         1508,
         {info.substr(0, 1459), info.substr(1459)},
         AnswerCollector::State::Complete,
         1509,
         0},
        {"marked 4, data bytes 0x06",
         4,
         {"\x06\x06\x06\x06", "\x06"},
         AnswerCollector::State::Complete,
         5,
         0},
        {"marked 4 with surplus", 4, {"abcd\x06XYZ\x06"}, AnswerCollector::State::Complete, 5, 4},
        {"marked 4, still short", 4, {"ab\x06"}, AnswerCollector::State::More, 0, 0},
        {"marked 1, a longer answer ends at the first closing byte past it",
         1,
         {"a", "bc\x06", "d\x06"},
         AnswerCollector::State::Complete,
         4,
         0},
        {"4096 bytes and the closing byte",
         0,
         {std::string(4096, 'x') + '\x06'},
         AnswerCollector::State::Complete,
         4097,
         0},
        {"4097 bytes without an end",
         0,
         {std::string(4097, 'x')},
         AnswerCollector::State::TooLong,
         0,
         0},
        {"a piece past 4 KiB that ends in 0x06",
         0,
         {std::string(3000, 'x'), std::string(2000, 'y') + '\x06'},
         AnswerCollector::State::TooLong,
         0,
         0},
        {"marked, 1 MiB without 0x06",
         60,
         {std::string(1 << 20, '\0')},
         AnswerCollector::State::TooLong,
         0,
         0},
        {"marked, the end within 4 KiB of a longer piece",
         8,
         {std::string(8, 'a') + '\x06' + std::string(5000, 'b')},
         AnswerCollector::State::Complete,
         9,
         5000},
    };
    // One collector serves all the cases, so Start must wipe what the case before left, including
    // a TooLong state.
    AnswerCollector collector;
    for (const CollectCase& c : cases)
    {
        SCOPED_TRACE(c.szName);
        collector.Start(c.nMark);
        AnswerCollector::State state = AnswerCollector::State::More;
        // Pieces that come after the end change nothing. With mark 1 the second piece completes
        // "abc" and its closing byte, and the third leaves the length at 4 and the surplus at 0.
        for (const std::string& piece : c.pieces)
            state = collector.Add(reinterpret_cast<const uint8_t*>(piece.data()), piece.size());
        EXPECT_EQ(state, c.state);
        // Length, surplus and answer are checked for a complete answer only; with a length of 0
        // the index below would wrap around.
        if (c.state != AnswerCollector::State::Complete)
            continue;
        EXPECT_EQ(collector.Length(), c.nLength);
        EXPECT_EQ(collector.Surplus(), c.nSurplus);
        EXPECT_EQ(collector.Answer()[collector.Length() - 1], 0x06);
    }
}

// BuildFrame returns the length of the whole frame, or -1 if it does not fit. It works without a
// connection, so the limits can be checked here exactly.
TEST(CommNetFrames, CommandFrames)
{
    NetworkDevice dev;
    struct Case
    {
        std::string cmd;
        int nFrame;
    };
    // Short commands are padded to 64 bytes, then 9 bytes of framing are added; 16375 + 9 just
    // fills 16384. A '/' command gets 4 more for its sequence number: 1 + 16370 + 4 + 9 = 16384,
    // and one byte more is refused.
    const Case cases[] = {
        {Bytes({'R', 0x00}), 73},
        {std::string(64, 'V'), 73},
        {std::string(100, 'V'), 109},
        {std::string(16375, 'V'), 16384},
        {std::string(16376, 'V'), -1},  // would pass the send buffer
        {std::string(1, '/') + std::string(16370, '\0'), 16384},
        {std::string(1, '/') + std::string(16371, '\0'), -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dev.BuildFrame(reinterpret_cast<const uint8_t*>(c.cmd.data()),
                                 static_cast<int>(c.cmd.size())),
                  c.nFrame)
            << c.cmd.size();

    // Without a connection nothing is written, and the device does not
    // count as connected.
    EXPECT_FALSE(dev.IsConnected());
    const uint8_t cmd[2] = {'v', 16};
    // Read, Write and ConnectWithSN all fail with the same code at this level when there is no
    // connection.
    EXPECT_EQ(dev.Write(cmd, 2, 100), kCommFailed);
    uint8_t answer[4];
    EXPECT_EQ(dev.Read(answer, 4, 100), kCommFailed);
    EXPECT_EQ(dev.ConnectWithSN("1"), kCommFailed);
}

}  // namespace
