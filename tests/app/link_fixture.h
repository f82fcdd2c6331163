#pragma once

// What the companion link's tests share with the build commands' tests: a
// cube opened through the command line, the event loop run until something
// holds, and the warnings among recorded prompts.

#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "tests/Tools/settings_fixture.h"

class CDataDoc;
class CmdProcessor;
class TempDir;

// Writes a box of the side and height standing at (x, y) as a binary STL
// into dir and opens it with "open entity"; its id, -1 when it did not load.
int OpenCube(CmdProcessor& processor, CDataDoc& doc, const TempDir& dir, const std::string& strName,
             double x, double y, double dSide = 20.0, double dHeight = 20.0);

// Runs the event loop until pred holds, at most nMs; whether it holds.
bool RunEventsUntil(const std::function<bool()>& pred, int nMs = 5000);

// The texts of the level-3 prompts, in order.
std::vector<QString> WarningsOf(const std::vector<RecordedPrompt>& prompts);
