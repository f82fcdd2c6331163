// Tesk with a window file that does not exist, for the start-up test of a
// window that does not load.

#include <QUrl>

#include "companion/teskmain.h"

int main(int argc, char** argv)
{
    return RunTesk(argc, argv, QUrl(QStringLiteral("qrc:///src/missing.qml")));
}
