#pragma once

// The print path library's task types: scan layers and paths, the print task
// with its header and parameter block, and the task file it reads and writes.

#include "PathPlan/PrintTask.h"
#include "PathPlan/ScanLayer.h"
#include "PathPlan/TaskInfo.h"
