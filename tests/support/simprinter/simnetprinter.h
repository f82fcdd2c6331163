#pragma once

// SimNetPrinter: a SimPrinter reached over the test network
// (testnetwork.h) the way a network printer is, on a thread of its own.
//
// - It takes searches on a UDP socket bound to 10.77.0.255:31246 (a socket
//   bound to its unicast address gets no broadcasts) and answers each with
//   an announcement, from its own address 10.77.0.(2 + index) port 31246,
//   to the address and port the search carries.
// - A connect request (0x1002) to its own address makes it open a TCP
//   connection back to the address and port the request names, from its
//   own address: for every request, for the first one only, or never.
// - On that connection it reads 0x200E and 0x2010 frames, hands each
//   command to the SimPrinter as received (a command frame's zero padding
//   included, a batch without its sequence number) and sends each answer
//   payload followed by 0x06. The SimPrinter's own faults apply (drop,
//   hold, truncate, replace, corrupt, close the link).
// - Faults of the link, by command bytes and occurrence: answers split at
//   chosen bytes with pauses between the pieces, delayed, not sent
//   (silence), the connection closed or reset instead of answering, bytes
//   appended to an answer, a flood of bytes without 0x06, a frame lost
//   before it reaches the printer. Tests may also
//   send datagrams and raw bytes, close or reset the connection and connect
//   back unasked.
//
// What it received (searches, connect requests, frames) is kept for tests;
// a frame that breaks the frame layout is kept in Malformed().

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/simprinter/simprinter.h"

enum class SimNetAction
{
    Split,    // the answer bytes (0x06 included) in pieces ending at Cuts, nPauseMs apart
    Delay,    // the answer after nPauseMs
    Silence,  // no answer
    Close,    // no answer; the connection is closed
    Reset,    // no answer; the connection is reset (RST)
    Surplus,  // Bytes follow the answer in the same piece
    Flood,    // nFloodBytes bytes without 0x06 instead of the answer
    Swallow,  // the frame never reaches the printer: no effect, no answer
};

struct SimNetFault
{
    std::string strCommand;  // first bytes of the commands it applies to
    int nFirst = 1;          // first matching command it hits (counting from 1)
    int nCount = 1;          // how many from there on; 0: all
    SimNetAction Action = SimNetAction::Silence;
    std::vector<size_t> Cuts;
    int nPauseMs = 20;
    std::string Bytes;
    size_t nFloodBytes = 0;
    int nSeen = 0;

    static SimNetFault Split(std::string strCommand, std::vector<size_t> cuts, int nPauseMs = 20,
                             int nFirst = 1, int nCount = 1);
    static SimNetFault Delay(std::string strCommand, int nPauseMs, int nFirst = 1, int nCount = 1);
    static SimNetFault Silence(std::string strCommand, int nFirst = 1, int nCount = 1);
    static SimNetFault Close(std::string strCommand, int nFirst = 1);
    static SimNetFault Reset(std::string strCommand, int nFirst = 1);
    static SimNetFault Surplus(std::string strCommand, std::string bytes, int nFirst = 1);
    static SimNetFault Flood(std::string strCommand, size_t nBytes, int nFirst = 1);
    static SimNetFault Swallow(std::string strCommand, int nFirst = 1, int nCount = 1);
};

struct SimNetFrame
{
    uint16_t nType = 0;
    size_t nLength = 0;   // the whole frame
    std::string Payload;  // as received
};

class SimNetPrinter
{
public:
    enum class ConnectBack
    {
        Each,  // a connection for every connect request
        Once,  // for the first request only (counted from SetConnectBack)
        Never,
    };

    // Printer nIndex of the test network. Ok() tells whether its sockets bound.
    SimNetPrinter(SimPrinter& printer, int nIndex);
    ~SimNetPrinter();
    SimNetPrinter(const SimNetPrinter&) = delete;
    SimNetPrinter& operator=(const SimNetPrinter&) = delete;

