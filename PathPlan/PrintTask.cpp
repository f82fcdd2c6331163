/*
 * Saves, loads, copies and measures a print task. SaveFile and ReadTask walk the same sequence:
 * header, print parameters, scripts, model layers, auxiliary layers, with the version deciding
 * whether scripts and auxiliary layers are present, so a change to one side needs its match in the
 * other. LoadFile wraps ReadTask and settles who keeps the shared file open afterwards. The
 * measures at the end depend on the order of the model's layer list, since they compare each layer
 * with the ones before it or take the last one seen.
 */
#include "PathPlan/PrintTask.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "PathPlan/TaskFile.h"
#include "PathPlan/TaskFileIO.h"
#include "foundation/assertreport.h"
#include "foundation/numtext.h"
#include "foundation/safefile.h"
#include "foundation/stopflag.h"

namespace
{
// Extruder indices UpdateLayerThickness keeps apart; others share index 0.
constexpr int kThicknessExtruders = 32;
// "No layer yet" in UpdateLayerThickness.
constexpr int kNoLayerNumber = -10000;
// This height never enters a thickness: a difference is taken only for a layer number just above
// the extruder's last one, and the task's last number starts at -1, so -9999 cannot get that far.
constexpr double kNoLayerHeight = -10000.0;
// CommonLayerCount's answer when there are auxiliary but no model layers,
// and the start of its minimum.
constexpr int kAllLayersCommon = 10000000;

void PrintLine(const char* szLine)
{
    std::printf("%s\n", szLine);
}

// The layers a save writes: those with at least one path with points.
ScanLayerList WritableLayers(const ScanLayerList& layers)
{
    // The result borrows the layer pointers; the model still owns the layers and must keep them
    // until the save is done.
    ScanLayerList result;
    result.reserve(layers.size());
    std::copy_if(layers.begin(), layers.end(), std::back_inserter(result),
                 [](const CScanLayer* layer) { return layer->HasWritablePaths(); });
    return result;
}

// Stops at the first layer that fails. Some bytes may have been written by then, so the caller has
// to return without committing the output.
bool WriteLayers(TaskFileWriter& file, const ScanLayerList& layers, int nVersion)
{
    for (size_t i = 0; i < layers.size(); ++i)
    {
        const int nResult = layers[i]->WriteToFile(file, nVersion);
        if (nResult != kLayerWriteOk)
        {
            // The index counts the filtered list, so it differs from the position in the model's
            // own list once an empty layer was left out before it.
            std::printf("Can't save task: layer %zu can't be written (%d)\n", i, nResult);
            return false;
        }
    }
    return true;
}

void WriteText(TaskFileWriter& file, const std::string& strText)
{
    file.Out().Bytes(strText.data(), strText.size());
}

// The text of a fixed-size character field: up to its first zero byte, or
// the whole field when it has none.
std::string FieldText(const char* szText, size_t nField)
{
    return std::string(szText, strnlen(szText, nField));
}

// The opening lines of the text form.
std::string TextHead(const TaskInfo& info, const PrintParams& params)
{
    // The M109 line carries the sum of two parameters: a nozzle temperature of 220 with a support
    // tune of -5 gives 215.
    return ";Task Name: " + FieldText(info.szTaskName, sizeof(info.szTaskName)) + "\n" +
           ";User Name: " + FieldText(info.szUserName, sizeof(info.szUserName)) + "\n" +
           "M83\n"
           "M206 X0.0 Y0.0 Z-50.0\t;the offset of xyz, Z = nozzle height\n"
           "M109 S" +
           FixedToText(params.fE1Temp + params.fSupportTempTune, 1) + "\n";
}
}  // namespace

// ---------------------------------------------------------------------------
// Saving

