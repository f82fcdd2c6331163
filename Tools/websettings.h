#pragma once

// The web client's settings, kept in the settings store under the group
// "WebService". Each has a default, so a store without the group works; the
// service's host lies under the reserved ".invalid" domain until a real one
// is configured, so nothing is ever sent to a host that could belong to
// anyone.

#include <QString>

struct WebServiceSettings
{
    // Scheme and host (and port) of the service; must be https.
    QString strBaseUrl;
    // The eight letters that the service and the studio add to the salt of a
    // registration.
    QString strSignConstant;
    // The maker's web site (the default banner's link) and the G-code
    // tutorial document (the help page's own entry).
    QString strSiteUrl;
    QString strTutorialUrl;
    // The host whose port 80 tells whether the computer is online, and the
    // page that shows the computer's public address. Empty: not asked.
    QString strProbeHost;
    QString strPublicIpUrl;
    // The mailbox that crash reports are filed under.
    QString strCrashMailbox;

    static WebServiceSettings Defaults();
    // The values in the settings store, defaults where a key is missing.
    static WebServiceSettings Load();
};
