#pragma once

// The renderer of the 3D view: one per program, created by the hub when the
// view item first synchronises. It owns the camera, the render records of
// every entity, the clip planes, the picking, the layer range, the draw
// passes and the two shader programs, and draws the whole scene once per
// frame, before Qt Quick draws the user interface over it.
//
// One thread: the renderer, its records and every caller share the thread
// of Qt Quick's basic render loop (the program sets QSG_RENDER_LOOP=basic),
// so slots, mouse handlers and frames never overlap. A call from another
// thread is reported once.
//
// GL runs only inside a frame (or in the few operations that make the
// window's context current themselves: PickNegativeSurf, ScreenShot,
// GetLayerImages). The data slots build CPU vertex data and leave it
// pending; the next frame uploads it.

#include <QImage>
#include <QMatrix4x4>
#include <QObject>
#include <QOpenGLFunctions_2_1>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QVector3D>
#include <QVector4D>
#include <QVector>
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <vector>

#include "geometry/base/boundbox3.h"
#include "geometry/base/point3.h"
#include "render/BuildReports.h"
#include "render/RenderHost.h"
#include "render/RenderTypes.h"
#include "render/ShaderData.h"

class CLayers;
class CMesh;
class CPrintTask;
class QMouseEvent;
class QOpenGLFramebufferObject;
class QOpenGLShaderProgram;
class QOpenGLVertexArrayObject;
class QQuickWindow;
class QWheelEvent;

// The shaders read colour arrays of this many entries.
constexpr int MESH_COLORS = 32;
constexpr int LAYER_COLORS = 32;

// One axis-aligned clip plane. nFlags: bits 0-3 the axis (0 x, 1 y, 2 z);
// all of 0xF0 inverted (keeps what lies above dPos); all of 0xF00 enabled.
struct ClipPlane
{
    int nFlags = 0;
    double dPos = 0.0;
};
constexpr unsigned MAX_CLIPS = 6;
constexpr int kClipAxisMask = 0xF;
constexpr int kClipInvertBits = 0xF0;
constexpr int kClipEnableBits = 0xF00;

// The colour array and back colour of one draw with the mesh program.
struct MeshColors
{
    std::vector<QVector4D> colors;
    QVector4D back;
};

// Locations of the mesh program's uniforms, in the order they are queried.
enum MeshUniform : int
{
    U_ProjMatrix,
    U_MvMatrix,
    U_MeMatrix,
    U_NormalMatrix,
    U_LightPos,
    U_ModelColor,
    U_HighLightColor,
    U_BackColor,
    U_PickMode,
    U_CurSurf,
    U_CurFacet,
    U_ClipEnable,
    U_PosClip,
    U_NegClip,
    U_InPlat,
    U_PlatMin,
    U_PlatMax,
    kMeshUniformCount
};
enum PathUniform : int
{
    UP_ProjMatrix,
    UP_MvMatrix,
    UP_PathColor,
    kPathUniformCount
};

// The range [nFrom, nTo) from starts[nFirst] to starts[nLast + 1] of a
// record's layer starts, the layer range clamped to the data at both ends
// (an index beyond the list takes its last entry); false when it is empty:
// no data, or the first layer above the last.
bool LayerDrawRange(const std::vector<int>& starts, long long nFirst, long long nLast, int& nFrom,
                    int& nTo);
// The draws (first vertex, vertex count) of the strips of line data in the
// layers nFirst to nLast. Without bLinks a strip of more than two vertices
// leaves out its first two, the travel from the strip before.
std::vector<std::pair<unsigned, unsigned>> LayerStripDraws(const std::vector<unsigned>& drawStarts,
                                                           const std::vector<int>& layerStarts,
                                                           long long nFirst, long long nLast,
                                                           bool bLinks);

class CDataRender : public QObject, protected QOpenGLFunctions_2_1
{
    Q_OBJECT

public:
    explicit CDataRender(QObject* parent = nullptr);
    ~CDataRender() override;

