// The folder registry of a program that has no companion beside it: exits 0
// when FindCompanionExe finds none and stores an empty path under "Tesk".

#include <QCoreApplication>
#include <cstdio>

#include "companion/cappaths.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    CAppPaths* pPaths = CAppPaths::Instance();
    const bool bFound = pPaths->FindCompanionExe();
    const QString strTesk = pPaths->Dir(QStringLiteral("Tesk"));
    if (bFound || !strTesk.isEmpty())
    {
        std::fprintf(stderr, "found \"%s\"\n", strTesk.toLocal8Bit().constData());
        return 1;
    }
    return 0;
}
