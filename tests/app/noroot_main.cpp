// The studio's start with a main file that yields no root object: what
// main does then is what this program returns.

#include <QString>

#include "app/OrvelStart.h"

int main(int argc, char** argv)
{
    return RunOrvel(argc, argv, QStringLiteral("qrc:///src/no_such_main.qml"));
}
