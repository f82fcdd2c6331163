#pragma once

// What the G-code converter reports about its input: each notice is printed
// once per converter on standard error and counted, whichever of the
// converter's parts raises it.

class MotionNotices
{
public:
    enum Notice
    {
        kNoticeAbsoluteA,            // "A Axis can't use the ABS mode": moved relatively instead
        kNoticeCommandTooLong,       // a command beyond kGCodeMaxCommand characters, skipped
        kNoticeCoordinateRange,      // a coordinate beyond kGCodeMaxCoordinate, line skipped
        kNoticeNozzleIndex,          // M104 P other than 0 or 1, skipped
        kNoticeFeedLimited,          // a move's speed kept to what the record fields can hold
        kNoticeAccelerationLimited,  // the same for its acceleration
        kNoticeMoveTooLong,          // a queued move that would run over an hour, skipped
        kNoticeClockDefaulted,       // clock 0 taken as kDefaultMotionClock
        kNoticeSettingsRefused,      // clock or axis scales refused
        kNoticeCount
    };

    // Counts the notice; the first one of its kind is printed.
    void Notify(Notice notice);
    int Count(Notice notice) const { return m_Counts[notice]; }

private:
    int m_Counts[kNoticeCount] = {};
};
