#pragma once

// Result codes of the printer connection and the link kinds of its
// transports. The values travel to the agent, the studio and the user as
// numbers (the companion's message table holds their texts); other values a
// command returns are the printer's own codes.

constexpr int kCommOk = 0;
constexpr int kCommFailed = -1;              // base transport: no implementation, no link
constexpr int kCommShortWrite = -2;          // the transport wrote fewer bytes than the command
constexpr int kCommReadFailed = -3;          // read error, time-out or an answer too short to use
constexpr int kCommStopped = -7;             // stopped by the user, or a transport read time-out
constexpr int kCorvidExchangeFailed = -500;  // an extended command's exchange failed
constexpr int kCorvidAnswerShort = -501;     // an extended answer too short for its layout
constexpr int kCommLockBusy = -507;          // device lock not obtained within 10 s
constexpr int kCommNotConnected = -508;
constexpr int kCommReserved = -509;  // another thread has reserved the printer
// Task-file transfer.
constexpr int kJobFromTasksFailed = -502;      // the job-from-tasks exchange failed
constexpr int kTransferBlockFailed = -503;     // a block was not acknowledged in five attempts
constexpr int kTransferEndRefused = -504;      // the end frame failed or was refused
constexpr int kTransferCountMismatch = -1600;  // the printer's received count differs
constexpr int kTransferCancelled = -1602;      // stopped by the user
// Printer ROM update.
constexpr int kRomUpdateFailed = -3300;  // a write to the printer failed (or was refused)
constexpr int kRomFileUnreadable = -3301;
constexpr int kRomTypeMismatch = -3303;
constexpr int kRomPortMismatch = -3304;
constexpr int kRomNeedsUsb = -3305;
constexpr int kIdleWaitTimeout = -3101;
constexpr int kOperationTimeout = -3103;     // the printer-side operation still ran at the limit
constexpr int kOperationUnreadable = -3104;  // its operation variable could not be read

// m_nConnectType
constexpr int kLinkNone = 0;
constexpr int kLinkUsb = 1;
constexpr int kLinkNetwork = 2;

// What each transport sets in its constructor: read and write time-out and
// the largest task-file frame (below 4096 and never a multiple of 64, since a
// USB bulk transfer of a multiple of 64 bytes needs a terminating packet the
// printers do not read).
constexpr int kDefaultTimeoutMs = 3000;
constexpr int kUsbTimeoutMs = 1000;
constexpr int kNetworkTimeoutMs = 5000;
constexpr int kDefaultPackageSize = 1023;
constexpr int kUsbPackageSize = 2047;
constexpr int kNetworkPackageSize = 4095;
