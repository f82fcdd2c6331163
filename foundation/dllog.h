#pragma once

// A small levelled log library with a C calling interface. One call writes one
// record (level, source line, function, source file and a printf-style
// message) to standard output and to a daily log file, each by its own
// threshold. Severe records beep on the console and can raise the assertion
// report. The settings are process-wide values with defaults; there is no
// initialisation call and nothing to close.
//
// Levels: 1 "debug", 2 "info", 3 "warning", 4 "null", 5 "error",
// 6 "syserror", 7 "fatal"; any other level is printed as "unknown".
//
// The log file is "./" + folder + prefix + date + ".dllog" (the date is year,
// month and day of the local time, "%d-%d-%d" without zero padding), opened
// for appending for every record: with the defaults
// "././dllog/dllog2024-3-5.dllog". An absolute folder is used as it is.

#ifdef __cplusplus
extern "C"
{
#endif

    // Writes one record; the message is format filled with the further arguments
    // as by printf. A text that is not itself a format (a server reply, a user's
    // input) goes in as the argument of "%s", never as the format.
    void dl_log(int level, int line, const char* function, const char* file, const char* format,
                ...) __attribute__((format(printf, 5, 6)));

    // Console output on (non-zero, the default) or off.
    void dl_set_console_enable(int enable);
    // File output on (non-zero, the default) or off.
    void dl_set_file_enable(int enable);
    // Lowest level written to the console (default 1).
    void dl_set_console_level(int level);
    // Lowest level written to the file (default 3).
    void dl_set_file_level(int level);
    // Levels above it raise the assertion report (default 3), in console mode 3
    // and when enabled by dl_set_abort_enable.
    void dl_set_abort_level(int level);
    // Raising the report on severe levels on (non-zero) or off (the default).
    void dl_set_abort_enable(int enable);
    // Console mode 1 (messages alone), 2 (messages alone up to "warning", full
    // records above) or 3 (full records, the default).
    void dl_set_console_mode(int mode);
    // Non-zero: console records on five lines instead of one (default 0).
    void dl_set_option(int option);
    // Log folder (default "./dllog/") and file name prefix (default "dllog").
    // The texts are copied; a null pointer leaves the setting as it is.
    void dl_set_dir(const char* dir);
    void dl_set_file_prefix(const char* prefix);

    // The message formatting of dl_log as a function: a newly allocated text that
    // the caller releases with free(), or null when no memory was left.
    char* _mallocStrFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

#ifdef __cplusplus
}
#endif
