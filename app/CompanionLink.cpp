// The studio's side of the local socket to Tesk: connecting, framing and
// sending requests, assembling and handling replies, the printer list and
// current printer record the settings facade reads, and starting Tesk.
//
// Everything here runs on the processor's thread (the GUI thread). Replies
// are parsed there too, one after another in arrival order, so an older
// list never overwrites a newer one, and each value is stored before its
// word reaches QML. Every byte the peer sends is untrusted: frames are cut
// by one assembler per connection, which bounds what it keeps.

#include "app/CompanionLink.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include "Tools/paramcontrol.h"
#include "app/CUIBinder.h"
#include "app/CmdProcessor.h"
#include "foundation/TLanguage.h"
#include "foundation/cfutility.h"
#include "foundation/frameassembler.h"

namespace
{
const char* const kServerName = "/TeskLocalServer";
const char* const kFramePrefix = "TR";
// A local connect answers at once; this only bounds a server that hangs.
constexpr int kConnectWaitMs = 500;

const char* const kPrintWord = "serv_print";
const char* const kPrintersWord = "serv_getprinter";
const char* const kCurInfoWord = "serv_getcurprinterinfo";

QString Tr(const char* szText)
{
    return TLanguage::GetInstance()->Trans(QString::fromUtf8(szText));
}

void Prompt(const QString& strText, int nLevel)
{
    CUIBinder::Instance()->PushPrompt(strText, nLevel);
}

// The job folder of a "serv_print" request: the folder above the first
// task's own folder.
QString JobFolderOf(const QString& strRequest)
{
    const QString strList = SplitCommand(strRequest).value(1);
    const QString strFirst = strList.left(strList.indexOf(QLatin1String(";;")));
    if (strFirst.isEmpty())
        return QString();
    return QFileInfo(QFileInfo(strFirst).absolutePath()).absolutePath();
}

bool IsPrintRequest(const QString& strRequest)
{
    return SplitCommand(strRequest).value(0) == QLatin1String(kPrintWord);
}

// The JSON document of a reply's rest; a null one when it does not parse.
QJsonDocument ParseJson(const QString& text)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    return error.error == QJsonParseError::NoError ? doc : QJsonDocument();
}

// The socket lives on the processor's thread: a command run directly on
// another thread hands itself over there; true when it did.
bool HandedOver(CmdProcessor* pProcessor, void (CmdProcessor::*pSlot)(QString),
                const QString& strParam)
{
    if (QThread::currentThread() == pProcessor->thread())
        return false;
    QMetaObject::invokeMethod(
        pProcessor, [pProcessor, pSlot, strParam] { (pProcessor->*pSlot)(strParam); },
        Qt::QueuedConnection);
    return true;
}
}  // namespace

QString CompanionServerPath()
{
    const QString strDir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (strDir.isEmpty())
        return QString();
    return strDir + QLatin1String(kServerName);
}

// --- Connecting and sending -----------------------------------------------------------

bool CmdProcessor::ConnectLocal()
{
    if (!m_LocalSocket)
    {
        m_LocalSocket = new QLocalSocket(this);
        connect(m_LocalSocket, &QLocalSocket::readyRead, this, &CmdProcessor::LocalReceive);
        connect(m_LocalSocket, &QLocalSocket::disconnected, this, &CmdProcessor::LocalDisconnect);
    }
    if (m_LocalSocket->state() == QLocalSocket::ConnectedState)
        return true;
    const QString strPath = CompanionServerPath();
    if (strPath.isEmpty())
        return false;
    if (m_LocalSocket->state() != QLocalSocket::UnconnectedState)
        m_LocalSocket->abort();
    // A new connection starts a new stream: nothing of the last one is kept.
    m_pCompanionFrames = std::make_shared<FrameAssembler>(FrameEncoding::Utf8);
    m_nPrintsAwaiting = 0;
    m_LocalSocket->connectToServer(strPath, QIODevice::ReadWrite);
    m_LocalSocket->waitForConnected(kConnectWaitMs);
    return m_LocalSocket->state() == QLocalSocket::ConnectedState;
}

bool CmdProcessor::ReachCompanion(const QString& strPrintFolder)
{
    if (CompanionServerPath().isEmpty())
    {
        QString strText = Tr("Tesk can't be reached: this user has no private runtime folder");
        if (!strPrintFolder.isEmpty())
            strText += QStringLiteral("; ") + Tr("the print tasks are in") + " " + strPrintFolder;
        Prompt(strText, kPromptWarning);
        return false;
    }
    if (ConnectLocal())
        return true;
    if (!strPrintFolder.isEmpty())
        Prompt(Tr("Tesk is not running; the print tasks are in") + " " + strPrintFolder,
               kPromptWarning);
    return false;
}

void CmdProcessor::SendToCompanion(const QString& strMessage)
{
    // The socket lives on this object's thread; a caller elsewhere hands
    // the request over.
    if (QThread::currentThread() != thread())
    {
        QMetaObject::invokeMethod(
            this, [this, strMessage] { SendToCompanion(strMessage); }, Qt::QueuedConnection);
        return;
    }
    m_strLastCompanionMessage = strMessage;
    const bool bPrint = IsPrintRequest(strMessage);
    if (!ReachCompanion(bPrint ? JobFolderOf(strMessage) : QString()))
        return;
    // Nothing waits here for the bytes: flush hands what the socket takes
    // now to the system without blocking (a request is small, so usually
    // all of it), and the event loop writes any rest.
    m_LocalSocket->write(MakeFramedMessage(QLatin1String(kFramePrefix), strMessage).toUtf8());
    m_LocalSocket->flush();
    if (bPrint)
        ++m_nPrintsAwaiting;
}