    // --- State, in the order of the view's design -------------------------
    QPointer<QQuickWindow> m_pWindow;
    QSize m_ViewportSize{-1, -1};
    float m_fModelSize = 500;
    bool m_bPerspective = true;
    float m_fFov = 15;
    float m_fEyeDist = 1000;
    float m_fDepth = 500;
    float m_fKeyStep = 10;
    QMatrix4x4 m_RotMatrix;
    QVector3D m_vPan;
    QVector3D m_vRotCenter;
    QPoint m_ptMouse;
    QPoint m_ptPress;
    bool m_bModelDragged = false;
    bool m_bModelScaled = false;
    bool m_bViewFromBelow = false;
    std::map<int, ShaderData> m_SDataMap;
    std::map<int, std::vector<uint>> m_PauseLayers;
    int m_MeshLocs[kMeshUniformCount];
    int m_PathLocs[kPathUniformCount];
    QMatrix4x4 m_ProjMatrix;
    QMatrix4x4 m_ViewMatrix;
    QMatrix4x4 m_WorldMatrix;
    QVector3D m_vLightDir;
    QVector3D m_vLightDirTop;
    int m_nClipEnable = 0;
    QVector3D m_vPosClip;
    QVector3D m_vNegClip;
    QVector3D m_vPlatMin;
    QVector3D m_vPlatMax;
    std::vector<ClipPlane> m_ClipPlanes;
    int m_nCurAxis = -1;
    // Bit 0 animation running, bit 1 (2) path points shown, bit 2 (4) path
    // links shown.
    int m_nShowFlags = 0;
    int m_nLayer1 = 0;
    int m_nLayer2 = 0;
    int m_nTotalLayers = 100;
    int m_bPainted = 1;
    bool m_bAxisPicked = false;
    bool m_bRecordUndo = true;
    bool m_bPressPending = false;
    PaintMode m_nPaintMode = Paint_Normal;
    PaintMode m_nPickMode = Pick_Entity;
    bool m_bRTPick = false;
    // 1 while the support editor works on one model.
    int m_nSupMode = 0;
    bool m_bPickOrient = false;
    bool m_bOrientClick = false;
    int m_nPathSimuMode = 0;
    int m_nPathColorMode = 1;
    double m_dColorFrom = 0;
    double m_dColorTo = 10;
    int m_nSupEntityID = -1;
    int m_nFixTimes = 100;
    int m_nFixCount = 0;
    int m_nFixStep = 10;
    QString m_strFixParam;
    float m_fPixelSize = 1;
    float m_fDragStep = 1;
    bool m_bInited = false;
    QOpenGLShaderProgram* m_pMeshProgram = nullptr;
    QOpenGLShaderProgram* m_pPathProgram = nullptr;
    QOpenGLFramebufferObject* m_pPickFbo = nullptr;
    QOpenGLFramebufferObject* m_pShotFbo = nullptr;
    // An entity click replaces the selection (1) or toggles it (0).
    int m_bSelectOnly = 1;

    // The last key keyPressEvent handled (-1: none, or a second A in a row).
    int m_nLastKey = -1;
    // When the current normal-fixing run started, and whether its next step
    // is armed on the timer (a run is one chain of steps).
    std::chrono::steady_clock::time_point m_FixStart;
    bool m_bFixPending = false;
    // The fixing run opened the wait dialog.
    bool m_bFixWaiting = false;