int CPrintTask::SaveFile(const std::u16string& strPath, int textMode, int nVersion)
{
    if (nVersion < kOldestTaskFileVersion)
    {
        std::printf("Can't save task: version %d is below %d\n", nVersion, kOldestTaskFileVersion);
        return kTaskSaveFailed;
    }
    SafeFileWriter out(strPath);
    if (!out.IsOpen())
        return kTaskSaveFailed;
    // The version and the ranges go into the header, so both are set before the header is checked
    // and written. They stay changed in the task even when the save fails later.
    m_TaskInfo.nVersion = nVersion;
    UpdateBox();

    const bool bScripts = nVersion >= kFirstScriptVersion;
    // The text form takes only the two names and one temperature sum from these records, so the
    // header and parameter checks apply to the binary form alone. The script check further down
    // applies to both. Each check runs only while strWhy is empty, so the first reason found is
    // the one printed.
    std::string strWhy = textMode ? std::string() : CheckTaskInfoWritable(m_TaskInfo);
    if (strWhy.empty() && !textMode && !ArePrintParamsWritable(m_PrintParams))
        strWhy = "a print parameter is not finite";
    if (strWhy.empty() && bScripts &&
        !(IsWritableStringList(m_ScanModel.m_StartScript) &&
          IsWritableStringList(m_ScanModel.m_EndScript)))
        strWhy = "a script line is longer than 127 bytes";
    if (!strWhy.empty())
    {
        std::printf("Can't save task: %s\n", strWhy.c_str());
        return kTaskSaveFailed;
    }

    // Counts are those of what is written.
    const ScanLayerList modelLayers = WritableLayers(m_ScanModel.m_LayerList);
    // Filtering comes before any count is written, because a reader takes exactly as many layer
    // records as the count announces.
    const ScanLayerList auxiLayers = WritableLayers(m_AuxiModel.m_LayerList);
    TaskFileWriter file(out);
    if (textMode)
    {
        WriteText(file, TextHead(m_TaskInfo, m_PrintParams));
    }
    else
    {
        WriteTaskInfo(file);
        WritePrintParams(file, m_PrintParams);
    }
    if (bScripts)
    {
        WriteStringList(file, m_ScanModel.m_StartScript);
        WriteStringList(file, m_ScanModel.m_EndScript);
    }
    if (textMode)
        WriteText(file, ";Total Layers: " + std::to_string(modelLayers.size()) + "\n");
    else
        file.Out().I32(int32_t(modelLayers.size()));
    if (!WriteLayers(file, modelLayers, nVersion))
        return kTaskSaveFailed;
    if (textMode)
        WriteText(file, "SET 187 2 \t;Beep 0.256s\nLINE 20 Z40\nM2\n");
    if (bScripts)
    {
        file.Out().I32(int32_t(auxiLayers.size()));
        if (!WriteLayers(file, auxiLayers, nVersion))
            return kTaskSaveFailed;
    }
    // The order matters: Commit runs only after Flush has succeeded, so a failed flush leaves the
    // target file untouched.
    if (!file.Flush() || !out.Commit())
        return kTaskSaveFailed;
    return kTaskSaveOk;
}

void CPrintTask::WriteTaskInfo(TaskFileWriter& file) const
{
    WriteTaskInfoRecord(file, m_TaskInfo);
}

// ---------------------------------------------------------------------------
// Loading

int CPrintTask::LoadFile(const std::u16string& strPath, int infoOnly, const std::atomic<int>* pStop,
                         std::atomic<int>* pProgress)
{
    std::shared_ptr<SharedTaskFile> file = SharedTaskFile::Open(strPath);
    if (!file)
        return kTaskLoadFailed;
    const int nResult = ReadTask(file, infoOnly, pStop, pProgress);
    if (nResult == kTaskLoadOk)
    {
        // Without keep-file mode the local pointer is the last one held here, and the file is let
        // go on return. On failure m_pOpenFile is already empty, because ReadTask starts with
        // CloseFile.
        if (m_nKeepFile)
            m_pOpenFile = file;
        return nResult;
    }
    // What was read stays, but nothing keeps the file open.
    for (CScanModel* model : {&m_ScanModel, &m_AuxiModel})
    {
        for (CScanLayer* layer : model->m_LayerList)
        {
            // Layers read before the failure are still in the lists, and a file-backed one holds a
            // reference of its own that would keep the file open.
            if (layer->m_pFile == file)
                layer->m_pFile.reset();
        }
    }
    return nResult;
}

