// Feeds arbitrary bytes to the studio's side of the companion link: the
// input is cut into reads at points it chooses itself (each read starts with
// a length byte), the reads go through one connection's frame assembler,
// and every frame through the reply handling: parsing, storing the printer
// list or record, the prompts and UI commands. After each input every
// listed serial number is chosen with SetCurPrinter, which must then hold
// that printer's record.

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "app/CUIBinder.h"
#include "app/CmdProcessor.h"
#include "foundation/TLanguage.h"
#include "foundation/frameassembler.h"
#include "fuzz_input.h"

namespace
{
struct LinkRig
{
    LinkRig()
    {
        QuietFuzzRun();
        static int argc = 1;
        static char szName[] = "fuzz_companion";
        static char* argv[] = {szName, nullptr};
        pApp = std::make_unique<QCoreApplication>(argc, argv);
        pLanguage = std::make_unique<TLanguage>(dir.path() + "/shipped", dir.path() + "/work");
        pProcessor = CUIBinder::Instance()->GetCmdProcessor();
    }
    QTemporaryDir dir;
    std::unique_ptr<QCoreApplication> pApp;
    std::unique_ptr<TLanguage> pLanguage;
    CmdProcessor* pProcessor = nullptr;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    static LinkRig s_Rig;
    CmdProcessor& processor = *s_Rig.pProcessor;
    processor.m_PrinterList.clear();
    processor.m_CurPrinterInfo.clear();

    FrameAssembler frames(FrameEncoding::Utf8);
    size_t nAt = 0;
    while (nAt < nSize)
    {
        // A read of 1 to 256 bytes, as the length byte says.
        const size_t nRead = std::min<size_t>(size_t(pData[nAt]) + 1, nSize - nAt - 1);
        ++nAt;
        const QByteArray chunk(reinterpret_cast<const char*>(pData + nAt), int(nRead));
        nAt += nRead;
        for (const FramedText& message : frames.Feed(chunk))
        {
            if (message.bFramed)
                processor.HandleCompanionReply(message.strText);
        }
    }

    const QVariantList printers = processor.GetPrinterList();
    for (const QVariant& printer : printers)
    {
        const QString strSN = printer.toMap().value(QStringLiteral("sn")).toString();
        const bool bListed = printer.type() == QVariant::Map && !strSN.isEmpty();
        if (processor.SetCurPrinter(strSN) != bListed)
            std::abort();
        if (bListed &&
            processor.GetCurPrinterInfo().value(QStringLiteral("sn")).toString() != strSN)
            std::abort();
    }
    // The queued signals of the prompts and UI commands go nowhere; drop
    // them so they do not pile up.
    QCoreApplication::removePostedEvents(nullptr);
    return 0;
}