    // --- Set by the hub ------------------------------------------------------
    // The outward calls; without one the renderer keeps the display switches
    // itself and its prompts and commands go nowhere.
    void SetHost(IRenderHost* pHost);
    IRenderHost& Host() const;
    // The folder the screenshots are saved in; empty, nothing is saved.
    QString m_strShotFolder;

signals:
    void signal_SelectEntity(int nEntity);
    void signal_PickRenderDone();
    void signal_SetLayerPos(int layer1, int layer2, int layerBottom, int layerTop);
    void signal_FixNormal(QString fixParam);
    void signal_ElementInfo(int nEntityID, int nElementID);
    void signal_SetOrient(int nEntityID, int nElementID);
    void signal_PreviewModeChanged();
    void signal_SetCurSupIdx(int nEntityID);
    void signal_TransmitCmd(QString cmd);

public slots:
    void paint();
    void cleanup();
    void UpdateRender();
    void RotateXY(float angleX, float angleY);
    void RotateZ(float angleZ);
    void ResetRot(float angle, float x, float y, float z);
    void ResetRot_XYZ(float x, float y, float z);
    void MoveXY(float x, float y);
    void RotateCurAxis(float angle);
    void MoveCurAxis(float dis);
    void ResetProject(float fModelSize);
    void ResetProject();
    void ResetWorld(QVector3D min, QVector3D max);
    void ResetView();
    void SetRotateCenter(QVector3D center);
    void SetViewCenter(float x, float y, float z);
    void ShowSingleLayer(int nLayer);
    void onAnimating();
    void Animat(int nFlag);
    void ShowPlane(bool bShow, int nID, QVector3D origin, QVector3D size);
    void ShowEntityPlane(bool bShow, int nEntityID, int nPlaneID, double height);
    void Clip_Init();
    void Clip_SetPos(uint nClipIdx, double dPos);
    void Clip_Enable(uint nClipIdx, int bEnable);
    void Clip_Toggle(uint nClipIdx);
    void Clip_Invert(uint nClipIdx);
    void Clip_Turn(uint nClipIdx);
    void Clip_VerifyPos(uint nClipIdx);
    void EnterSupMode();
    void ExitSupMode();
    void onForceUpdate();
    void ShowGroupColor(int nEntityID, int nFlag);
    void ScreenShot(int nWidth, int nHeight);
    void GetLayerImages();
    void PickNegativeSurf(std::vector<int>& surf_Negative, std::vector<int>& surf_Positive);
    void StatisticNegativeSurf(std::vector<uint32_t>& pixelBuf, std::vector<int>& surf_Negative,
                               std::vector<int>& surf_Positive);
    void CatchErrorNormal();
    void ToggleShowPoint();
    void ToggleShowLink();
    void SetPickMode(PaintMode nMode);
    bool IsPickingOrient();
    void EnterPickOrientMode(bool bEnter);
    void SetRTPick(bool bRTPick);
    void PaintAndReadPickBuffer(std::vector<uint32_t>& resultBuf);
    void PickThingByID(PaintMode nMode, int nEntityID, int nIndex);
    void PickAxisByID(int nEntityID);
    void mousePressed(double x, double y, int button, int buttons, int modifiers);
    void mouseMove(double x, double y, int button, int buttons, int modifiers);
    void mouseRelease(double x, double y, int button, int buttons, int modifiers);
    void mouseWheel(int x, int y, int modifiers);
    void SetTotalLayers(int nLayers, bool bShowAll);
    void layerPos(int nStart, int nEnd, int nSpace);
    void UpdateTotalLayer();
    void keyPressEvent(int key, int modifier);
    void AddMeshGLData(const CMesh* mesh);
    void AddLayerGLData(const CLayers* layers);
    void AddTaskGLData(const void* pTask, int nEntityID);
    void UpdateMeshGLData(const CMesh* mesh);
    void UpdateSupportsData(const void* data);
    void UpdateSupportData(const void* pSup, int nParentID);
    void UpdateLayersGLData(const CLayers* layers);
    void UpdateTaskGLData(const void* pTask, int nEntityID);
    void ActionFinish(int nFunc, int nRet);
    void DelEntityData(QVector<int> nEntityIDs, QString name);
    bool UpdateEntityBox(int nEntityID, QVector3D min, QVector3D max);
    void SetEntityTypeColor(int nEntityID, int nType, QVector<QVector4D> colors);
    void SetEntitySDataFlags(int nEntityID, QVector<int> bits, QVector<int> values);
    void SetParent(int nParentID, int nChildID);
    void SetFixNormalCount(int nTimes, int nStep, QString fixParam);
    void ElementInfo(int nEntityID, int nElementID);
    void UpdateEntityBoxByDoc(std::vector<int> entityIDs, bool bUpdateVolArea);
    void SetEntityGroupBit(int nTypeMask, int nBit, BitOperate bitOp);
    void HideEntityGroup(int nTypeMask, BitOperate bitOp);
    void SetPauseLayers(std::map<int, std::vector<uint>> pauseLayers);
    void SetPathColorMode(int nMode);
    void SetPathSimuMode(int nMode);
    void UpdateModelTreeByRender();
    void TransmitCmd(QString cmd);

public:
    // --- Frame (CDataRender.cpp) ---------------------------------------------
    // Called by the hub with the window size in device pixels; an empty size
    // (a minimised window) is ignored.
    void SetViewport(QSize size);
    // One paint pass into the bound frame buffer, in the current paint mode.
    void PaintScene();
    void InitGL();
    // The window's device pixel ratio, 1 without a window.
    qreal DevicePixelRatio() const;