int CPrintTask::ReadTaskInfo(TaskFileReader& file)
{
    return ReadTaskInfoRecord(file, m_TaskInfo);
}

int CPrintTask::ReadTask(const std::shared_ptr<SharedTaskFile>& file, int infoOnly,
                         const std::atomic<int>* pStop, std::atomic<int>* pProgress)
{
    // The old file reference and layers go first, even when the new file is null, so a failed read
    // never leaves layers of the previous task behind.
    CloseFile();
    m_ScanModel.Clear();
    m_AuxiModel.Clear();
    if (!file)
        return kTaskLoadFailed;
    TaskFileReader reader(*file, 0);
    if (!ReadTaskInfo(reader))
    {
        PrintLine("Can't read taks info");
        return kTaskLoadFailed;
    }
    if (!ReadPrintParams(reader, m_PrintParams))
    {
        PrintLine("can't read print param");
        return kTaskLoadFailed;
    }
    // The layer lists were emptied above, so a task loaded this way has a header and parameters
    // but no layers.
    if (infoOnly)
        return kTaskLoadOk;

    const int nVersion = m_TaskInfo.nVersion;
    if (nVersion >= kFirstScriptVersion && !(ReadStringList(reader, m_ScanModel.m_StartScript) &&
                                             ReadStringList(reader, m_ScanModel.m_EndScript)))
        return kTaskLoadFailed;

    // Reads one layer record where the reader stands; the layer is appended
    // only when it was read whole. In memory, a layer needs no file after.
    const auto readLayer = [&](CScanModel& model, bool bFileBacked) -> bool
    {
        if (IsStopRequested(pStop))
        {
            PrintLine("Stopped reading the task");
            return false;
        }
        // The unique_ptr frees a half-read layer on the early return; release() below hands a
        // complete one to the model, whose Clear deletes it.
        auto layer = std::make_unique<CScanLayer>();
        layer->m_pFile = file;
        // The position has to be taken before the record is read: it marks where the record
        // begins, and copies of a file-backed layer take it over.
        layer->m_nPosition = reader.Tell();
        layer->m_nStoreMode =
            bFileBacked ? CScanLayer::SCANLAYER_IN_FILE : CScanLayer::SCANLAYER_IN_MEM;
        layer->m_nVersion = nVersion;
        if (!layer->ReadFromFile(reader, bFileBacked ? 1 : 0))
            return false;
        if (bFileBacked)
        {
            // The read moves the reader on to the next record; the paths it may have brought in
            // are dropped again and loaded later on demand by AcquirePaths.
            layer->ReleaseLoadedPaths();
        }
        else
        {
            layer->m_pFile.reset();
            if (nVersion >= kFirstBoxCheckVersion)
                CheckLayerBox(*layer);
        }
        model.m_LayerList.push_back(layer.release());
        return true;
    };

    int32_t nLayers = 0;
    if (!reader.ReadI32(nLayers))
    {
        PrintLine("Can't read layer number");
        return kTaskLoadFailed;
    }
    // A count of zero or less skips the loop, so the division by nLayers below never meets zero.
    for (int32_t i = 0; i < nLayers; ++i)
    {
        if (!readLayer(m_ScanModel, m_nKeepFile != 0))
        {
            PrintLine("Can't read layer data");
            return kTaskLoadFailed;
        }
        // With 8 layers, the third one (i = 2) reports 300 / 8 = 37. The product is taken in 64
        // bits because i + 1 times 100 would overflow an int beyond some 21 million layers.
        ReportProgress(pProgress, int((int64_t(i) + 1) * 100 / nLayers));
    }
    if (nVersion < kFirstScriptVersion)
        return kTaskLoadOk;

    int32_t nAuxiLayers = 0;
    if (!reader.ReadI32(nAuxiLayers))
    {
        PrintLine("Can't read auxi layer number!");
        return kTaskLoadFailed;
    }
    for (int32_t i = 0; i < nAuxiLayers; ++i)
    {
        // Auxiliary layers are loaded into memory even in keep-file mode, and they do not move the
        // progress value.
        if (!readLayer(m_AuxiModel, false))
        {
            PrintLine("Can't read auxi layer data");
            return kTaskLoadFailed;
        }
    }
    // Also covers a task without model layers, for which the loop above reported nothing.
    ReportProgress(pProgress, 100);
    return kTaskLoadOk;
}

