#pragma once

// Where the automatic sign-in keeps the user's password: the user's own
// credential store, never a file of ours. The web client talks to it through
// this seam, so that tests can put a fake in its place.

#include <QString>

class ICredentialStore
{
public:
    virtual ~ICredentialStore() = default;

    // Keeps the secret under the key, replacing an older one; false when
    // nothing could be kept.
    virtual bool Write(const QString& strKey, const QString& strSecret) = 0;
    // The secret kept under the key; empty when there is none or the store
    // cannot be reached.
    virtual QString Read(const QString& strKey) = 0;
    // Forgets the key; false when the store could not be reached.
    virtual bool Remove(const QString& strKey) = 0;
};

// The per-user credential store of the desktop (the Secret Service here),
// through qtkeychain with its clear-text fallback off: without a running
// store nothing is kept. Each operation waits in a local event loop for at
// most nTimeoutMs, so a store that never answers cannot hang the studio.
class KeychainCredentialStore : public ICredentialStore
{
public:
    static constexpr int kDefaultTimeoutMs = 10000;

    explicit KeychainCredentialStore(const QString& strService = QStringLiteral("Orvel"),
                                     int nTimeoutMs = kDefaultTimeoutMs);

    bool Write(const QString& strKey, const QString& strSecret) override;
    QString Read(const QString& strKey) override;
    bool Remove(const QString& strKey) override;

private:
    QString m_strService;
    int m_nTimeoutMs;
};
