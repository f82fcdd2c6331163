/*
 * Reads each web setting from the store under its own key, with the matching constant from
 * Defaults as fallback, and writes nothing back.
 */
#include "Tools/websettings.h"

#include <QSettings>

WebServiceSettings WebServiceSettings::Defaults()
{
    // The probe host and public address page stay empty here, so neither is asked by default.
    WebServiceSettings settings;
    settings.strBaseUrl = QStringLiteral("https://service.halvard.invalid");
    settings.strSignConstant = QStringLiteral("ZenoSign");
    settings.strSiteUrl = QStringLiteral("https://www.halvard.invalid");
    settings.strTutorialUrl = QStringLiteral("https://www.halvard.invalid/help/gcode-tutorial.pdf");
    settings.strCrashMailbox = QStringLiteral("crash-reports@halvard.invalid");
    return settings;
}

WebServiceSettings WebServiceSettings::Load()
{
    const WebServiceSettings defaults = Defaults();
    // Opens the application's own store, so the organization and application names must be set
    // before Load runs.
    QSettings store;
    store.beginGroup(QStringLiteral("WebService"));
    // The fallback serves a missing key only; a key stored with empty text stays empty.
    const auto read = [&store](const char* szKey, const QString& strDefault)
    { return store.value(QLatin1String(szKey), strDefault).toString(); };
    WebServiceSettings settings;
    settings.strBaseUrl = read("BaseUrl", defaults.strBaseUrl);
    settings.strSignConstant = read("SignConstant", defaults.strSignConstant);
    settings.strSiteUrl = read("SiteUrl", defaults.strSiteUrl);
    settings.strTutorialUrl = read("TutorialUrl", defaults.strTutorialUrl);
    settings.strProbeHost = read("ProbeHost", defaults.strProbeHost);
    settings.strPublicIpUrl = read("PublicIpUrl", defaults.strPublicIpUrl);
    settings.strCrashMailbox = read("CrashMailbox", defaults.strCrashMailbox);
    return settings;
}
