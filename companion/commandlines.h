#pragma once

// CommandLines: the line framing of the widget dialog's command server, one
// per client. Bytes arrive in whatever pieces the socket delivers; a command
// ends at LF, CR, a zero byte (the rest of that line is dropped) or when the
// client hangs up, so the same bytes give the same commands however they were
// cut. Empty lines give no command. A client whose pending command grows
// beyond kMaxPendingBytes without a line end is refused: the pending bytes
// are dropped, nothing more is taken from it, and its owner closes it.

#include <QByteArray>
#include <QString>
#include <vector>

class CommandLines
{
public:
    static constexpr int kMaxPendingBytes = 8192;

    // The commands completed by these bytes, decoded as UTF-8, in order.
    std::vector<QString> Feed(const QByteArray& bytes);
    // The client hung up: the pending command, if any.
    std::vector<QString> Finish();
    // The client sent too long a command; it gets nothing more.
    bool Overflowed() const { return m_bOverflow; }

private:
    void EndCommand(std::vector<QString>& out);

    QByteArray m_Pending;
    bool m_bSkipLine = false;  // after a zero byte, up to the next line end
    bool m_bOverflow = false;
};
