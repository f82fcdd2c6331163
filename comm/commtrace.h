#pragma once

// Trace lines of the device layer: plain lines on standard output, each
// beginning with the reporting function's name. Texts that come from a
// printer or a user go in as arguments, never as the format; passwords never
// go in at all.
//
// A program may divert the lines (a fuzz target discards them); the sink is
// process-wide and called from any thread.

using CommTraceSink = void (*)(const char* szLine);

// Installs a sink and returns the previous one; null restores standard output.
CommTraceSink SetCommTraceSink(CommTraceSink sink);

// Formats one line (without its line end) and hands it to the sink.
void CommTrace(const char* szFormat, ...) __attribute__((format(printf, 1, 2)));
