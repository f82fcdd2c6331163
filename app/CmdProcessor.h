#pragma once

// The command processor of the studio: every user action reaches the core as
// one line of text (a command word, blanks, a parameter text), from the
// window, the keys, the desktop's file-open request, the console, the
// renderer, the document and worker threads. The processor owns the table
// from command words to its slots, splits each line, applies the support
// editing restriction and the build guard, and calls the slot with the
// parameter text unchanged.
//
// One thread: the processor, the binder, the renderer and the document share
// the GUI thread (Qt Quick's basic render loop). Lines from other threads
// arrive queued. The path-build worker is the one other thread that works
// for the processor; it reads only copies and hands its end back queued.

#include <QLocalSocket>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QVector3D>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "Tools/SettingsSeams.h"

class CDataRender;
class FrameAssembler;
struct BuildJob;

class CmdProcessor : public QObject, public IPrinterSource
{
    Q_OBJECT

public:
    using CmdSlot = void (CmdProcessor::*)(QString);
    // A transform operation of the renderer: a vector, the entity ids (empty:
    // the selected models and layer entities) and whether the document
    // recomputes the boxes afterwards.
    using TransFunc = void (CDataRender::*)(QVector3D, std::vector<int>, bool);

    explicit CmdProcessor(QObject* parent = nullptr);
    ~CmdProcessor() override;
    CmdProcessor(const CmdProcessor&) = delete;
    CmdProcessor& operator=(const CmdProcessor&) = delete;

    // Fills the table and emits cmdList; once.
    void InitCmdMap();

    // The words that run while a build is in progress: the build works on
    // copies, so what only moves, turns, views, selects or informs may run;
    // anything that adds, deletes or replaces an entity, a mesh, a support,
    // a sub-model or a print set waits for its end. A project load or save
    // on a worker holds the same words back.
    static const std::set<QString>& BuildSafeCmds();
    // True from an accepted BuildPath until its worker's end has arrived.
    bool IsBuilding() const { return m_bBuilding; }
    // True while a build's worker thread has not been joined.
    bool HasBuildWorker() const { return m_BuildThread.joinable(); }
    // Cancels a running build and waits for its worker; returns at once when
    // none runs.
    void CancelAndJoinBuild();

    // Lines that arrived before the document started, run once it has.
    void RunEarlyCmds();
    // The word of the last line that reached its slot (diagnostics, tests).
    const QString& LastRunWord() const { return m_strLastWord; }
    void ClearLastRunWord() { m_strLastWord.clear(); }

    // The type words of the handlers that take one, with their masks.
    static const std::map<QString, int> s_TypeWordMap;
    // The words allowed while supports are edited.
    static const std::set<QString> s_SupEditCmdSet;

    // --- Transform words (CmdEditing.cpp) -----------------------------------
    // A coordinate holding this value is left as it is by the renderer's
    // MoveCenterTo and MoveMinTo.
    static constexpr float kKeepValue = 1.0e10f;
    // Measures beyond this magnitude, and factors and target sizes below
    // kMinFactor, are typos: they leave the models as they are.
    static constexpr double kMaxMeasure = 1.0e6;
    static constexpr double kMinFactor = 1.0e-6;
    // The axis vectors by axis index (x, y, z, all, cx, cy, cz).
    static const float s_AxisVectors[7][3];
    // The axis index of an axis word: -1 none, 0-2 x-z, 3 all, 4-6 cx-cz.
    static int ParseAxisWord(const QString& strWord);
    // True when the second token of the parameter is exactly "setaxis".
    static bool IsSetAxis(const QString& param);
    // How a transform word treats its value and the keep components of
    // "cx", "cy" and "cz".
    enum class TransKind
    {
        Move,     // move, rotate: a keep component moves or turns by 0
        Scale,    // scale, mirror: a keep component scales by 1
        ScaleTo,  // scale2, scaleall2: target sizes; "cy" and "cz" do nothing
        MoveTo,   // move2, movemin2: the renderer keeps the coordinate
    };
    static TransKind KindOf(TransFunc func);
    // The vector a transform word's parameter asks for; false when it asks
    // for nothing (no axis, no number, a measure out of bounds).
    static bool BuildTransformVector(const QString& param, TransKind kind, QVector3D& vOut);
    // The operation and vector of the last transform handed to the renderer
    // (diagnostics, tests).
    struct TransformCall
    {
        TransFunc func = nullptr;
        QVector3D vector;
        int nCount = 0;
    };
    const TransformCall& LastTransform() const { return m_LastTransform; }
    // Counts that make work: copies stop at this many facets (or layer
    // points) in all, layout at this many places.
    static constexpr long long kMaxCopyElements = 20000000;
    static constexpr long long kMinCopyElements = 1000;
    static constexpr int kMaxLayoutCount = 200;

