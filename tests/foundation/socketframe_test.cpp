#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <memory>

#include "foundation/cfutility.h"
#include "foundation/frameassembler.h"

namespace
{
const QString kPrefix = QStringLiteral("TR");
// U+1F600, one character outside the basic plane: two UTF-16 code units,
// four UTF-8 bytes.
const QString kFace = QString::fromUtf8("\xF0\x9F\x98\x80");
}  // namespace

TEST(SplitCommand, WordAndUnchangedRest)
{
    struct Case
    {
        const char* szLine;
        const char* szWord;
        const char* szRest;
    };
    const Case cases[] = {
        {"", "", ""},
        {"   ", "", ""},
        {"open   ", "open", ""},
        {"  open entity  /a b.stl  ", "open", "entity  /a b.stl  "},
        {"a\tb c", "a\tb", "c"},  // only the blank separates
    };
    for (const Case& c : cases)
    {
        const QStringList parts = SplitCommand(QString::fromUtf8(c.szLine));
        ASSERT_EQ(parts.size(), 2) << c.szLine;
        EXPECT_EQ(parts[0], QString::fromUtf8(c.szWord)) << c.szLine;
        EXPECT_EQ(parts[1], QString::fromUtf8(c.szRest)) << c.szLine;
    }
}

TEST(FramedMessage, MakeCountsUtf16CodeUnits)
{
    EXPECT_EQ(MakeFramedMessage(kPrefix, QStringLiteral("serv_popup")), "TR10 serv_popup");
    EXPECT_EQ(MakeFramedMessage(kPrefix, QString()), "TR0 ");
    EXPECT_EQ(MakeFramedMessage(kPrefix, kFace), "TR2 " + kFace);
    EXPECT_EQ(MakeFramedMessage(kPrefix, " a b "), "TR5  a b ");
}

TEST(FramedMessage, ParseCases)
{
    struct Case
    {
        QString strFrame;
        bool bAccepted;
        QString strResult;  // the text afterwards
    };
    const Case cases[] = {
        {"TR0 ", true, ""},
        {"TR5 abc", true, "abc"},     // shorter than announced
        {"TR3 abcdef", true, "abc"},  // longer: cut, the excess lost
        {"TR-1 abc def ", true, "abc def "},
        {"XTR3 abc", true, ""},         // prefix inside the word; "X3" is no length
        {"TR5abc", true, ""},           // no blank: no rest
        {"tr3 abc", false, "tr3 abc"},  // case-sensitive
        {"serv_popup", false, "serv_popup"},
        {"", false, ""},
        {"  TR5   a b  ", true, "a b  "},  // blanks after the length skipped, inner kept
        {"TR3 a" + kFace + "b", true, "a" + kFace},
        {"TR1 " + kFace, true, kFace.left(1)},  // a length cuts code units
        {"TRTR2 abc", true, "ab"},              // every occurrence of the prefix goes
        {"TR99999999999 abc", true, ""},        // out of range: no integer
    };
    for (const Case& c : cases)
    {
        QString strText = c.strFrame;
        EXPECT_EQ(ParseFramedMessage(kPrefix, strText), c.bAccepted) << qPrintable(c.strFrame);
        EXPECT_EQ(strText, c.strResult) << qPrintable(c.strFrame);
    }
}

TEST(FramedMessage, RoundTrip)
{
    for (const QString& strPayload :
         {QString(), QStringLiteral("serv_print /tmp/a b.tsk;;/tmp/c.tsk"), kFace + "x" + kFace,
          QString::fromUtf8("serv_setcurdev \xC3\xA9t\xC3\xA9 updata")})
    {
        QString strText = MakeFramedMessage(kPrefix, strPayload);
        ASSERT_TRUE(ParseFramedMessage(kPrefix, strText));
        EXPECT_EQ(strText, strPayload);
    }
}

namespace
{
QByteArray Frame(const QString& strPayload)
{
    return MakeFramedMessage(kPrefix, strPayload).toUtf8();
}

// The framed payloads and unframed texts of a feed, "U:" marking the latter.
QStringList Texts(const std::vector<FramedText>& vMessages)
{
    QStringList texts;
    for (const FramedText& message : vMessages)
        texts << (message.bFramed ? message.strText : "U:" + message.strText);
    return texts;
}
}  // namespace

TEST(FrameAssembler, SplitsJoinsAndKeepsTheRest)
{
    FrameAssembler assembler(FrameEncoding::Utf8);
    // Two frames and the start of a third in one read.
    const QByteArray third = Frame("serv_print " + kFace + ";;b");
    EXPECT_EQ(Texts(assembler.Feed(Frame("serv_popup") + Frame(" lead blank") + third.left(14))),
              QStringList({"serv_popup", " lead blank"}));
    // The rest of it, cut inside the four bytes of a character, and a fourth.
    const int nCut = third.indexOf('\xF0') + 2;
    EXPECT_TRUE(assembler.Feed(third.mid(14, nCut - 14)).empty());
    EXPECT_EQ(Texts(assembler.Feed(third.mid(nCut) + Frame(""))),
              QStringList({"serv_print " + kFace + ";;b", ""}));
    // A header split inside the prefix, behind a whole frame.
    const QByteArray fifth = Frame("serv_getprinter");
    EXPECT_EQ(Texts(assembler.Feed(Frame("x") + fifth.left(1))), QStringList({"x"}));
    EXPECT_EQ(Texts(assembler.Feed(fifth.mid(1))), QStringList({"serv_getprinter"}));
    // Many frames in one read come out whole and in order.
    QByteArray many;
    QStringList expected;
    for (int i = 0; i < 2000; ++i)
    {
        expected << QString::number(i);
        many += Frame(expected.back());
    }
    EXPECT_EQ(Texts(assembler.Feed(many)), expected);
}

