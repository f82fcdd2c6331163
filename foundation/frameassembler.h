#pragma once

// Cuts the byte stream of one local-socket connection into messages.
//
// A sender writes one frame per message: prefix ("TR"), the payload's length
// in UTF-16 code units in decimal, one blank, the payload (MakeFramedMessage).
// The socket delivers those bytes in reads of any size: a frame may be split
// over several reads, also inside a multi-byte character, and one read may
// hold several frames. The assembler keeps what has arrived and yields a
// frame only when its header and its whole payload are there, keeping the
// rest for the next one. The wire is the one the senders already write.
//
// What does not look like a frame is passed on whole as an unframed message,
// as the receivers always took it: a read that starts at a frame boundary and
// whose first word holds no prefix (a plain command word sent to the same
// server), or text left after a frame whose first word holds none.
//
// Like ParseFramedMessage, a header of prefix and "-1" takes the whole rest of
// what has arrived, and a length that does not parse gives an empty payload.
// Unlike it, exactly one blank separates header and payload: the length says
// where the payload ends, so blanks at its start are part of it.

#include <QByteArray>
#include <QString>
#include <memory>
#include <vector>

class QTextDecoder;

// How the sender encoded the frame text: Orvel writes the local 8-bit code
// page, Tesk writes UTF-8.
enum class FrameEncoding
{
    Utf8,
    Local8Bit,
};

struct FramedText
{
    bool bFramed = false;  // false: an unframed message, passed on whole
    QString strText;       // the payload, or the whole unframed text
};

class FrameAssembler
{
public:
    // A longer announced payload is refused and everything buffered dropped:
    // no message on this socket comes near it, and it bounds the buffer.
    static constexpr int kMaxFrameLength = 1 << 20;
    // A first word that grows longer than this without a blank is no header
    // (the prefix and ten digits are far shorter); it is refused likewise.
    static constexpr int kMaxHeaderLength = 64;

    explicit FrameAssembler(FrameEncoding eEncoding,
                            const QString& strPrefix = QStringLiteral("TR"));
    ~FrameAssembler();
    FrameAssembler(const FrameAssembler&) = delete;
    FrameAssembler& operator=(const FrameAssembler&) = delete;

    // Takes the bytes of one read and returns the messages they complete, in
    // the order they were sent. As on the wire so far, a read ends at its
    // first zero byte.
    std::vector<FramedText> Feed(const QByteArray& chunk);

    // Frames refused (length above kMaxFrameLength or a header that never
    // ends) since construction.
    int RefusedCount() const { return m_nRefused; }

private:
    // One step over the pending text from nHead on, which it moves past
    // what it used; false when it needs more bytes.
    bool Step(int& nHead, std::vector<FramedText>& vOut);
    // Drops everything pending.
    void Refuse(int& nHead);

    FrameEncoding m_eEncoding;
    QString m_strPrefix;
    std::unique_ptr<QTextDecoder> m_pDecoder;
    QString m_strPending;  // decoded text not yet passed on
    // Once a header is read: where its payload starts, from the header's
    // first character; -1 before.
    int m_nPayloadStart = -1;
    int m_nLength = 0;  // announced length of that payload
    int m_nRefused = 0;
};
