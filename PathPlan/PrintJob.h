#pragma once

// A print job: the print tasks that one printer prints together in one run,
// and the printer's motion program made from them. The job writes G-code and
// raw printer lines for every layer and path and runs them through the G-code
// converter, adds a few records directly, and keeps what the printer shows
// while it prints (remaining time, progress) and the user sees afterwards
// (time per path kind and per layer, material use). With a G-code text file
// attached, every line that goes through the converter is written there too,
// between a text header and footer.
//
// A job is used by one thread at a time; only the abort flag may be set from
// another thread, and in ring mode the command buffer is read by a second
// thread while it grows.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "PathPlan/HVPrint.h"
#include "PathPlan/MotionCmdBuffer.h"
#include "PathPlan/PrintTask.h"
#include "PathPlan/PrintTaskList.h"
#include "foundation/stopflag.h"

class GCodeTextFile;

// Results of CPrintJob::CreatePrintJob.
constexpr int kJobGenerated = 1;     // also when an abort cut the generation short
constexpr int kJobNotGenerated = 0;  // an abort before generation, or a job without tasks

// Results of CPrintJob::SaveJobFile and LoadJobFile.
constexpr int kJobFileOk = 1;
constexpr int kJobFileFailed = 0;

class CPrintJob
{
public:
    // Records of each stored-program table the printer hands over.
    static constexpr int kParamTableRecords = 64;
    // Nozzle offset records of a job made for the timing of single layers.
    static constexpr int kTimingNozzleOffsets = 10;
    // The split count of a job that never cuts a path.
    static constexpr int32_t kNoPathLimit = 2147483647;
    // A split count at or below this also turns off the converter's corner
    // rounding: printers that need short pieces cannot take rounded corners.
    static constexpr int32_t kSmoothingPathLimit = 499;
    // Switch height before the first nozzle switch is prepared.
    static constexpr float kNoSwitchHeight = -2147483648.0f;

    // Copied from the first task and widened by the others; its print time,
    // usage and flags are updated while the program is built.
    TaskInfo m_TaskInfo;
    // The printer's stored programs 2 (start), 5 (end) and 6 (closing) in
    // record form, emitted instead of calling them.
    std::vector<MotionCmd> m_StartTable;
    std::vector<MotionCmd> m_EndTable;
    std::vector<MotionCmd> m_CloseTable;
    int32_t m_nGenerating = 0;  // 1 once code generation has started
    int32_t m_nGenerated = 0;   // 1 once it has finished
    // Non-zero stops code generation; may be set from another thread.
    std::atomic<int32_t> m_nAbort{0};
    // When given, the caller's stop flag (foundation/stopflag.h): non-zero
    // stops code generation as the abort flag does.
    const std::atomic<int>* m_pStop = nullptr;
    // When given, counts every layer taken into generation (read by others).
    std::atomic<int>* m_pLayerCounter = nullptr;
    std::map<int, double> m_PathTimeMap;   // s of generated code per path ID
    std::map<int, double> m_LayerTimeMap;  // s of generated code per layer number
    PrintTaskList m_TaskList;              // not owned
    // A path is cut into pieces of at most this many points.
    int32_t m_nPathLimit = kNoPathLimit;
    int32_t m_nNozzle = 1;
    int32_t m_nCurNozzle = -1;  // -1 before the first layer
    int32_t m_nSwitchCount = 0;
    std::map<int, int> m_ExtruderLayers;  // extruder -> highest layer number of the job
    int32_t m_nCommonLayerCount = 0;      // smallest of those
    float m_fSwitchHeight = kNoSwitchHeight;
    float m_fSwitchThickness = 0.0f;
    float m_fMaxSpeed[4] = {150.0f, 150.0f, 20.0f, 1000.0f};           // X, Y, Z, A (mm/s)
    float m_fAcceleration[4] = {1000.0f, 1000.0f, 1000.0f, 10000.0f};  // mm/s^2
    float m_fAxisPosition[8] = {};   // the converter's positions, kept between runs
    float m_fExtrusionScale = 1.0f;  // multiplies every E value written
    uint8_t m_bHeatingPending = 0;   // the next path waits for the nozzle temperature
    float m_fHeadX = 0.0f;           // where the last emitted move ended
    float m_fHeadY = 0.0f;
    float m_fHeadZ = 0.0f;
    double m_dEstimatedTotal = 0.0;  // s, the whole job
    double m_dEstimatedDone = 0.0;   // s, the layers generated so far
    double m_dLayerElapsed = 0.0;    // s generated within the current layer
    CMotionCmdBuffer m_Commands;     // the motion program

    CPrintJob();
    // Forgets the tasks without deleting them.
    ~CPrintJob();
    CPrintJob(const CPrintJob&) = delete;
    CPrintJob& operator=(const CPrintJob&) = delete;