    // --- Records (RenderRecords.cpp) -----------------------------------------
    ShaderData* FindShaderData(int nEntityID);
    const ShaderData* FindShaderData(int nEntityID) const;
    void GetEntityBox(int nEntityID, QVector3D& min, QVector3D& max) const;
    bool TestEntityStateBit(int nEntityID, uint nBit) const;
    void SetEntityStateBit(int nEntityID, uint nBit, BitOperate bitOp);
    bool IsEntitySelected(int nEntityID) const;
    bool IsEntityTransparent(int nEntityID) const;
    QVector4D GetEntityColor(int nEntityID) const;
    int GetEntitySurfIndex(int nEntityID) const;
    QMatrix4x4 GetEntityTransMatrix(int nEntityID) const;
    bool IsVisible(const ShaderData* pData) const;
    bool IsEntityVisible(int nEntityID) const;
    void SetShow3D(bool bShow);
    void SetShow2D(bool bShow);
    bool IsShow3D() const;
    bool IsShow2D() const;
    void SelectModels(bool bReset, std::vector<int> ids);
    std::vector<ShaderData*> CollectDataByType(int nTypeMask);
    void ResetEntityTransform(int nEntityID);
    void DeletePlatformData();
    // Bytes of vertex data that records still hold on the CPU side.
    size_t PendingVertexBytes() const;

    // --- Entity transforms with undo (RenderTransforms.cpp) ------------------
    // The transform operations of the commands (CmdProcessor's TransFunc):
    // a vector, the entity ids (empty: the selected models and layer
    // entities) and whether the document recomputes the boxes afterwards.
    // A record whose ancestor is in the same list moves with it only.
    void RotateEntities(QVector3D v, std::vector<int> ids, bool bUpdate);
    void ScaleEntities(QVector3D v, std::vector<int> ids, bool bUpdate);
    void MoveEntities(QVector3D v, std::vector<int> ids, bool bUpdate);
    void MoveCenterTo(QVector3D target, std::vector<int> ids, bool bUpdate);
    void MoveMinTo(QVector3D target, std::vector<int> ids, bool bUpdate);
    void ScaleEntitiesTo(QVector3D target, std::vector<int> ids, bool bUpdate);
    void ScaleAllTo(QVector3D target, std::vector<int> ids, bool bUpdate);
    // Takes back the last step of each record (empty: the selection); its
    // descendants follow.
    void UndoTransform(std::vector<int> ids);
    // The selection back to the identity, its steps forgotten; descendants
    // follow.
    void ResetEntities();
    // The common step: M applied after the record's transform, the record's
    // undo step when steps are recorded, the record's descendants carried
    // along. False (nothing changed) when a result would not be finite or
    // could not be undone.
    bool ApplyTransform(ShaderData& data, const QMatrix4x4& M);
    // Turns the entity so that the facet of this model-space normal faces
    // the platform (one undoable step).
    void ApplyOrient(int nEntityID, _Point3<double> normal);
    // The steps of a mouse drag; true when the step changed something.
    bool DragRotate(float angle);
    bool DragScale(float f);
    bool DragMove(float dx, float dy);

