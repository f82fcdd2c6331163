#pragma once

// A connected printer made ready for the tasks of MakeJobTask
// (tests/PathPlan/job_fixtures.h): their material in its library and in
// nozzle 1 with a kilogram loaded, a 0.4 mm nozzle, a nozzle height of
// 190 mm. Shared by the companion's send tests and its print-road benchmark.

#include <cstring>

#include "comm/comminterface.h"

namespace companiontest
{
constexpr int kJobTaskMaterialId = 66024;  // the material of MakeJobTask's tasks

// Whether the printer stored the parameters.
inline bool FitForJobTasks(CCommInterface& dev)
{
    MaterialRecord record;
    std::strcpy(record.szName, "PLA");
    record.nMaterialID = kJobTaskMaterialId;
    record.nMaterialTemp = 210;
    record.nPlatformTemp = 60;
    dev.AddMaterial(record);
    dev.SaveMaterials();
    PrinterInfo params;
    params.nMaterialID[0] = kJobTaskMaterialId;
    params.dMatAmount1 = 1000;
    params.dNozzleDiameter = 0.4;
    params.dNozzleHeight = 190;
    if (dev.SavePrinterParams(params) != 1)
        return false;
    dev.SyncPrinterParams(false);
    return true;
}
}  // namespace companiontest
