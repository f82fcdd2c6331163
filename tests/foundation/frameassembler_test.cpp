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
    // A frame that arrives a byte at a time, from its first byte on.
    const QByteArray sixth = Frame("serv_print " + kFace);
    std::vector<FramedText> vBytewise;
    for (const char c : sixth)
    {
        for (FramedText& message : assembler.Feed(QByteArray(1, c)))
            vBytewise.push_back(message);
    }
    EXPECT_EQ(Texts(vBytewise), QStringList({"serv_print " + kFace}));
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