    // --- Camera (RenderCamera.cpp) -------------------------------------------
    void UpdateProjection();
    void RotateViewX(float angle);
    void RotateViewY(float angle);
    void RotateViewZ(float angle);
    static QMatrix4x4 MatrixLinearPart(const QMatrix4x4& matrix);
    void HandleMousePress(QMouseEvent* event);
    void HandleMouseMove(QMouseEvent* event);
    void HandleMouseRelease(QMouseEvent* event);
    void HandleMouseWheel(QWheelEvent* event);

    // --- Clip planes (RenderClip.cpp) ------------------------------------------
    void UpdateClipUniforms();
    void SetClipUniforms();
    void ClearClipEnable();

    // --- Picking (RenderPick.cpp) ----------------------------------------------
    void EnsurePickFbo();
    void HandlePickPixel(uint32_t value);
    // The RGBA value of the bound frame buffer's pixel at (x, y), y counted
    // from the top; 0xFFFFFFFF (the background) outside the viewport.
    uint32_t ReadPixelAt(int x, int y);

    // --- Planes, layer range, screenshots (RenderLayerRange.cpp) ----------------
    void EnsureShotFbo(int nWidth, int nHeight);

    // --- Mesh, shadow, platform, plane and axis draws (RenderMeshDraws.cpp) -----
    void DrawMeshList(const std::vector<ShaderData*>& list);
    void DrawMeshData(ShaderData& data, GLenum frontMode, GLenum backMode);
    void DrawShadow(ShaderData& data);
    void DrawChildLines(ShaderData& data, GLenum mode);
    void DrawPlatform();
    void DrawBuildBox(QVector3D min, QVector3D max);
    void DrawPlanes();
    void DrawAxisHandles();
    void DrawAxisGizmo();
    QMatrix4x4 WireOffsetMatrix() const;
    void SetPlatUniforms(const ShaderData& data);
    // Binds the record's vertices and the mesh program and sets every
    // uniform of a draw of it: matrices, colour array, the rest.
    void BeginMeshDraw(ShaderData& data, const QMatrix4x4& model, bool bWire);
    // Blending with (source alpha, the factor), no depth writes and, when
    // asked, back faces culled; the end undoes all three.
    void BeginTransparency(GLenum nDestinationFactor, bool bCullBackFaces);
    void EndTransparency();
    // The light, paint mode, highlight, clip and platform uniforms of a draw
    // of the record with the mesh program.
    void SetRecordUniforms(const ShaderData& data);
    // The gizmo's records in id order (six are expected).
    std::vector<ShaderData*> AxisRecords();

    // --- Layer and path passes, colour arrays (RenderLayerDraws.cpp) ------------
    void CreateMeshVAO(ShaderData& data, const GLMeshData& glData);
    void CreateLineVAO(ShaderData& data, const GLPathData& glData);
    void DrawLayers(const std::vector<ShaderData*>& list);
    void DrawLayerLines(ShaderData& data, GLenum primitive);
    void DrawPathMesh(ShaderData& data, GLenum polygonMode);
    void DrawPauseLayers();
    void DrawPathMeshLayer(ShaderData& data, int nLayer);
    MeshColors BuildMeshColors(const ShaderData& data, bool bWire);
    // The path colour array of a line draw of the record (steps 3 to 6 of
    // the line pass), for the given primitive.
    std::vector<QVector4D> BuildLineColors(const ShaderData& data, GLenum primitive);

    // --- Path colour scheme --------------------------------------------------
    void LoadPathColorScheme(const QString& strScheme);

