/*
 * Uses a notice's enum value as the index into both its counter and its message text.
 */
#include "PathPlan/MotionNotices.h"

#include <cstdio>

namespace
{
// Keep the enum's order; a text left out shifts later ones and leaves a null at the end.
const char* const kNoticeTexts[MotionNotices::kNoticeCount] = {
    "A Axis can't use the ABS mode",
    "G-code command longer than 127 characters skipped",
    "G-code coordinate beyond 1000000 mm: line skipped",
    "M104 nozzle index other than 0 or 1 skipped",
    "Move speed limited to what the motion records can hold",
    "Move acceleration limited to what the motion records can hold",
    "Move that would run longer than an hour skipped",
    "Motion clock 0 taken as 20000000",
    "Motion clock or axis scales refused",
};
}  // namespace

void MotionNotices::Notify(Notice notice)
{
    // Compares the count before raising it, so 0 prints and 1 doesn't.
    if (m_Counts[notice]++ == 0)
        std::fprintf(stderr, "%s\n", kNoticeTexts[notice]);
}
