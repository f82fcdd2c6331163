#pragma once

// Tesk's start: the application, the single instance and the window around
// the one agent. The program's main runs it with its own window file.

class QUrl;

// 0 after a hand-off to a running copy, -1 when the window file gives no
// root object, otherwise the event loop's exit code.
int RunTesk(int& argc, char** argv, const QUrl& mainQml);
