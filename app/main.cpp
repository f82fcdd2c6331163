/*
 * Starts the program by giving RunOrvel the resource URL of the QML page; its result becomes the
 * exit code.
 */
#include "app/OrvelStart.h"

#include <QString>

int main(int argc, char** argv)
{
    return RunOrvel(argc, argv, QStringLiteral("qrc:///src/main.qml"));
}
