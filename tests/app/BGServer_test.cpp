// The console reader on a pipe of the test's own: words, one command each,
// the end of input, and a stop while the reader waits.

#include <gtest/gtest.h>

#include <unistd.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <chrono>
#include <ext/stdio_filebuf.h>
#include <istream>
#include <string>
#include <thread>

#include "app/BGServer.h"

namespace
{
// A pipe read through a std::istream.
class PipeInput
{
public:
    PipeInput()
    {
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        m_nWrite = fds[1];
        m_pBuf = std::make_unique<__gnu_cxx::stdio_filebuf<char>>(fds[0], std::ios::in);
        m_pStream = std::make_unique<std::istream>(m_pBuf.get());
    }
    ~PipeInput() { CloseWrite(); }

    void Write(const std::string& strText)
    {
        EXPECT_EQ(write(m_nWrite, strText.data(), strText.size()),
                  static_cast<ssize_t>(strText.size()));
    }
    void CloseWrite()
    {
        if (m_nWrite >= 0)
            close(m_nWrite);
        m_nWrite = -1;
    }
    std::istream& Stream() { return *m_pStream; }

private:
    int m_nWrite = -1;
    std::unique_ptr<__gnu_cxx::stdio_filebuf<char>> m_pBuf;
    std::unique_ptr<std::istream> m_pStream;
};

struct Received
{
    QString word;
    qint64 nAtMs;
};

class ConsoleServer : public testing::Test
{
protected:
    void SetUp() override
    {
        BGServer::Stop();
        m_server = BGServer::Instance();
        m_clock.start();
        QObject::connect(m_server.get(), &BGServer::signal_BGCmd, &m_receiver,
                         [this](QString word) {
                             m_words.push_back({word, m_clock.elapsed()});
                         });
    }
    void TearDown() override
    {
        m_input.CloseWrite();
        WaitUntil([this] { return !m_server->IsReading(); });
        BGServer::Stop();
    }

    // Runs the event loop until the condition holds, 5 s at most.
    template <class F>
    bool WaitUntil(F condition)
    {
        QElapsedTimer timer;
        timer.start();
        while (!condition() && timer.elapsed() < 5000)
        {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(5);
        }
        return condition();
    }

    PipeInput m_input;
    std::shared_ptr<BGServer> m_server;
    QObject m_receiver;
    QElapsedTimer m_clock;
    std::vector<Received> m_words;
};
}  // namespace

TEST_F(ConsoleServer, AWordThenTheEndRunsOnce)
{
    m_server->StartConsole(m_input.Stream());
    m_input.Write("slice\n");
    m_input.CloseWrite();
    ASSERT_TRUE(WaitUntil([this] { return !m_server->IsReading(); }));
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(m_words.size(), 1u);
    EXPECT_EQ(m_words[0].word, "slice");
}

TEST_F(ConsoleServer, ALineOfWordsGivesOneCommandPerWordApart)
{
    m_server->StartConsole(m_input.Stream());
    m_input.Write("open entity\n");
    ASSERT_TRUE(WaitUntil([this] { return m_words.size() >= 2; }));
    EXPECT_EQ(m_words[0].word, "open");
    EXPECT_EQ(m_words[1].word, "entity");
    EXPECT_GE(m_words[1].nAtMs - m_words[0].nAtMs, BGServer::kWordPauseMs - 10);
}

TEST_F(ConsoleServer, AStopWhileWaitingDropsTheNextWord)
{
    m_server->StartConsole(m_input.Stream());
    m_input.Write("repaint ");
    ASSERT_TRUE(WaitUntil([this] { return m_words.size() == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(2 * BGServer::kWordPauseMs));
    // The reader waits in its read; the stop returns at once and the
    // server lives on for it.
    QElapsedTimer timer;
    timer.start();
    BGServer::Stop();
    EXPECT_LT(timer.elapsed(), 1000);
    EXPECT_TRUE(m_server->IsReading());
    m_input.Write("slice\n");
    ASSERT_TRUE(WaitUntil([this] { return !m_server->IsReading(); }));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(m_words.size(), 1u) << "the word after the stop is not emitted";
}

TEST_F(ConsoleServer, NoInputEmitsNothing)
{
    m_input.CloseWrite();
    m_server->StartConsole(m_input.Stream());
    ASSERT_TRUE(WaitUntil([this] { return !m_server->IsReading(); }));
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(m_words.empty());
}