// Each bound is a separate report, so one layer can raise several. With an X range of 0 to 100, a
// minimum of -0.05 passes and one of -0.2 is reported. The layer is not const because GetBox may
// have to load paths.
void CPrintTask::CheckLayerBox(CScanLayer& layer) const
{
    float min[3];
    float max[3];
    layer.GetBox(min, max);
    // The tolerance, 0.1 mm, is spelled out: it is part of each report's text.
    // clang-format off
    HV_ASSERT(min[0] > ( m_TaskInfo.dSizeX[0] - 0.1 ));
    HV_ASSERT(min[1] > ( m_TaskInfo.dSizeY[0] - 0.1 ));
    HV_ASSERT(min[2] > ( m_TaskInfo.dSizeZ[0] - 0.1 ));
    HV_ASSERT(max[0] < ( m_TaskInfo.dSizeX[1] + 0.1 ));
    HV_ASSERT(max[1] < ( m_TaskInfo.dSizeY[1] + 0.1 ));
    HV_ASSERT(max[2] < ( m_TaskInfo.dSizeZ[1] + 0.1 ));
    // clang-format on
}

void CPrintTask::CloseFile()
{
    m_pOpenFile.reset();
}

// ---------------------------------------------------------------------------
// Copying and measures

void CPrintTask::CopyTaskInfo(TaskInfo& to, const TaskInfo& from)
{
    const TaskInfo* src = &from;
    // The local names src and nMats appear in the text of the assertion, so renaming them changes
    // the report. A mismatch does not stop the copy.
    const int nMats = int(src->Mats.size());
    HV_ASSERT(int(src->NozzleOffset.size()) == nMats);
    if (&to != src)
        to = *src;
}

void CPrintTask::CopyTaskInfo(const TaskInfo& from)
{
    CopyTaskInfo(m_TaskInfo, from);
}

// The file is shared, not reopened, so copies of file-backed layers stay readable after the source
// task is gone. The results of CommonLayerCount are not taken over; call it again on the copy.
int CPrintTask::CopyFrom(const CPrintTask& other)
{
    if (this == &other)
        return 1;
    m_nKeepFile = other.m_nKeepFile;
    m_pOpenFile = other.m_pOpenFile;
    CopyTaskInfo(other.m_TaskInfo);
    m_PrintParams = other.m_PrintParams;
    m_ScanModel.CopyFrom(other.m_ScanModel);
    m_AuxiModel.CopyFrom(other.m_AuxiModel);
    return 1;
}

// A model spanning X 10 to 50 with auxiliary layers spanning 5 to 40 gives 5 to 50. Without any
// layers the ranges take the values of the empty box.
void CPrintTask::UpdateBox()
{
    float fMin[3];
    float fMax[3];
    GetLayerListBox(m_ScanModel.m_LayerList, fMin, fMax);
    if (!m_AuxiModel.m_LayerList.empty())
    {
        float fAuxiMin[3];
        float fAuxiMax[3];
        GetLayerListBox(m_AuxiModel.m_LayerList, fAuxiMin, fAuxiMax);
        for (int i = 0; i < 3; ++i)
        {
            fMin[i] = std::min(fMin[i], fAuxiMin[i]);
            fMax[i] = std::max(fMax[i], fAuxiMax[i]);
        }
    }
    float* ranges[3] = {m_TaskInfo.dSizeX, m_TaskInfo.dSizeY, m_TaskInfo.dSizeZ};
    for (int i = 0; i < 3; ++i)
    {
        ranges[i][0] = fMin[i];
        ranges[i][1] = fMax[i];
    }
}

