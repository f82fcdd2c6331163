#pragma once

// The printer registers, outputs and stored programs a print job drives. The
// firmware owns their meaning; these are the uses the job makes of them.

#include <cstdint>

constexpr int32_t kRegLayerNumber = 10;  // the layer being printed; 0 at the job start
constexpr int32_t kRegLayerHeight = 11;  // its height, as the bits of a float
constexpr int32_t kRegPause = 12;        // 1 pauses
constexpr int32_t kRegJobState = 16;
constexpr int32_t kJobStateLayer = 2;    // at each layer start
constexpr int32_t kJobStatePaused = 3;   // in the pause sequence
constexpr int32_t kRegNozzleReady = 18;  // waited for after heating
constexpr int32_t kRegHeater1 = 20;      // heater switches: 1 on, 0 off
constexpr int32_t kRegHeater2 = 21;
constexpr int32_t kRegPlatformHeater = 22;
constexpr int32_t kRegHeatingDone = 28;    // set once the first path after heating may start
constexpr int32_t kRegNozzle1Target = 57;  // target temperatures
constexpr int32_t kRegNozzle2Target = 58;
constexpr int32_t kRegPlatformTarget = 59;
constexpr int32_t kRegProgress = 76;       // percent
constexpr int32_t kRegRemainingTime = 77;  // s

constexpr int32_t kOutputPauseSignal = 4;  // pulsed in the pause sequence

constexpr int kStartProgram = 2;  // stored programs called when a job carries no table
constexpr int kEndProgram = 5;
constexpr int kClosingProgram = 6;
