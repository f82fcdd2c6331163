#pragma once

// The console command server: a reader thread that takes words from
// standard input and emits each as one command line, so that a console or a
// script can drive the studio with the window's command words. The binder
// starts it once the document has started; "test stop bgt" and the binder's
// end stop it.
//
// The reader holds the server by shared ownership: Stop releases the
// process's reference at once, and the server lives on until the reader,
// which may be blocked in its read, has ended.

#include <QObject>
#include <QString>
#include <atomic>
#include <iosfwd>
#include <memory>

class BGServer : public QObject
{
    Q_OBJECT

public:
    // The server, created on the first call after a stop or at start.
    static std::shared_ptr<BGServer> Instance();
    // Asks the server to stop and releases it; does not wait for the reader.
    static void Stop();

    // Starts the console reader on its own thread, detached. It reads
    // standard input; tests hand it a stream of their own, which must live
    // until the reader has ended.
    void StartConsole();
    void StartConsole(std::istream& input);
    // True while a reader thread of this server runs.
    bool IsReading() const { return m_nReading.load() != 0; }

    ~BGServer() override;

    // Non-zero once a stop was asked.
    std::atomic<int> m_nStopRequest{0};

    // The pause after each word, so a script's words reach the window one
    // by one.
    static constexpr int kWordPauseMs = 100;

signals:
    void signal_BGCmd(QString cmd);

private:
    BGServer() = default;
    static void ConsoleThread(std::shared_ptr<BGServer> server, std::istream* pInput);

    std::atomic<int> m_nReading{0};
};