    // --- Selection, visibility, group bits (RenderSelection.cpp) ----------------
    std::vector<ShaderData*> GetEntitiesByType(int nTypeMask,
                                               const std::vector<std::pair<int, bool>>& conds);
    std::vector<ShaderData*> GetEntitiesBySel(int nTypeMask, bool bSelected);
    std::vector<int> GetEntityIDs(int nTypeMask, bool bSelected);
    std::vector<int> GetSelectedIDs();
    std::vector<int> GetVisibleIDs(int nTypeMask);
    std::vector<int> GetSelectedModelIDs();
    std::vector<ShaderData*> GetOpaqueMeshes();
    std::vector<ShaderData*> GetTransparentMeshes();
    int GetNextEntityID(int nTypeMask, int nEntityID);
    std::vector<ShaderData*> GetShownEntities();
    bool GetEntitiesBox(int nTypeMask, QVector3D& min, QVector3D& max, bool bSelectedOnly,
                        bool bVisibleOnly);
    static bool IsMasterMesh(const ShaderData* pData);
    void SetStateBitByType(int nTypeMask, int nBit, BitOperate bitOp);
    void SetStateBitBySel(int nTypeMask, bool bSelected, int nBit, BitOperate bitOp);
    void FlipBitOfSelected(int nTypeMask, int nBit);
    void FlipBitOfUnselected(int nTypeMask, int nBit);
    void SelectSupports(int nTypeMask, const std::vector<int>& ids, int nBit);
    void SelectOnly(int nTypeMask, int nEntityID);
    void SelectAllOfType(int nTypeMask, BitOperate bitOp);
    void SelectNext(int nTypeMask);

private:
    // Report-once flags of the frame's invariants: a broken record would
    // otherwise raise a report per frame.
    struct FrameReports
    {
        OnceReport thread;
        OnceReport meshKind;
        OnceReport entityList;
        OnceReport meshColors;
        OnceReport pathColors;
        OnceReport customColors;
        OnceReport layerKind;
        OnceReport axisCount;
        OnceReport clipAxis;
    };

    static bool MatchesMask(const ShaderData& data, int nTypeMask);
    static void ApplyBit(std::bitset<kRecordBits>& bits, int nBit, int nOp);
    // Reports a call from another thread than the renderer's (once).
    void CheckThread();
    // Makes the window's context current for the operations that draw
    // outside a frame; false when there is none.
    bool MakeContextCurrent();
    // The frame around the passes that draw outside the window's frame:
    // context, initialisation, uploads and the paint mode; the end restores
    // Paint_Normal, the window's viewport and Qt Quick's GL state.
    bool BeginOffscreenPass(PaintMode nMode);
    void EndOffscreenPass();
    // Uploads pending vertex data and releases retired GPU objects; the
    // context must be current.
    void FlushGpuWork();
    // Hands the GPU objects of the record (with bNested, also those of its
    // nested records) to the release list.
    void RetireGpuObjects(ShaderData& data, bool bNested);
    void ReleaseRetiredGpuObjects(bool bContextCurrent);
    void EraseRecord(std::map<int, ShaderData>::iterator it);
    ShaderData& CreateShaderData(int nEntityID);
    // A new record of a layer model or task: kind and colours.
    ShaderData& CreateLayerRecord(int nEntityID);
    // Stores a valid box as the record's; reports an invalid one.
    bool StoreBox(ShaderData& data, const _BoundBox3<_Point3<double>>& box);
    // Leaves vertex data for the next frame and takes its ranges; tubes and
    // lines of layer records also set or clear T_PathMesh.
    void SetPendingData(ShaderData& data, std::unique_ptr<GLMeshData> glData);
    void SetPendingData(ShaderData& data, std::unique_ptr<GLPathData> glData);
    void SetPendingTubes(ShaderData& data, std::unique_ptr<GLMeshData> glData);
    void SetPendingLines(ShaderData& data, std::unique_ptr<GLPathData> glData);
    void UploadPending(ShaderData& data);
    void BuildTaskData(ShaderData& data, CPrintTask& task);
    void SetClipPlaneFlags(uint nClipIdx, int nFlags);
    bool ValidClipIndex(uint nClipIdx);
    // The fill colour of the 32 slots of the line and tube passes before the
    // per-record rules: path colours by colour mode.
    std::vector<QVector4D> PathColorsByMode();
    // The colour table's model palette, repeated to MESH_COLORS entries.
    std::vector<QVector4D> ModelPalette();
    const QVector4D& CustomColorAt(const ShaderData& data, size_t nIndex);
    // Draws the strips of the layers nFirstLayer to nLastLayer of a line
    // record (the range clamped to the data) with the link rule.
    void DrawLayerStrips(ShaderData& data, GLenum primitive, int nFirstLayer, int nLastLayer);
    // Binds the record's vertices for a draw (its vertex array, or without
    // one its buffer with the attribute pointers) and releases them.
    void BindVertices(ShaderData& data);
    void ReleaseVertices(ShaderData& data);
    void SetAttributePointers(bool bLineLayout);
    void SetPathMatrices(const ShaderData& data, bool bWireOffset);
    void SetMeshMatrices(const QMatrix4x4& model, const QMatrix4x4& view,
                         const QMatrix4x4& transMatrix);
    void SetMeshColorUniforms(const MeshColors& colors, const QVector4D& highlight);
    // The box of the visible mesh and layer records that are selected, or of
    // all visible ones when none is; false when there is none.
    bool SelectionOrVisibleBox(QVector3D& min, QVector3D& max);
    void ReportShaderFailure(const char* szName, const char* szStep, const QString& strLog);
    // Compiles and links one program, the attributes bound to locations 0,
    // 1, ... in order; false (reported once) when it does not build.
    bool BuildProgram(QOpenGLShaderProgram*& pProgram, const char* szName, const char* szVertex,
                      const char* szFragment, std::initializer_list<const char*> attributes);

