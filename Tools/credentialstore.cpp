/*
 * Turns the asynchronous jobs of qtkeychain into calls that return their result directly. Write,
 * Read and Remove each create a job for the service name and hand it to RunJob, which starts it,
 * waits in a local event loop and returns a copy of the outcome. The calling thread keeps
 * dispatching events during the wait, so other slots may run before the call returns. A timeout
 * shows as bFinished still false, which the three methods treat as a failure.
 */
#include "Tools/credentialstore.h"

#include <qt5keychain/keychain.h>
#include <QEventLoop>
#include <QTimer>
#include <memory>

namespace
{
// The initial values describe a job that never answered, so a timeout needs no code to fill them
// in.
struct JobOutcome
{
    bool bFinished = false;
    QKeychain::Error error = QKeychain::OtherError;
    QString strText;
};

// Starts the job and waits for it. A job that has not finished by the
// deadline is left running; it deletes itself when it ends, and its late
// answer reaches nothing.
JobOutcome RunJob(QKeychain::Job* pJob, const QString& strKey, int nTimeoutMs)
{
    // The job frees itself after it finishes, so neither RunJob nor its callers may delete it or
    // use the pointer after the wait.
    pJob->setAutoDelete(true);
    pJob->setInsecureFallback(false);
    pJob->setKey(strKey);

    auto pOutcome = std::make_shared<JobOutcome>();
    QEventLoop loop;
    // The loop is the connection's context object: when it is destroyed on return, the connection
    // goes with it. Without that, a job ending after the deadline would call quit on a loop that
    // no longer exists.
    QObject::connect(pJob, &QKeychain::Job::finished, &loop,
                     [pOutcome, &loop](QKeychain::Job* pDone)
                     {
                         pOutcome->bFinished = true;
                         pOutcome->error = pDone->error();
                         // Only a read job carries text back; for the other two kinds the cast
                         // gives null and strText stays empty.
                         if (auto* pRead = qobject_cast<QKeychain::ReadPasswordJob*>(pDone))
                             pOutcome->strText = pRead->textData();
                         loop.quit();
                     });
    QTimer::singleShot(nTimeoutMs, &loop, &QEventLoop::quit);
    pJob->start();
    // A job may finish inside start. Its quit would then come before exec and have no effect, and
    // the caller would wait out the whole timeout, 10000 ms by default, for an answer it already
    // has.
    if (!pOutcome->bFinished)
        loop.exec();
    return *pOutcome;
}
}  // namespace

KeychainCredentialStore::KeychainCredentialStore(const QString& strService, int nTimeoutMs)
    : m_strService(strService), m_nTimeoutMs(nTimeoutMs)
{
}

bool KeychainCredentialStore::Write(const QString& strKey, const QString& strSecret)
{
    auto* pJob = new QKeychain::WritePasswordJob(m_strService);
    pJob->setTextData(strSecret);
    const JobOutcome outcome = RunJob(pJob, strKey, m_nTimeoutMs);
    return outcome.bFinished && outcome.error == QKeychain::NoError;
}

QString KeychainCredentialStore::Read(const QString& strKey)
{
    const JobOutcome outcome =
        RunJob(new QKeychain::ReadPasswordJob(m_strService), strKey, m_nTimeoutMs);
    return outcome.bFinished && outcome.error == QKeychain::NoError ? outcome.strText : QString();
}

bool KeychainCredentialStore::Remove(const QString& strKey)
{
    const JobOutcome outcome =
        RunJob(new QKeychain::DeletePasswordJob(m_strService), strKey, m_nTimeoutMs);
    // A key that was not there counts as removed, so removing the same key twice succeeds both
    // times.
    return outcome.bFinished &&
           (outcome.error == QKeychain::NoError || outcome.error == QKeychain::EntryNotFound);
}