// --- Receiving ------------------------------------------------------------------------

void CmdProcessor::LocalReceive()
{
    if (!m_LocalSocket || !m_pCompanionFrames)
        return;
    QObject* pSender = sender();
    if (pSender != nullptr && pSender != m_LocalSocket)
        return;
    // A handler may connect anew and so replace the assembler; keep this one.
    const std::shared_ptr<FrameAssembler> pFrames = m_pCompanionFrames;
    for (const FramedText& message : pFrames->Feed(m_LocalSocket->readAll()))
    {
        // Unframed text is no reply of the companion's.
        if (message.bFramed)
            HandleCompanionReply(message.strText);
    }
}

void CmdProcessor::LocalDisconnect()
{
    m_pCompanionFrames.reset();
    if (m_nPrintsAwaiting > 0)
    {
        m_nPrintsAwaiting = 0;
        Prompt(Tr("Tesk closed the connection before answering"), kPromptWarning);
    }
}

void CmdProcessor::HandleCompanionReply(const QString& payload)
{
    if (payload.isEmpty())
        return;
    const QStringList parts = SplitCommand(payload);
    const QString& word = parts.value(0);
    const QString& rest = parts.value(1);
    if (word == QLatin1String(kPrintersWord))
    {
        m_PrinterList = ParsePrinterList(rest);
    }
    else if (word == QLatin1String(kCurInfoWord))
    {
        m_CurPrinterInfo = ParseCurPrinterInfo(rest);
    }
    else if (word == QLatin1String(kPrintWord))
    {
        if (m_nPrintsAwaiting > 0)
            --m_nPrintsAwaiting;
        bool bOk = false;
        const int nCode = rest.trimmed().toInt(&bOk, 10);
        if (!bOk)
            Prompt(Tr("The companion's answer can't be read"), kPromptWarning);
        else if (nCode != 0)
            Prompt(TLanguage::GetInstance()->TransNum(nCode), kPromptWarning);
    }
    else
    {
        // Only the words of the replies reach QML: a peer's other words
        // would be commands QML obeys.
        return;
    }
    CUIBinder::Instance()->UICmd(word);
}

QVariantList CmdProcessor::ParsePrinterList(const QString& text)
{
    const QJsonDocument doc = ParseJson(text);
    return doc.isArray() ? doc.array().toVariantList() : QVariantList();
}

QVariantMap CmdProcessor::ParseCurPrinterInfo(const QString& text)
{
    const QJsonDocument doc = ParseJson(text);
    return doc.isObject() ? doc.object().toVariantMap() : QVariantMap();
}

// --- The printers, for the settings facade -------------------------------------------

QVariantList CmdProcessor::GetPrinterList()
{
    return m_PrinterList;
}

QVariantMap CmdProcessor::GetCurPrinterInfo()
{
    return m_CurPrinterInfo;
}

bool CmdProcessor::SetCurPrinter(QString sn)
{
    if (sn.isEmpty())
        return false;
    for (const QVariant& printer : m_PrinterList)
    {
        // An element that is no object has no serial number.
        if (printer.type() != QVariant::Map)
            continue;
        const QVariantMap record = printer.toMap();
        const auto it = record.constFind(QStringLiteral("sn"));
        if (it != record.constEnd() && it->toString() == sn)
        {
            m_CurPrinterInfo = record;
            return true;
        }
    }
    return false;
}

// --- Commands -------------------------------------------------------------------------

void CmdProcessor::Server_Getprinters(QString param)
{
    if (HandedOver(this, &CmdProcessor::Server_Getprinters, param))
        return;
    if (ReachCompanion(QString()))
    {
        SendToCompanion(QStringLiteral("serv_getprinter  "));
        return;
    }
    // No companion: QML shows at once that no printer is there.
    m_PrinterList.clear();
    CUIBinder::Instance()->UICmd(QLatin1String(kPrintersWord));
}

void CmdProcessor::Server_SetCurDevice(QString param)
{
    SendToCompanion(QStringLiteral("serv_setcurdev ") + param);
}

void CmdProcessor::Print(QString param)
{
    Tesk(param);
}

void CmdProcessor::Tesk(QString param)
{
    if (HandedOver(this, &CmdProcessor::Tesk, param))
        return;
    if (param == QLatin1String("path"))
    {
        FindTesk();
        return;
    }
    ParamControl* pFacade = ParamControl::GetInstance();
    if (param == QLatin1String("reset"))
    {
        pFacade->m_Paths[QStringLiteral("Tesk")] = QString();
        CUIBinder::Instance()->UICmd(QStringLiteral("tesk reset"));
        return;
    }
    if (ConnectLocal())
    {
        SendToCompanion(QStringLiteral("serv_popup  "));
        return;
    }
    const QString strExe = pFacade->GetPath(QStringLiteral("Tesk"));
    if (strExe.isEmpty())
    {
        Prompt(Tr("Select tesk application manually"), kPromptInfo);
        FindTesk();
        return;
    }
    const QFileInfo exe(strExe);
    if (!exe.isFile() || !exe.isExecutable())
    {
        FindTesk();
        return;
    }
    Prompt(QLatin1Char('"') + strExe + QStringLiteral("\" ") + param, kPromptInfo);
    // The parameter is one argument whatever it holds: it never adds others.
    const QStringList args = param.isEmpty() ? QStringList() : QStringList{param};
    if (!QProcess::startDetached(strExe, args))
        Prompt(Tr("Tesk can't be started") + ": " + strExe, kPromptWarning);
}

void CmdProcessor::FindTesk()
{
    emit openWithFilter(QStringLiteral("Tesk (Tesk);;All files (*)"), QStringLiteral("teskapp"));
}