    // --- File words (CmdFiles.cpp) -------------------------------------------
    // The dialog filter of each file type word of "open".
    static const std::map<QString, QString> s_FileFilterMap;
    void OpenFileByType(QString file, QString fileType);
    void SaveMeshDialog(QString path);
    void SaveFileByType(QString file, QString fileType);
    // --- Repair words (CmdRepair.cpp) -----------------------------------------
    // One step of the normal repair: grows the pixel record to the vectors,
    // keeps in it the most pixels each surface was seen from the front, and
    // gives the surfaces seen from behind in more pixels than that and than
    // the threshold (their record entries take the behind count).
    static std::set<int> SurfacesToReverse(std::vector<int>& record,
                                           const std::vector<int>& negative,
                                           const std::vector<int>& positive, int nThreshold);
    // Bounds of "autonormal": the steps and the angle step in degrees.
    static constexpr int kMaxFixSteps = 1000;
    static constexpr int kMaxFixAngleStep = 180;
    // The scratch folders that "clearfolder" may empty (system registry keys).
    static const std::set<QString> s_ClearableFolders;

    // --- State, in the order of the design ---------------------------------
    std::map<QString, CmdSlot> m_CmdSignalMap;
    std::set<QString> m_SupEditCmds;
    std::set<QString> m_BlockedCmds;
    std::vector<int> m_SurfPositivePixel;
    int m_nParentID = -1;
    QPointer<QLocalSocket> m_LocalSocket;
    QVariantList m_PrinterList;
    QVariantMap m_CurPrinterInfo;

