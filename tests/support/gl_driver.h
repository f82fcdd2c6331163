#pragma once

// Mesa unloads its driver when the last GL context goes, and what the
// driver keeps in its globals then reads as leaked at exit. Loaded once more
// and never unloaded, the driver's globals stay reachable. Window tests call
// this before their first window.
void KeepGLDriverLoaded();
