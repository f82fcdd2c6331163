// The widget dialog's command framing: the same bytes must give the same
// commands however the socket cut them. The fuzzer's bytes are cut into
// pieces of its choosing and fed to one framer, and fed whole to another;
// the commands (and whether the client was refused) must agree, and every
// command is a line without line ends or zero bytes, at most 8 KiB long.
//
// Input: byte 0 gives the number of cut lengths n (0 to 31), the next n
// bytes the lengths of the first pieces (1 to 256 bytes each; the rest of
// the data is the last piece), the rest is the data.
//
//   scripts/fuzz.sh fuzz_dialog_commands 600

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "companion/commandlines.h"

namespace
{
std::vector<QString> FeedAll(CommandLines& lines, const QByteArray& bytes)
{
    std::vector<QString> out = lines.Feed(bytes);
    for (QString& strCmd : lines.Finish())
        out.push_back(std::move(strCmd));
    return out;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    if (nSize == 0)
        return 0;
    const size_t nCuts = pData[0] % 32;
    if (nSize < 1 + nCuts)
        return 0;
    const QByteArray data(reinterpret_cast<const char*>(pData + 1 + nCuts),
                          static_cast<int>(nSize - 1 - nCuts));

    CommandLines whole;
    const std::vector<QString> expected = FeedAll(whole, data);

    CommandLines pieces;
    std::vector<QString> got;
    int nAt = 0;
    for (size_t i = 0; i < nCuts && nAt < data.size(); ++i)
    {
        const int nLen = std::min(1 + static_cast<int>(pData[1 + i]), data.size() - nAt);
        for (QString& strCmd : pieces.Feed(data.mid(nAt, nLen)))
            got.push_back(std::move(strCmd));
        nAt += nLen;
    }
    for (QString& strCmd : FeedAll(pieces, data.mid(nAt)))
        got.push_back(std::move(strCmd));

    if (got != expected || pieces.Overflowed() != whole.Overflowed())
        std::abort();
    for (const QString& strCmd : expected)
    {
        if (strCmd.isEmpty() || strCmd.contains(QLatin1Char('\n')) ||
            strCmd.contains(QLatin1Char('\r')) || strCmd.contains(QChar(0)) ||
            strCmd.toUtf8().size() > 3 * CommandLines::kMaxPendingBytes)
            std::abort();
    }
    return 0;
}
