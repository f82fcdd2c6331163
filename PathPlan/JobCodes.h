#pragma once

// Result codes of the checks that decide whether print tasks can go together
// into one print job on one printer: the job maker's can-print checks, its
// placement, and the merge of a job's tasks. The values travel to the user as
// numbers; the companion's message table holds their texts.

constexpr int kJobOk = 0;
constexpr int kJobNotEnoughMaterial = -901;   // nozzle 1, or some material index
constexpr int kJobNotEnoughMaterial2 = -907;  // nozzle 2
constexpr int kJobNozzleDiameter = -1000;     // task and printer nozzles differ by more than 0.01
constexpr int kJobMaterial1 = -1001;          // first material is not the one on nozzle 1
constexpr int kJobSerialNumber = -1002;       // task bound to other printers
constexpr int kJobPrinterModel = -1003;       // task made for other printer models
constexpr int kJobTooLarge = -1004;           // common box does not fit the build area
constexpr int kJobNoTasks = -1009;            // empty task list
constexpr int kJobMaterial2 = -1011;          // second material missing or not the one on nozzle 2
constexpr int kJobNozzleCount = -1012;        // one- and two-nozzle tasks, or printer without two
constexpr int kJobLayerThickness = -1013;     // two-nozzle tasks of different layer thickness
constexpr int kJobMaterialsDiffer = -1020;    // tasks of different materials
constexpr int kJobNozzleDiametersDiffer = -1021;  // tasks sliced for different nozzles
constexpr int kJobRaftDiffers = -1024;            // raft and no-raft tasks merged