TEST(FrameAssembler, UnframedSpecialLengthsAndRefusals)
{
    FrameAssembler assembler(FrameEncoding::Utf8);
    // A read without the prefix in its first word goes on whole.
    EXPECT_EQ(Texts(assembler.Feed("print /tmp/TR1 a.tsk")),
              QStringList({"U:print /tmp/TR1 a.tsk"}));
    // -1 takes the whole rest; a length that does not parse gives an empty
    // payload and the rest stays for the next frame.
    EXPECT_EQ(Texts(assembler.Feed("TR-1 abc TR2 de")), QStringList({"abc TR2 de"}));
    EXPECT_EQ(Texts(assembler.Feed("TRx " + Frame("ok"))), QStringList({"", "ok"}));
    // Text after a frame whose first word holds no prefix goes on unframed.
    EXPECT_EQ(Texts(assembler.Feed(Frame("a") + "junk more")), QStringList({"a", "U:junk more"}));
    // A read ends at its first zero byte.
    EXPECT_EQ(Texts(assembler.Feed(QByteArray("TR2 ab\0TR1 c", 12))), QStringList({"ab"}));

    // A length above the limit is refused with everything buffered.
    const QByteArray big = "TR" + QByteArray::number(FrameAssembler::kMaxFrameLength + 1) + " ab";
    EXPECT_TRUE(assembler.Feed(big).empty());
    EXPECT_EQ(assembler.RefusedCount(), 1);
    EXPECT_EQ(Texts(assembler.Feed(Frame("next"))), QStringList({"next"}));
    // So is a first word that never ends.
    EXPECT_TRUE(assembler.Feed("TR" + QByteArray(FrameAssembler::kMaxHeaderLength, '7')).empty());
    EXPECT_EQ(assembler.RefusedCount(), 2);
    EXPECT_EQ(Texts(assembler.Feed(Frame("again"))), QStringList({"again"}));
    // The longest allowed frame passes.
    const QString strLongest(FrameAssembler::kMaxFrameLength, QChar(u'z'));
    const std::vector<FramedText> vLongest = assembler.Feed(Frame(strLongest));
    ASSERT_EQ(vLongest.size(), 1u);
    EXPECT_EQ(vLongest[0].strText, strLongest);
}

namespace
{
// A connected pair of local sockets: the client as Orvel or Tesk writes, the
// server's connection as the other side reads.
class LocalSocketPair : public ::testing::Test
{
protected:
    static constexpr int kWaitMs = 5000;

    void SetUp() override
    {
        const QString strName =
            QStringLiteral("hv-frame-test-%1").arg(QCoreApplication::applicationPid());
        QLocalServer::removeServer(strName);
        m_server.setSocketOptions(QLocalServer::UserAccessOption);
        ASSERT_TRUE(m_server.listen(strName)) << qPrintable(m_server.errorString());
        m_client.connectToServer(strName);
        ASSERT_TRUE(m_client.waitForConnected(kWaitMs));
        ASSERT_TRUE(m_server.waitForNewConnection(kWaitMs));
        m_pReceiver.reset(m_server.nextPendingConnection());
        ASSERT_NE(m_pReceiver, nullptr);
    }

    // Sends bytes and feeds what arrives to the assembler, one read at a time,
    // until all of them are in.
    std::vector<FramedText> SendAndReceive(const QByteArray& bytes)
    {
        std::vector<FramedText> vMessages;
        m_client.write(bytes);
        EXPECT_TRUE(m_client.waitForBytesWritten(kWaitMs));
        for (qint64 nReceived = 0; nReceived < bytes.size();)
        {
            if (m_pReceiver->bytesAvailable() == 0 && !m_pReceiver->waitForReadyRead(kWaitMs))
            {
                ADD_FAILURE() << "bytes did not arrive";
                break;
            }
            const QByteArray chunk = m_pReceiver->readAll();
            nReceived += chunk.size();
            for (FramedText& message : m_assembler.Feed(chunk))
                vMessages.push_back(std::move(message));
        }
        return vMessages;
    }

    QLocalServer m_server;
    QLocalSocket m_client;
    std::unique_ptr<QLocalSocket> m_pReceiver;
    FrameAssembler m_assembler{FrameEncoding::Utf8};
};
}  // namespace

TEST_F(LocalSocketPair, TwoFramesInOneWrite)
{
    EXPECT_EQ(Texts(SendAndReceive(Frame("serv_print /a.tsk;;/b.tsk") + Frame("serv_popup"))),
              QStringList({"serv_print /a.tsk;;/b.tsk", "serv_popup"}));
}

TEST_F(LocalSocketPair, OneFrameInThreeWrites)
{
    const QString strPayload = "serv_print /tmp/" + kFace + " model.tsk;;/tmp/b.tsk";
    const QByteArray frame = Frame(strPayload);
    const int nCut = frame.indexOf('\xF0') + 1;  // inside the character
    EXPECT_TRUE(SendAndReceive(frame.left(3)).empty());
    EXPECT_TRUE(SendAndReceive(frame.mid(3, nCut - 3)).empty());
    EXPECT_EQ(Texts(SendAndReceive(frame.mid(nCut))), QStringList({strPayload}));
}
