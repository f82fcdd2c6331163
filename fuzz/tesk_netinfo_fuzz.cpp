// The printer's network texts as the settings page reads them: the access
// point list and the network information (JSON objects with "|" lists),
// the mark of the access point in use, the access point record and the
// printer name field. Every list entry must have its keys; the marked
// entry, when there is one, stands first.
//
// Input: byte 0 is the length of the name of the access point in use,
// taken from the end; the rest is the text for both parsers.
//
//   scripts/fuzz.sh fuzz_tesk_netinfo 600

#include <QCoreApplication>
#include <QVariantMap>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "companion/netinfo.h"

namespace
{
void Check(bool b)
{
    if (!b)
        std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The parsers print their debug lines through Qt; they are expected.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    if (nSize == 0)
        return 0;
    const size_t nName = std::min<size_t>(pData[0], nSize - 1);
    const std::string strText(reinterpret_cast<const char*>(pData + 1), nSize - 1);
    const QString strCurrent =
        QString::fromUtf8(strText.data() + strText.size() - nName, static_cast<int>(nName));

    QVariantList aps = ParseAccessPointList(strText);
    for (const QVariant& ap : aps)
    {
        const QVariantMap entry = ap.toMap();
        Check(entry.contains("txt") && entry.contains("name") && entry.contains("state"));
        Check(entry.value("txt").toString().endsWith(entry.value("name").toString()));
    }
    const int nCount = aps.size();
    const int nIndex = MarkCurrentAccessPoint(aps, strCurrent);
    Check(aps.size() == nCount);
    Check(nIndex == -1 || (nIndex == 0 && aps.front().toMap().value("name") == strCurrent));

    const QVariantList info = ParseNetworkInfo(strText);
    Check(info.isEmpty() || info.size() == 7);

    uint8_t record[64] = {};
    std::memcpy(record, strText.data(), std::min<size_t>(sizeof record, strText.size()));
    QString strSsid, strLan;
    SplitSsidRecord(record, strSsid, strLan);
    Check(strSsid.size() <= 32 && strLan.size() <= 32);

    char16_t field[16];
    PrinterNameField(QString::fromUtf8(strText.data(), static_cast<int>(strText.size())), field);
    Check(field[15] == u'\0');
    return 0;
}