    void AddTask(CPrintTask* task);
    // Prepares the job for timing single layers of one task.
    void SetMainTask(CPrintTask* task);
    void ClearTasks(bool bDeleteTasks);
    // Each argument (or null) is a table of kParamTableRecords records; the
    // records before the first one of negative type are appended.
    void LoadParamTables(const MotionCmd* start, const MotionCmd* end, const MotionCmd* closing);

    // Merges the tasks' headers into header and params: kJobOk or the code of
    // the first failing check (PathPlan/JobCodes.h).
    int MergeTaskInfos(TaskInfo& header, PrintParams& params);
    // Merges every task into task (header, model layers, auxiliary layers,
    // first-layer merge with raft); kJobOk or the merge's code.
    int MergeTasks(CPrintTask& task);

    // Builds the motion program; kJobGenerated or kJobNotGenerated. The
    // buffer is finished in either case.
    int CreatePrintJob(const PrinterInfo& printer);
    // The duration of the program in list mode (s).
    double EstimateProgramTime(const PrinterInfo& printer) const;

    // The job file: the header record and the program's 20-byte records.
    // Saving needs a finished program in list mode and leaves it as it was.
    int SaveJobFile(const std::u16string& strPath, int nVersion);
    // Replaces the program (and, unless bSkipHeader, the header) with the
    // file's; the loaded program is finished.
    int LoadJobFile(const std::u16string& strPath, int bSkipHeader);

    // Attaches a G-code text file for the next CreatePrintJob; written
    // through a temporary file. False when it cannot be created.
    bool OpenGCodeFile(const std::u16string& strPath);
    // Closes it; true when every line reached the file, which then replaces
    // any old one.
    bool CloseGCodeFile();

    // Code generation steps, also used on their own by timing jobs.
    void GenLayerCode(const ScanLayerList& layers, const PrinterInfo& printer);
    void SwitchNozzle(int nFrom, int nTo, CScanLayer* pLayer, const PrinterInfo& printer, float fZ);
    void GenNCCodeofPath(const CScanPath& path, const PrinterInfo& printer);
    // Runs lines through a fresh converter; the seconds they take.
    float RunLines(const std::vector<std::string>& lines, const PrinterInfo* printer,
                   const CScanPath* path);
    // Run a script's lines (without, or with, a printer); the time is added
    // to the job's print time and returned.
    float RunScript(const ScriptLines& script);
    float RunScriptWithPrinter(const ScriptLines& script, const PrinterInfo& printer);
    void EmitLayerHeating(int nLayer, float fZ);
    void EmitPause();
    void EmitAuxLayer(const ScanLayerList& auxiLayers, int nExtruder, int nTempExtruder,
                      const PrinterInfo& printer, float fZ);
    void SwitchLayerParams(int nSwitch, float fZ, float& fScale, float& fSpeed);

private:
    class LineRunner;

    void GenerateJob(ScanLayerList& layers, const PrinterInfo& printer);
    void SingleNozzleLayerCode(const ScanLayerList& group, const PrinterInfo& printer,
                               bool bWithoutHeader);
    void MultiNozzleLayerCode(const ScanLayerList& group, const PrinterInfo& printer);
    // Pushes a record; a refused push (a cancelled ring) stops generation.
    void PushRecord(const MotionCmd& cmd);
    void WriteGCodeText(std::string_view text);
    // Set, or the buffer refused a record (a cancelled ring, no memory).
    bool IsAborted() const
    {
        return m_nAbort.load() != 0 || IsStopRequested(m_pStop) || m_Commands.HasError();
    }
    const CPrintTask* FirstTask() const;

    std::unique_ptr<GCodeTextFile> m_pGCodeFile;
    // The record list that one converter after another fills: kept, so that
    // each path's converter does not grow (and fault in) a list of its own.
    std::vector<MotionCmd> m_ConvertedRecords;
};

// The first script of the first auxiliary layer with extruder nExtruder, or
// of pLayer when it is given and has that extruder; returns nExtruder, or -1
// (script left as it was) when there is none.
int FindAuxScript(const CScanLayer* pLayer, const ScanLayerList* auxiLayers, int nExtruder,
                  ScriptLines& script);
// The records of a job's start and end, pushed directly.
void EmitJobStart(int nTemp1, int nTemp2, int nPlatformTemp, int nTotalTime,
                  CMotionCmdBuffer& commands, const std::vector<MotionCmd>& startTable);
void EmitJobEnd(bool bClose, CMotionCmdBuffer& commands, const std::vector<MotionCmd>& endTable,
                const std::vector<MotionCmd>& closeTable);
// Applies the material's shrink scales and the printer's axis calibration to
// every layer.
void CalibrateLayerList(const ScanLayerList& layers, const PrinterInfo& printer,
                        const float scale[3]);
// Reads a file-backed layer's paths and keeps the layer in memory from then
// on, so that paths given to it or changed in it are not replaced by the
// file's on the next read. False (the layer unchanged) when the paths cannot
// be read.
bool TakeIntoMemory(CScanLayer& layer);