    bool Ok() const { return m_bOk; }
    uint32_t Address() const { return m_nAddress; }
    SimPrinter& Printer() { return m_Printer; }

    // The announcement's name (UTF-16, at most 32 units on the wire) and
    // access flag; the serial number and type code are the printer's.
    void SetName(std::u16string strName);
    void SetAccessControl(uint8_t nFlag);
    void SetAnnounce(bool bAnnounce);
    void SetConnectBack(ConnectBack mode);
    void AddFault(SimNetFault fault);
    void ClearFaults();
    // False: frames are answered but not kept for Frames() (for the
    // benchmarks, which send hundreds of megabytes).
    void SetKeepFrames(bool bKeep);

    std::vector<std::string> Searches();
    std::vector<std::string> ConnectRequests();
    std::vector<SimNetFrame> Frames();
    std::vector<std::string> Malformed();
    int ConnectionsMade();
    // Connections still open on the printer's side.
    int OpenConnections();
    // Connections the PC closed (the printer read their end).
    int ClosedByPeer();
    // The address and port of the last search's interface socket.
    std::pair<uint32_t, uint16_t> LastSearchFrom();
    // The address and port the last connect request named.
    std::pair<uint32_t, uint16_t> LastConnectTarget();

    // On the printer's thread, now.
    void SendDatagram(const std::string& bytes, uint32_t nAddress, uint16_t nPort);
    // Bytes on the newest connection.
    void SendRaw(const std::string& bytes);
    void CloseConnections();
    void ResetConnections();
    // One more connection back, asked for or not.
    void ConnectTo(uint32_t nAddress, uint16_t nPort);

    // Polls pred every 2 ms until it holds or nMs passed.
    static bool WaitUntil(const std::function<bool()>& pred, int nMs);

private:
    struct Connection
    {
        int fd = -1;
        std::string in;
    };

    void Run();
    void Post(std::function<void()> task);
    void RunTasks();
    void OnSearch();
    void OnUnicast();
    void OnTcp(Connection& conn);
    void HandleFrame(Connection& conn, uint16_t nType, const std::string& payload);
    // The first active fault for the command (counting it), if any.
    bool TakeFault(const std::string& strCmd, SimNetFault& fault);
    void Answer(Connection& conn, const std::string& strCmd, std::string bytes);
    void SendAll(int fd, const char* pData, size_t nLen);
    void Drop(Connection& conn, bool bReset);
    void Connect(uint32_t nAddress, uint16_t nPort);
    void DeliverHeld();

    SimPrinter& m_Printer;
    uint32_t m_nAddress = 0;
    bool m_bOk = false;
    int m_nBroadcastFd = -1;
    int m_nUnicastFd = -1;
    int m_nWakeFd = -1;
    std::vector<Connection> m_Connections;  // printer thread only
    struct Held
    {
        int fd;
        std::string bytes;
        bool bClose;
    };
    std::deque<Held> m_Held;  // printer thread only

    std::mutex m_mutex;  // guards what follows
    std::vector<std::function<void()>> m_Tasks;
    std::u16string m_strName = u"Sim printer";
    uint8_t m_nAccess = 0;
    bool m_bAnnounce = true;
    ConnectBack m_ConnectBack = ConnectBack::Each;
    int m_nRequestsSinceMode = 0;
    std::vector<SimNetFault> m_Faults;
    std::vector<std::string> m_Searches;
    std::vector<std::string> m_Requests;
    std::vector<SimNetFrame> m_Frames;
    bool m_bKeepFrames = true;
    std::vector<std::string> m_Malformed;
    int m_nConnectionsMade = 0;
    int m_nOpen = 0;
    int m_nClosedByPeer = 0;
    std::pair<uint32_t, uint16_t> m_LastSearch{0, 0};
    std::pair<uint32_t, uint16_t> m_LastTarget{0, 0};

    std::atomic<bool> m_bStop{false};
    std::thread m_Thread;
};
