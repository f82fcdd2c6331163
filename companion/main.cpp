/*
 * Starts RunTesk with the QML page from the program's resources.
 */
#include <QUrl>

#include "companion/teskmain.h"

int main(int argc, char** argv)
{
    return RunTesk(argc, argv, QUrl(QStringLiteral("qrc:///src/main.qml")));
}
