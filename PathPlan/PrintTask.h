#pragma once

// A print task: one model's print paths prepared for one printer. It holds
// the task information header, the print parameter block, the model layers
// and the auxiliary layers (raft, support and nozzle-switch material), and
// reads and writes itself as a task file. Tasks are held by shared pointer.
//
// In keep-file mode a loaded task leaves its model layers in the file and
// keeps the file open; the task, its copies and its file-backed layers share
// it, and it closes when the last of them lets go.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "PathPlan/ScanLayer.h"
#include "PathPlan/TaskInfo.h"

class SharedTaskFile;
class TaskFileReader;
class TaskFileWriter;

// Results of CPrintTask::LoadFile and ReadTask.
constexpr int kTaskLoadOk = 1;
constexpr int kTaskLoadFailed = 0;  // cannot be opened, refused, cut short or stopped
// Results of CPrintTask::SaveFile.
constexpr int kTaskSaveOk = 1;
constexpr int kTaskSaveFailed = -1;  // nothing was written; an old file stays whole

class CPrintTask
{
public:
    TaskInfo m_TaskInfo;
    PrintParams m_PrintParams;
    // Set before loading: model layers stay file-backed and the task keeps
    // its file open.
    int32_t m_nKeepFile = 0;
    CScanModel m_ScanModel;
    CScanModel m_AuxiModel;
    std::shared_ptr<SharedTaskFile> m_pOpenFile;
    // Extruder index to the highest layer number it reaches (CommonLayerCount).
    std::map<int, int> m_ExtruderLayers;
    int32_t m_nCommonLayerCount = 0;

    CPrintTask() = default;
    ~CPrintTask() = default;
    CPrintTask(const CPrintTask&) = delete;
    CPrintTask& operator=(const CPrintTask&) = delete;

    // Writes a task file of the given version (102 or later) through a
    // temporary file that replaces the target only when everything was
    // written; textMode 0 is the binary file. Paths without points and layers
    // without such paths are left out. kTaskSaveOk, or kTaskSaveFailed when
    // the file cannot be written or the task holds what no reader would take
    // back (a header out of range, a print parameter that is not finite, a
    // script line over 127 bytes, a point that is not finite or beyond the
    // coordinate limit).
    int SaveFile(const std::u16string& strPath, int textMode, int nVersion);
    // Reads a task file (infoOnly: only the header and the print
    // parameters). pStop, when given, is polled between layers: a stop is a
    // failure. pProgress, when given, receives the percentage of model layers
    // read. kTaskLoadOk or kTaskLoadFailed; a failure leaves no open file.
    int LoadFile(const std::u16string& strPath, int infoOnly,
                 const std::atomic<int>* pStop = nullptr, std::atomic<int>* pProgress = nullptr);
    // The reading behind LoadFile, on an open file.
    int ReadTask(const std::shared_ptr<SharedTaskFile>& file, int infoOnly,
                 const std::atomic<int>* pStop = nullptr, std::atomic<int>* pProgress = nullptr);
    // The task information record: 1, or 0 when it is refused or cut short.
    int ReadTaskInfo(TaskFileReader& file);
    void WriteTaskInfo(TaskFileWriter& file) const;
    void CopyTaskInfo(const TaskInfo& from);
    static void CopyTaskInfo(TaskInfo& to, const TaskInfo& from);
    // Copies keep file, the open file, header, parameters and both layer
    // lists (file-backed layers give their file and position); returns 1.
    int CopyFrom(const CPrintTask& other);

    // dSizeX, dSizeY, dSizeZ from the boxes of the model layers, widened by
    // the auxiliary layers.
    void UpdateBox();
    // Each model layer's thickness from the heights of successive layers of
    // its extruder, at least the task's layer thickness.
    void UpdateLayerThickness();
    // The highest layer number that every extruder reaches: 0 without
    // auxiliary layers, 10000000 without model layers.
    int CommonLayerCount();
    // Drops the task's own reference to the open file.
    void CloseFile();

private:
    // The check of files from version 105 on: a layer in memory lies inside
    // the task's ranges. Reported, not refused.
    void CheckLayerBox(CScanLayer& layer) const;
};

// The entry of CollectTaskIndexMaxima for a layer number that no model layer
// has.
constexpr double kUnsetLayerHeight = -2147483648.0;

// The greatest height of the model layers of each layer number, indexed by
// the number (kUnsetLayerHeight where no layer has it, entry 0 included). The
// list is at least as long as the last model layer's number + 1, so that
// number always has an entry. Negative layer numbers (only a damaged or
// hostile task has them) are left out. Empty for a task without model layers.
std::vector<double> CollectTaskIndexMaxima(const CPrintTask& task);