    // IPrinterSource, for the settings facade.
    QVariantList GetPrinterList() override;
    QVariantMap GetCurPrinterInfo() override;
    bool SetCurPrinter(QString sn) override;

signals:
    void cmdList(QString cmds);
    void openWithFilter(QString filter, QString fileType);
    void saveWithFilter(QString filter, QString fileType);
    void signal_UpdateDataRender();
    void signal_add2RecentFiles(QString path);

public slots:
    void LocalReceive();
    void LocalDisconnect();
    void keyPressed(int key, int modifiers);
    void ProcessCmd(QString cmdStr);
    void SetMachine(QString param);
    void OpenFile(QString param);
    void OpenAuxi(QString param);
    void SaveFile(QString param);
    void SaveTask(QString param);
    void CopyModel(QString param);
    void SelectAllModel(QString param);
    void SelectModels(QString param);
    void DeleteModel(QString param);
    void DeleteAllModel(QString param);
    void ModelInfo(QString param);
    void BuildPath(QString param);
    void Preview(QString param);
    void Slice(QString param);
    void Print(QString param);
    void MergeModel(QString param);
    void DecomposeModel(QString param);
    void Pause(QString param);
    void AutoPlace(QString param);
    void Surface(QString param);
    void ReverseSurf(QString param);
    void Test(QString param);
    void EntityInfo(QString param);
    void FixNormal(QString param);
    void AutoFixNormal(QString param);
    void SupportDesign(QString param);
    void ExitSup(QString param);
    void SetGroupFlagBit(QString param);
    void HideGroup(QString param);
    void ToggleSupEnable(QString param);
    void ClearSupport(QString param);
    void ClearPrompt(QString param);
    void View(QString param);
    void PathColor(QString param);
    void Clip(QString param);
    void TransformEntity(QString param, CmdProcessor::TransFunc func);
    void Tesk(QString param);
    void ConfigLink(QString param);
    void SubConfigRange(QString param);
    void AddSubConfig(QString param);
    void DelSubConfig(QString param);
    void FindTesk();
    void UpdateModelTree();
    void AddSubModel(QString param);
    void DelSubModel(QString param);
    void SetSubModelTypeFlag(QString param);
    void SetParentID(QString param);
    void UICmd(QString param);
    void UserFmdS(QString param);
    void UserFmdD(QString param);
    void Server_SetCurDevice(QString param);
    void Server_Print(QString param);
    void Server_Getprinters(QString param);
    void Tesk_Print(QString param);
    void Rotate(QString param);
    void Move(QString param);
    void MoveC2(QString param);
    void MoveMin2(QString param);
    void Move2Plat(QString param);
    void Scale(QString param);
    void Scale2(QString param);
    void ScaleAll2(QString param);
    void ResetModel(QString param);
    void Mirror(QString param);
    void Undo(QString param);
    void ShowGroup(QString param);
    void PickThing(QString param);
    void SetOrient(int nEntityID, int nElementID);
    void ShowPlane(QString param);
    void Repaint(QString param);
    void CancelOp(QString param);
    void ExitApp(QString param);
    void UpdateDataRender();
    void ClearFolder(QString param);
    void LoadCali(QString param);

    // The queued end of a build's worker.
    void BuildFinished(int nResult, bool bPrint);

public:
    // --- The companion link (CompanionLink.cpp) -----------------------------
    // Frames the request and hands it to the event loop; connects first when
    // the socket is not connected. A "serv_print" that reaches no companion
    // tells where its tasks are; other requests are then dropped.
    void SendToCompanion(const QString& strMessage);
    // Connects the socket to the companion when it is not connected, waiting
    // at most 500 ms; whether it is connected afterwards. Silent.
    bool ConnectLocal();
    // One reply payload of the companion: stores what it carries, then
    // tells QML its word.
    void HandleCompanionReply(const QString& payload);
    static QVariantList ParsePrinterList(const QString& text);
    static QVariantMap ParseCurPrinterInfo(const QString& text);
    // The last message handed to SendToCompanion (diagnostics, tests).
    const QString& LastCompanionMessage() const { return m_strLastCompanionMessage; }
    // The algorithm version of the last build started, 0 before any.
    int LastBuildVersion() const { return m_nLastBuildVersion; }

    // Lines kept until the document starts, at most this many.
    static constexpr int kMaxEarlyCmds = 64;

private:
    bool m_bBuilding = false;
    std::shared_ptr<BuildJob> m_pBuildJob;
    std::thread m_BuildThread;
    QString m_strLastCompanionMessage;
    int m_nLastBuildVersion = 0;
    std::deque<QString> m_EarlyCmds;
    QString m_strLastWord;
    TransformCall m_LastTransform;
    // Redraws the 3D view.
    static void Redraw();
    // The 3D/2D switches after entities went.
    void AdjustViewSwitches();
    // "fmds" (single nozzle) and "fmdd" (double nozzle).
    void UserFmd(const QString& param, bool bDouble);
    // One "setflag" form: bit, target, operation.
    void SetFlagBit(const QStringList& tokens);

    // The companion link: false with one prompt when no companion can be
    // reached (strPrintFolder: the job folder of a print that stays there).
    bool ReachCompanion(const QString& strPrintFolder);
    // The frames of the current connection, made anew for each one.
    std::shared_ptr<FrameAssembler> m_pCompanionFrames;
    // Prints sent on the current connection whose answer has not come.
    int m_nPrintsAwaiting = 0;
};
