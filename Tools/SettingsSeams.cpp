#include "Tools/SettingsSeams.h"

#include <iostream>

#include "foundation/assertreport.h"

namespace
{
// The reports name the objects the hub holds once it has them.
constexpr const char* kNoDocument = "m_CurDocIt!=m_Docs.end()";
constexpr const char* kNoRenderer = "m_CurRenderIt!=m_Renders.end()";
constexpr const char* kNoCommandProcessor = "m_CmdProcessor";

// What a layer height reads as where there is no layer.
constexpr double kNoHeight = -2147483648.0;

class ConsolePrompts final : public IPromptSink
{
public:
    void PushPrompt(QString strPrompt, int nLevel) override
    {
        // std::endl also flushes, so the line is out before the caller goes on.
        std::cout << "Prompt(" << nLevel << "): " << strPrompt.toStdString() << std::endl;
    }
    void UICmd(QString strCmd) override
    {
        std::cout << "UI command: " << strCmd.toStdString() << std::endl;
    }
};

class NoDocument final : public IDocumentSeam
{
public:
    double BuildProgress() override
    {
        // Progress runs from 0 to 1, so after the report the caller reads a build that has not
        // advanced.
        HvReportAssertion(kNoDocument, __FILE__, __LINE__);
        return 0.0;
    }
    double GetLayerHeight(int, int) override
    {
        HvReportAssertion(kNoDocument, __FILE__, __LINE__);
        // The same number the interface gives for an entity without layers, so one test in the
        // caller covers both cases. A plain 0.0 could be taken for a real height.
        return kNoHeight;
    }
    CParamTree& GetMatchedPrintSet(int) override
    {
        HvReportAssertion(kNoDocument, __FILE__, __LINE__);
        return EmptyFallback();
    }
    CParamTree& GetSubPrintSet(int, int) override
    {
        HvReportAssertion(kNoDocument, __FILE__, __LINE__);
        return EmptyFallback();
    }

private:
    // A caller may have written into the tree it got last time; it starts
    // empty on every call, so nothing leaks from one caller to the next.
    CParamTree& EmptyFallback()
    {
        m_Fallback = CParamTree();
        return m_Fallback;
    }
    // A member because the interface returns a reference, which must outlive the call. Both print
    // set calls share this one tree, so a reference kept from an earlier call sees its content
    // emptied by the next.
    CParamTree m_Fallback;
};

class NoRenderer final : public IRendererSeam
{
public:
    void SetLayerRange(int, int) override { HvReportAssertion(kNoRenderer, __FILE__, __LINE__); }
    void Repaint() override { HvReportAssertion(kNoRenderer, __FILE__, __LINE__); }
    int EditMode() override
    {
        HvReportAssertion(kNoRenderer, __FILE__, __LINE__);
        return 0;
    }
    bool GetEntitiesBox(int, float fMin[3], float fMax[3], bool, bool) override
    {
        HvReportAssertion(kNoRenderer, __FILE__, __LINE__);
        // A caller that reads the corners anyway reads zeros.
        for (int i = 0; i < 3; ++i)
            fMin[i] = fMax[i] = 0.0f;
        // False tells the caller that there is no box, so the zeros above are not to be taken for
        // a box at the origin.
        return false;
    }
    std::vector<int> GetEntityIDs(int, bool) override
    {
        HvReportAssertion(kNoRenderer, __FILE__, __LINE__);
        return {};
    }
    void LoadPathColorScheme(QString) override
    {
        HvReportAssertion(kNoRenderer, __FILE__, __LINE__);
    }
    void SetEntityTypeColor(int, int, std::vector<ColorRGBA>) override
    {
        HvReportAssertion(kNoRenderer, __FILE__, __LINE__);
    }
};

class NoPrinters final : public IPrinterSource
{
public:
    QVariantList GetPrinterList() override
    {
        HvReportAssertion(kNoCommandProcessor, __FILE__, __LINE__);
        return {};
    }
    QVariantMap GetCurPrinterInfo() override
    {
        HvReportAssertion(kNoCommandProcessor, __FILE__, __LINE__);
        return {};
    }
    bool SetCurPrinter(QString) override
    {
        HvReportAssertion(kNoCommandProcessor, __FILE__, __LINE__);
        // The same answer as for a serial number that is not in the list: the current printer has
        // not changed.
        return false;
    }
};
}  // namespace

SettingsSeams& SettingsSeams::Instance()
{
    // Made on the first call, with its four pointers null, so it can be used from other static
    // initialisers without depending on their order.
    static SettingsSeams s_Seams;
    return s_Seams;
}

IPromptSink& SettingsSeams::Prompts() const
{
    static ConsolePrompts s_Console;
    // The pointer is borrowed: nothing here deletes the installed object, so whoever installs it
    // must keep it alive while it is set. Setting the pointer back to null brings the console
    // back.
    return pPrompts ? *pPrompts : s_Console;
}

IDocumentSeam& SettingsSeams::Document() const
{
    static NoDocument s_None;
    return pDocument ? *pDocument : s_None;
}

IRendererSeam& SettingsSeams::Renderer() const
{
    static NoRenderer s_None;
    return pRenderer ? *pRenderer : s_None;
}

IPrinterSource& SettingsSeams::Printers() const
{
    static NoPrinters s_None;
    return pPrinters ? *pPrinters : s_None;
}

void PushSettingsPrompt(const QString& strPrompt, int nLevel)
{
    SettingsSeams::Instance().Prompts().PushPrompt(strPrompt, nLevel);
}

void PushSettingsUICmd(const QString& strCmd)
{
    SettingsSeams::Instance().Prompts().UICmd(strCmd);
}
