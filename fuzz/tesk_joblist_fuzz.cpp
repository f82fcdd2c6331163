// Feeds arbitrary bytes to the job list formatting of the companion: the
// first byte picks the list (queue or history), the rest is the printer's
// list text. Every job that comes out must carry the formatted keys as
// texts of bounded length.

#include <QTemporaryDir>
#include <QVariantList>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "companion/TeskAgent.h"
#include "foundation/TLanguage.h"

namespace
{
// Job status names and numbers, hours and minutes, a weight and two
// counts: all short, however large the printer's numbers.
constexpr int kMaxFieldChars = 400;

void CheckJob(const QVariantMap& job)
{
    for (const char* szKey : {"jobstatus", "printtimes", "weight", "copy"})
    {
        const QVariant value = job.value(QString::fromLatin1(szKey));
        if (value.type() != QVariant::String)
            std::abort();
        if (value.toString().size() > kMaxFieldChars)
            std::abort();
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    static QTemporaryDir s_Dir;
    static std::unique_ptr<TLanguage> s_pLanguage =
        std::make_unique<TLanguage>(s_Dir.path() + "/shipped", s_Dir.path() + "/work");
    if (nSize == 0)
        return 0;
    const int nList = pData[0] & 1;
    const std::string strText(reinterpret_cast<const char*>(pData + 1), nSize - 1);
    for (const QVariant& job : TeskAgent::ParseJobList(nList, strText))
        CheckJob(job.toMap());
    return 0;
}
