#pragma once

// The planner of the G-code converter: takes the queued XY moves of a run,
// rounds the corners between them into short polygonal arcs, plans their
// speeds with constant acceleration (a forward and a backward pass) and hands
// every move on to the record encoder as its acceleration, cruise and
// deceleration phases.
//
// The queue is planned as a stream with the result of planning it whole, so a
// run of any length needs little memory: a move is encoded as soon as no
// later move can change its speeds.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "PathPlan/MotionNotices.h"
#include "PathPlan/MotionSegment.h"

class MotionRecordEncoder;

// Corner rounding parameters by the kind of path converted.
struct CornerProfile
{
    float fArcTolerance;       // radius scale (mm)
    float fArcSpeedFactor;     // speed factor of the arc pieces
    float fCentripetalFactor;  // factor on the centripetal limit
};
// The one profile every kind of path uses today.
constexpr CornerProfile kCornerProfile = {0.2f, 8.0f, 1.0f};

class MotionPlanner
{
public:
    MotionPlanner(MotionRecordEncoder& encoder, MotionNotices& notices);
    MotionPlanner(const MotionPlanner&) = delete;
    MotionPlanner& operator=(const MotionPlanner&) = delete;

    void SetCornerProfile(const CornerProfile& profile);

    // A new move at the end of the queue, to be filled in place (a move made
    // aside and copied in would be read back before its parts are stored,
    // which stalls); then either MoveQueued or DropNewMove.
    MotionSegment& NewMove() { return m_Segments.emplace_back(); }
    void DropNewMove() { m_Segments.pop_back(); }
    // Plans the queue once the move just added to it makes a batch.
    void MoveQueued();
    bool HasQueuedMoves() const;
    // Completes the queued run: rounds its corners, plans and emits it and
    // empties the queue. Returns 1.
    int PlanAndEmit();
    // Rounds the corners between the queued moves and hands them on to the
    // speed planning; the last move waits for its successor unless bFinal.
    void RoundCorners(bool bFinal);
    // Rounds the corner between consecutive moves a and b: appends a
    // (shortened, unchanged, or not at all when too short) and the pieces of
    // the arc to out, and moves b's start to the arc's end.
    void RoundCorner(MotionSegment& a, MotionSegment& b, std::vector<MotionSegment>& out) const;
    // Whether the least time the move of length (mm) can take once it is
    // limited to what the records can carry exceeds the seconds.
    bool LastsLongerThan(const MotionSegment& segment, double length, double seconds);

    // State (the converter names it).
    std::vector<MotionSegment> m_Segments;  // queued moves not yet rounded, lengths set
    float m_fArcTolerance = kCornerProfile.fArcTolerance;
    float m_fArcSpeedFactor = kCornerProfile.fArcSpeedFactor;
    float m_fCentripetalFactor = kCornerProfile.fCentripetalFactor;
    int32_t m_nSmoothing = 1;  // non-zero: corners are rounded before planning
    // Internal batching: queued moves are rounded and planned every this many
    // moves (0: only when the run ends). The program never depends on it.
    size_t m_nPlanBatch = 64;

private:
    void PlanForward(const MotionSegment& segment);
    void EndForward();
    void SettleLookahead(bool bFinal);
    // Splits one planned move into its phases and encodes each.
    void EmitSegment(const MotionSegment& segment);
    // Keeps a move's speed and acceleration within what the records can
    // carry at its direction and axis scales, and away from values so small
    // that the move would hardly end.
    void LimitForEncoding(MotionSegment& segment);

    MotionRecordEncoder& m_Encoder;
    MotionNotices& m_Notices;
    // The pipeline between rounding and emission.
    bool m_bRunStarted = false;  // the current run has handed on its first move
    bool m_bHasPending = false;  // m_Pending waits for its successor's corner limit
    MotionSegment m_Pending;
    std::vector<MotionSegment> m_Rounded;    // output of one rounded corner
    std::vector<MotionSegment> m_Lookahead;  // forward-planned, backward pass not settled
    size_t m_nSettleAt = 0;                  // lookahead size of the next settle attempt
};