void CPrintTask::UpdateLayerThickness()
{
    struct LastLayer
    {
        int nNumber;
        double dValue;  // height for an extruder, thickness for the task
    };
    const double dMinThickness = m_TaskInfo.fLayerThickness;
    LastLayer extruders[kThicknessExtruders];
    std::fill(std::begin(extruders), std::end(extruders),
              LastLayer{kNoLayerNumber, kNoLayerHeight});
    LastLayer task{-1, dMinThickness};
    for (CScanLayer* layer : m_ScanModel.m_LayerList)
    {
        const int nLayer = layer->GetLayerNumber();
        const int nExtruder = layer->m_nExtruder >= 0 && layer->m_nExtruder < kThicknessExtruders
                                  ? layer->m_nExtruder
                                  : 0;
        // Both entries are copied before the update: the difference below needs the extruder's
        // previous height, and the next statement overwrites it.
        const LastLayer lastOfExtruder = extruders[nExtruder];
        const LastLayer lastOfTask = task;
        if (lastOfExtruder.nNumber < nLayer)
            extruders[nExtruder] = {nLayer, double(layer->m_fZ)};
        double dThickness = lastOfTask.dValue;
        if (lastOfTask.nNumber < nLayer)
        {
            // After a gap in the extruder's layer numbers the height difference would span several
            // layers, so the task's last thickness is used instead.
            if (nLayer == lastOfExtruder.nNumber + 1)
                dThickness = double(layer->m_fZ) - lastOfExtruder.dValue;
            dThickness = std::max(dThickness, dMinThickness);
            task = {nLayer, dThickness};
        }
        layer->m_fThickness = float(dThickness);
    }
}

// A later layer of the same extruder overwrites the earlier entry, so the map holds the highest
// numbers only if the list ascends. With extruder 0 ending at layer 50 and extruder 1 at layer 30,
// the result is 30.
int CPrintTask::CommonLayerCount()
{
    m_ExtruderLayers.clear();
    int nResult = 0;
    if (!m_AuxiModel.m_LayerList.empty())
    {
        for (const CScanLayer* layer : m_ScanModel.m_LayerList)
            m_ExtruderLayers[layer->m_nExtruder] = layer->GetLayerNumber();
        nResult = kAllLayersCommon;
        for (const auto& entry : m_ExtruderLayers)
            nResult = std::min(nResult, entry.second);
    }
    m_nCommonLayerCount = nResult;
    return nResult;
}

std::vector<double> CollectTaskIndexMaxima(const CPrintTask& task)
{
    std::vector<double> heights;
    const ScanLayerList& layers = task.m_ScanModel.m_LayerList;
    if (layers.empty())
        return heights;
    // Sizing by the last layer allocates once for an ascending list; the resize in the loop
    // handles a higher number met earlier.
    const int nLast = layers.back()->GetLayerNumber();
    if (nLast >= 0)
        heights.assign(size_t(nLast) + 1, kUnsetLayerHeight);
    for (const CScanLayer* layer : layers)
    {
        const int nLayer = layer->GetLayerNumber();
        if (nLayer < 0)
            continue;
        if (size_t(nLayer) >= heights.size())
            heights.resize(size_t(nLayer) + 1, kUnsetLayerHeight);
        const double dZ = layer->m_fZ;
        // Layers 1 at 0.2, 2 at 0.4 and 2 at 0.5 give the entries unset, 0.2 and 0.5.
        if (dZ >= heights[nLayer])
            heights[nLayer] = dZ;
    }
    return heights;
}
