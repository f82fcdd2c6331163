#pragma once

// The printer status codes the agent's operations decide by (the job state
// of the live status record, read as a signed byte).
constexpr int kStatusUnlinked = -1;
constexpr int kStatusReady = 1;
constexpr int kStatusPrinting = 2;
constexpr int kStatusPaused = 3;
