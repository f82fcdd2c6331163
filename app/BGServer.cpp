/*
 * Turns the words of an input stream into signals. Instance creates the shared server,
 * StartConsole gives a detached thread its own reference, and Stop drops the global one and raises
 * a flag. The reading loop sees that flag only after its next word arrives.
 */
#include "app/BGServer.h"

#include <chrono>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

namespace
{
std::mutex s_serverMutex;
std::shared_ptr<BGServer> s_pServer;
}  // namespace

BGServer::~BGServer() = default;

std::shared_ptr<BGServer> BGServer::Instance()
{
    std::lock_guard<std::mutex> lock(s_serverMutex);
    if (!s_pServer)
    {
        // The last owner may be the reader thread; the object then goes on
        // its own thread's event loop, never under a running slot.
        s_pServer =
            std::shared_ptr<BGServer>(new BGServer(), [](BGServer* p) { p->deleteLater(); });
    }
    return s_pServer;
}

void BGServer::Stop()
{
    std::shared_ptr<BGServer> server;
    {
        std::lock_guard<std::mutex> lock(s_serverMutex);
        server.swap(s_pServer);
    }
    if (server)
        server->m_nStopRequest.store(1);
}

void BGServer::StartConsole()
{
    StartConsole(std::cin);
}

void BGServer::StartConsole(std::istream& input)
{
    std::shared_ptr<BGServer> self;
    {
        std::lock_guard<std::mutex> lock(s_serverMutex);
        // A stopped server is no longer the current one, so it gets no reader.
        self = s_pServer.get() == this ? s_pServer : nullptr;
    }
    if (!self)
        return;
    // Set before the thread starts; set later, it could overwrite the reader's final 0.
    m_nReading.store(1);
    std::thread(&BGServer::ConsoleThread, std::move(self), &input).detach();
}

void BGServer::ConsoleThread(std::shared_ptr<BGServer> server, std::istream* pInput)
{
    std::string word;
    // Splits at white space, so "slice preview" gives two signals; end of input ends the loop.
    while (*pInput >> word)
    {
        if (server->m_nStopRequest.load() != 0)
            break;
        emit server->signal_BGCmd(QString::fromUtf8(word.data(), static_cast<int>(word.size())));
        std::this_thread::sleep_for(std::chrono::milliseconds(kWordPauseMs));
    }
    server->m_nReading.store(0);
}
