// Command lines as someone may type them: the input's lines go one by one
// through the command processor of a started studio core (binder, processor,
// renderer without a window, document), each input from the same fresh
// state, so that every finding replays on its own. Nothing may crash, hang,
// fill memory or raise a sanitizer report.
//
// Input: text; each line (at most kMaxLines, each cut at kMaxLineLength) is
// one command line. The dictionary fuzz/commands.dict holds the command,
// type and axis words.
//
// A fuzzed "save" or "clearfolder" writes where it is told: run it through
// scripts/fuzz-commands.sh, which keeps the file system read-only but for a
// private HOME and TMPDIR.

#include <QCoreApplication>
#include <QGuiApplication>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Tools/paramcontrol.h"
#include "app/CUIBinder.h"
#include "app/CmdProcessor.h"
#include "foundation/ColorDef.h"
#include "foundation/TLanguage.h"
#include "fuzz_input.h"

namespace
{
constexpr size_t kMaxLines = 48;
constexpr size_t kMaxLineLength = 200;

struct Rig
{
    std::unique_ptr<QGuiApplication> app;
    std::unique_ptr<TLanguage> language;
    std::vector<ColorRGBA> pathColors;
};

Rig& TheRig()
{
    static Rig* s_pRig = []
    {
        static int argc = 1;
        static char name[] = "fuzz_commands";
        static char* argv[] = {name, nullptr};
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("QSG_RENDER_LOOP", "basic", 1);
        auto* pRig = new Rig;
        pRig->app = std::make_unique<QGuiApplication>(argc, argv);
        std::setlocale(LC_NUMERIC, "C");
        QCoreApplication::setOrganizationName(QStringLiteral("Halvard"));
        QCoreApplication::setApplicationName(QStringLiteral("Zeno Studio"));
        // The console server reads standard input: here it reads nothing.
        if (!std::freopen("/dev/null", "r", stdin))
            std::abort();
        IgnoreAssertReports();
        SilenceStandardOutput();
        pRig->language = std::make_unique<TLanguage>();
        ParamControl::GetInstance();
        pRig->pathColors = ColorDef::GetInstance()->PathColors;
        return pRig;
    }();
    return *s_pRig;
}

void Pump()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    Rig& rig = TheRig();
    // The same start for every input: the view switches and path colours of
    // the facade as started, a new binder with its processor, renderer and
    // document.
    ParamControl* pParams = ParamControl::GetInstance();
    pParams->setShow3D(1);
    pParams->setShow2D(0);
    ColorDef::GetInstance()->PathColors = rig.pathColors;
    CUIBinder* pBinder = CUIBinder::Instance();
    pBinder->sync(nullptr);
    Pump();
    CmdProcessor* pProcessor = pBinder->GetCmdProcessor();
    // Without a window root nothing fills the table: the core does it here.
    pProcessor->InitCmdMap();

    const std::string strText(reinterpret_cast<const char*>(pData), nSize);
    size_t nStart = 0;
    for (size_t nLine = 0; nLine < kMaxLines && nStart <= strText.size(); ++nLine)
    {
        size_t nEnd = strText.find('\n', nStart);
        if (nEnd == std::string::npos)
            nEnd = strText.size();
        const std::string strLine = strText.substr(nStart, std::min(nEnd - nStart, kMaxLineLength));
        pProcessor->ProcessCmd(QString::fromUtf8(strLine.data(), static_cast<int>(strLine.size())));
        Pump();
        nStart = nEnd + 1;
    }
    pProcessor->CancelAndJoinBuild();
    Pump();
    CUIBinder::Destroy();
    Pump();
    return 0;
}
