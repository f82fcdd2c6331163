// The program fake_tesk: the double of Tesk for tests that run the studio
// as a process.
//
// Started without "--serve" it is a stub Tesk: it appends its arguments
// (after argument 0) as one JSON array line to the file named by the
// environment variable HV_FAKE_TESK_ARGS and ends.
//
// With "--serve" it listens as Tesk would, at the runtime folder +
// "/TeskLocalServer" (or at "--path P"), and answers with the script given
// by its options:
//   --printers JSON     the array answered to "serv_getprinter"
//   --curinfo JSON      the object answered to "serv_getcurprinterinfo"
//   --print-code CODE   the text answered to "serv_print" (default 0)
//   --print-delay MS    how long it waits before that answer
//   --never-answer      records only
//   --record FILE       appends every payload received as a JSON string line
// It writes "listening" on standard output once it listens; it ends when
// killed.

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QStandardPaths>
#include <cstdio>

#include "tests/support/faketesk/faketesk_server.h"

namespace
{
bool AppendLine(const QString& strFile, const QByteArray& line)
{
    QFile file(strFile);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    return file.write(line + '\n') == line.size() + 1;
}

QByteArray JsonString(const QString& str)
{
    // A one-element array carries the string's escaping; its brackets go.
    const QByteArray array = QJsonDocument(QJsonArray{str}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}
}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (!args.contains(QStringLiteral("--serve")))
    {
        const QString strFile = qEnvironmentVariable("HV_FAKE_TESK_ARGS");
        if (strFile.isEmpty())
            return 2;
        QJsonArray list;
        for (int i = 1; i < args.size(); ++i)
            list.append(args[i]);
        return AppendLine(strFile, QJsonDocument(list).toJson(QJsonDocument::Compact)) ? 0 : 1;
    }

    QString strPath;
    QString strRecord;
    FakeTeskServer server;
    server.SetScript(
        [&](FakeTeskServer::Script& s)
        {
            for (int i = 1; i < args.size(); ++i)
            {
                const QString& opt = args[i];
                const QString value = args.value(i + 1);
                if (opt == QLatin1String("--never-answer"))
                    s.bNeverAnswer = true;
                else if (opt == QLatin1String("--printers"))
                    s.strPrinters = value, ++i;
                else if (opt == QLatin1String("--curinfo"))
                    s.strCurInfo = value, ++i;
                else if (opt == QLatin1String("--print-code"))
                    s.strPrintCode = value, ++i;
                else if (opt == QLatin1String("--print-delay"))
                    s.nPrintDelayMs = value.toInt(), ++i;
                else if (opt == QLatin1String("--record"))
                    strRecord = value, ++i;
                else if (opt == QLatin1String("--path"))
                    strPath = value, ++i;
            }
        });
    if (strPath.isEmpty())
    {
        const QString strDir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        if (strDir.isEmpty())
            return 3;
        strPath = strDir + QStringLiteral("/TeskLocalServer");
    }
    server.onPayload = [strRecord](const QString& strPayload)
    {
        if (!strRecord.isEmpty())
            AppendLine(strRecord, JsonString(strPayload));
    };
    if (!server.Listen(strPath))
        return 4;
    std::fputs("listening\n", stdout);
    std::fflush(stdout);
    return QCoreApplication::exec();
}