    enum class TransKind
    {
        Rotate,
        Move,
        Scale
    };
    // The permission rule of a step of this kind and vector on the record.
    bool TransformAllowed(const ShaderData& data, TransKind kind, const QVector3D& v) const;
    // The records an operation applies to, into m_TransformTargets: an empty
    // list stands for the selection; missing ids are reported, refused ones,
    // repeats and those whose ancestor is in the list left out.
    void CollectTargets(const std::vector<int>& ids, TransKind kind, const QVector3D& v);
    // The ids the operation's box update names: the given ones, or the
    // selection for an empty list.
    std::vector<int> UpdateIDs(const std::vector<int>& ids);
    // MoveCenterTo (bCentre) and MoveMinTo: the box centre or minimum to the
    // target on the axes below 100000 in magnitude.
    void MoveReferenceTo(const QVector3D& target, const std::vector<int>& ids, bool bUpdate,
                         bool bCentre);
    // Sets the record to newMatrix (and box) and carries its descendants by
    // the change, unrecorded; records whose handedness turns are queued for
    // FlipMesh.
    void SetRecordTransform(ShaderData& data, const QMatrix4x4& newMatrix, const QVector3D* pBoxMin,
                            const QVector3D* pBoxMax);
    void CarryDescendants(ShaderData& data, const QMatrix4x4& change, bool bFlip);
    // The linear map about each target's box centre, then the flips.
    void ApplyAboutCentres(const QMatrix4x4& linear);
    // The descendants' transforms after M, into m_CarryScratch; false when
    // one would not be finite.
    bool StageSubtree(const ShaderData& data, const QMatrix4x4& M);
    // Asks the document to flip the queued meshes (after the operation, since
    // the document delivers the renderer's pending calls first).
    void FlushPendingFlips();
    void SetRotCenterToSelection();
    // One step of the normal-fixing run, and its end.
    void FixNormalStep();
    void EndFixNormal();

    std::vector<ShaderData*> m_TransformTargets;
    std::vector<int> m_TransformIDs;
    std::vector<std::pair<ShaderData*, QMatrix4x4>> m_CarryScratch;
    std::vector<int> m_PendingFlips;
    IRenderHost* m_pHost = nullptr;
    std::unique_ptr<IRenderHost> m_pLocalHost;
    FrameReports m_Reports;
    bool m_bShaderReported = false;
    std::vector<QOpenGLVertexArrayObject*> m_RetiredVaos;
    std::vector<QOpenGLBuffer> m_RetiredBuffers;
};
