#pragma once

// What the document benchmarks share: a recording-free host, the resident
// memory of the process, and a fresh folder that is the settings facade's
// home for the run.

#include <memory>
#include <string>

#include "document/DocumentHost.h"

class TLanguage;

class BenchHost : public IDocumentHost
{
public:
    CDataRender* CurRender() override { return pRender; }
    void PushPrompt(QString, int) override {}
    void Cmd(QString) override {}
    void UICmd(QString) override {}
    void Wait(int nMaxTime, bool, bool, QString, QString) override
    {
        if (nMaxTime < 0)
            bWaitClosed = true;
    }
    CDataRender* pRender = nullptr;
    bool bWaitClosed = false;
};

// The resident memory of the process now, in MB.
double ResidentMB();

// A fresh folder under the temporary folder, made the home of the settings
// facade (which keeps its folders there) with the translation table it
// needs; removed with its content at the end.
class BenchHome
{
public:
    explicit BenchHome(const std::string& strTag);
    ~BenchHome();
    BenchHome(const BenchHome&) = delete;
    BenchHome& operator=(const BenchHome&) = delete;
    const std::string& Dir() const { return m_strDir; }
    std::string Path(const std::string& strName) const { return m_strDir + "/" + strName; }

private:
    std::string m_strDir;
    std::unique_ptr<TLanguage> m_pLang;
};
