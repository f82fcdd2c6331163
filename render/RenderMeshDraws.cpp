// The passes of a frame that draw with the mesh program: models and
// supports, their shadows and surface outlines, the platform with its
// build-volume box, the plane entities, the transform gizmo around the
// selection and the orientation gizmo in the lower left corner.

#include <QOpenGLShaderProgram>
#include <algorithm>
#include <cmath>

#include "foundation/ColorDef.h"
#include "render/CDataRender.h"
#include "render/RenderCheck.h"
#include "render/RenderColors.h"

namespace
{
// The platform is drawn this far below (or, seen from below, above) its
// top, so that shadows and the models' bottoms stay visible on it.
constexpr float kPlatformOffset = 0.1f;
// Shadows lie below the platform top; a selected model's above the others.
constexpr float kSelectedShadowDepth = -0.15f;
constexpr float kShadowDepth = -0.2f;
constexpr float kShadowDim = 0.8f;
// Outlines of surfaces in the dark slots that would otherwise show travel
// colours.
const QVector4D kOutlineColor(0.1f, 0.1f, 0.1f, 0.5f);

// The gizmo: six handles, the move arrows of x, y, z, then the rotation
// rings about them, all built along +x and turned onto their axes.
constexpr int kHandleCount = 6;
struct HandleTurn
{
    float angle;
    QVector3D axis;
};
const HandleTurn kHandleTurns[3] = {
    {0, QVector3D(1, 0, 0)}, {90, QVector3D(0, 0, 1)}, {90, QVector3D(0, -1, 0)}};
// Above this axis value the current handle is a rotation ring.
constexpr int kFirstRing = 16;
// The current handle is drawn opaque and larger; a ring also moves back
// along its own x axis, so that it sits around the selection.
const QVector3D kCurrentArrowScale(1.1f, 2, 2);
const QVector3D kCurrentRingScale(2, 2, 2);
// In the ring's own units: DrawAxisHandles applies it before the scale, so the ring moves by 30
// times the common scale s.
const QVector3D kCurrentRingOffset(-15, 0, 0);
constexpr float kMaxHandleScale = 10;
// The orientation gizmo: a square of this many logical pixels at the left
// edge, this many device pixels above the bottom, seen from this distance.
constexpr int kGizmoSize = 100;
constexpr int kGizmoBottom = 60;
// The near and far planes leave 100 units on each side of the origin. At this distance the 15
// degree opening shows about 66 units up and down from the centre.
constexpr float kGizmoEye = 500;
constexpr float kGizmoNear = 400;
constexpr float kGizmoFar = 600;
constexpr float kGizmoFov = 15;
constexpr float kGizmoCurrentScale = 1.5f;

// Axis values 0 to 2 are the arrows and 16 to 18 the rings, which become handles 3 to 5; 17 gives
// 4. Other values give -1, no current handle.
int HandleIndexOf(int nAxis)
{
    if (nAxis >= 0 && nAxis < 3)
        return nAxis;
    if (nAxis >= kFirstRing && nAxis < kFirstRing + 3)
        return nAxis - kFirstRing + 3;
    return -1;
}

QMatrix4x4 TurnOfHandle(int nHandle)
{
    QMatrix4x4 m;
    const HandleTurn& turn = kHandleTurns[nHandle % 3];
    m.rotate(turn.angle, turn.axis);
    return m;
}
}  // namespace

QMatrix4x4 CDataRender::WireOffsetMatrix() const
{
    QMatrix4x4 m;
    // Grows with the opening angle and the eye distance: at 20 degrees and distance 5000 it is 2 *
    // 5000 / 50000 = 0.2. Callers put it between the world and view matrices, so the shift runs
    // along z after the model is turned.
    m.translate(0, 0, std::sqrt(m_fFov / 5) * m_fEyeDist / 50000);
    return m;
}

// The program must be bound. The normal matrix is made without the view, so normals are turned by
// the model matrix alone; the view reaches only the position matrix.
void CDataRender::SetMeshMatrices(const QMatrix4x4& model, const QMatrix4x4& view,
                                  const QMatrix4x4& transMatrix)
{
    m_pMeshProgram->setUniformValue(m_MeshLocs[U_ProjMatrix], m_ProjMatrix);
    m_pMeshProgram->setUniformValue(m_MeshLocs[U_MvMatrix], view * model);
    m_pMeshProgram->setUniformValue(m_MeshLocs[U_MeMatrix], transMatrix);
    m_pMeshProgram->setUniformValue(m_MeshLocs[U_NormalMatrix], model.normalMatrix());
}

void CDataRender::SetMeshColorUniforms(const MeshColors& colors, const QVector4D& highlight)
{
    m_pMeshProgram->setUniformValueArray(m_MeshLocs[U_ModelColor], colors.colors.data(),
                                         MESH_COLORS);
    m_pMeshProgram->setUniformValue(m_MeshLocs[U_HighLightColor], highlight);
    m_pMeshProgram->setUniformValue(m_MeshLocs[U_BackColor], colors.back);
}

// Binds the vertices and the program and fills in the uniforms, then leaves both bound. The caller
// issues the draw call and releases the program and the vertices.
void CDataRender::BeginMeshDraw(ShaderData& data, const QMatrix4x4& model, bool bWire)
{
    BindVertices(data);
    m_pMeshProgram->bind();
    SetMeshMatrices(model, bWire ? m_ViewMatrix * WireOffsetMatrix() : m_ViewMatrix,
                    data.transMatrix);
    const MeshColors colors = BuildMeshColors(data, bWire);
    SetMeshColorUniforms(colors, bWire ? colors.colors[0] : RoleColor(ColorDef::kHighlight));
    SetRecordUniforms(data);
}

void CDataRender::BeginTransparency(GLenum nDestinationFactor, bool bCullBackFaces)
{
    glEnable(GL_BLEND);
    // With GL_SRC_ALPHA as the destination factor both colours are weighted alike: alpha 0.5 gives
    // half the sum of new and old.
    glBlendFunc(GL_SRC_ALPHA, nDestinationFactor);
    // The depth test still applies, but transparent faces leave no depth behind that would hide
    // what is drawn after them.
    glDepthMask(GL_FALSE);
    if (bCullBackFaces)
    {
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
    }
}

// Must follow each BeginTransparency. With the depth mask left off, later draws would not write
// depth and glClear would not clear it.
void CDataRender::EndTransparency()
{
    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
    glDisable(GL_CULL_FACE);
}

void CDataRender::SetRecordUniforms(const ShaderData& data)
{
    const QVector3D light = data.typeFlag[T_Sup] ? m_vLightDirTop : m_vLightDir;
    m_pMeshProgram->setUniformValue(m_MeshLocs[U_LightPos], light * m_fEyeDist);
    m_pMeshProgram->setUniformValue(m_MeshLocs[U_PickMode], int(m_nPaintMode));
    m_pMeshProgram->setUniformValue(m_MeshLocs[U_CurSurf], data.nCurSurf);
    m_pMeshProgram->setUniformValue(m_MeshLocs[U_CurFacet], data.nCurFacet);
    SetClipUniforms();
    SetPlatUniforms(data);
}

void CDataRender::SetPlatUniforms(const ShaderData& data)
{
    // 1 for records flagged T_Mesh or T_PathMesh and 0 for the rest. The box itself is what
    // DrawPlatform stored last.
    const bool bInPlat = data.typeFlag[T_Mesh] || data.typeFlag[T_PathMesh];
    m_pMeshProgram->setUniformValue(m_MeshLocs[U_InPlat], bInPlat ? 1 : 0);
    m_pMeshProgram->setUniformValue(m_MeshLocs[U_PlatMin], m_vPlatMin);
    m_pMeshProgram->setUniformValue(m_MeshLocs[U_PlatMax], m_vPlatMax);
}

void CDataRender::DrawMeshList(const std::vector<ShaderData*>& list)
{
    for (ShaderData* pData : list)
    {
        DrawMeshData(*pData, GL_FILL, GL_FILL);
        if (pData->stateFlag[S_Wire])
            DrawMeshData(*pData, GL_LINE, GL_LINE);
    }
}

// One fill or line pass over a whole record, followed in a normal fill pass by its outlines and
// its shadow. The front mode alone decides whether it counts as a wire pass.
void CDataRender::DrawMeshData(ShaderData& data, GLenum frontMode, GLenum backMode)
{
    RENDER_CHECK_ONCE(m_Reports.meshKind,
                      data.typeFlag[T_Mesh] || data.typeFlag[T_Plat] || data.typeFlag[T_Axis] ||
                          data.typeFlag[T_Plane],
                      "data.typeFlag[T_Mesh] || data.typeFlag[T_Plat] || data.typeFlag[T_Axis] || "
                      "data.typeFlag[T_Plane]");
    // The last entry of drawStarts is the record's vertex count, here and in DrawShadow, so an
    // empty table has to be turned away first.
    if (!IsVisible(&data) || !m_pMeshProgram || data.drawStarts.empty())
        return;
    const bool bWire = frontMode == GL_LINE;
    const bool bPickFrame = m_nPaintMode != Paint_Normal;
    const int nID = data.nEntityID;

    // The wall blends over what lies behind it; planes show both faces.
    const bool bBlend = data.stateFlag[S_Transparent] && !bPickFrame;
    if (bBlend)
        BeginTransparency(nID == ID_PLAT_WALL ? GL_ONE_MINUS_SRC_ALPHA : GL_SRC_ALPHA,
                          nID < kFirstPlaneID || nID > kLastPlaneID);

    QMatrix4x4 model = m_WorldMatrix;
    // Applied before the world matrix, so the shift follows the scene's own z however the scene is
    // turned.
    if (data.typeFlag[T_Plat])
        model.translate(0, 0, m_bViewFromBelow ? kPlatformOffset : -kPlatformOffset);
    model = model * data.transMatrix;

    BeginMeshDraw(data, model, bWire);
    glPolygonMode(GL_FRONT, frontMode);
    glPolygonMode(GL_BACK, backMode);
    glDrawArrays(GL_TRIANGLES, 0, GLsizei(data.drawStarts.back()));
    m_pMeshProgram->release();
    // A line pass leaves the fill mode in every frame: the next draw, pick
    // frames included, fills its triangles.
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    if (bBlend)
        EndTransparency();

    if (!bPickFrame && !bWire)
    {
        for (ShaderData& sub : data.subDatas)
        {
            if (!sub.typeFlag[T_Outline])
                continue;
            sub.transMatrix = data.transMatrix;
            sub.boxMin = data.boxMin;
            sub.boxMax = data.boxMax;
            sub.undoList.clear();
            // Binds and releases its own vertices, so the mesh's are no longer bound afterwards;
            // DrawShadow binds them again.
            DrawChildLines(sub, GL_LINE_STRIP);
        }
        if (IsEntity(nID))
        {
            const ShaderData* pFloor = FindShaderData(kFirstPlatformID);
            // A shadow needs a floor to fall on: the first platform must exist and not be hidden,
            // and the view must come from above.
            if (pFloor && !pFloor->stateFlag[S_Hidden] && !m_bViewFromBelow)
                DrawShadow(data);
        }
    }
    ReleaseVertices(data);
}

void CDataRender::DrawShadow(ShaderData& data)
{
    const bool bSelected = data.stateFlag[S_Selected];
    QMatrix4x4 flatten;
    // Matrix products act from the right: the record's transform first, then z becomes 0, then the
    // shift. A point placed at (3, 4, 25) lands at (3, 4, -0.2) for an unselected record. With
    // shift and scale swapped the depth would be lost.
    flatten.translate(0, 0, bSelected ? kSelectedShadowDepth : kShadowDepth);
    flatten.scale(1, 1, 0);
    const QMatrix4x4 model = m_WorldMatrix * flatten * data.transMatrix;

    BindVertices(data);
    m_pMeshProgram->bind();
    SetMeshMatrices(model, m_ViewMatrix, data.transMatrix);
    m_pMeshProgram->setUniformValue(m_MeshLocs[U_LightPos], m_vLightDir * m_fEyeDist);
    const ColorDef& table = *ColorDef::GetInstance();
    const QVector4D c = bSelected ? kShadowDim * CustomColorAt(data, 0)
                                  : ToVector(table.SingleColors[ColorDef::kDarkGray]);
    MeshColors colors;
    colors.colors.assign(MESH_COLORS, c);
    colors.back = c;
    SetMeshColorUniforms(colors, ToVector(table.SingleColors[ColorDef::kHighlight]));
    // Set apart from m_nPaintMode, which is Paint_Normal here. Uniforms not set in this method,
    // such as the platform box, keep the values DrawMeshData gave the program for the same record.
    m_pMeshProgram->setUniformValue(m_MeshLocs[U_PickMode], int(Paint_Shaded));
    m_pMeshProgram->setUniformValue(m_MeshLocs[U_CurSurf], data.nCurSurf);
    m_pMeshProgram->setUniformValue(m_MeshLocs[U_CurFacet], data.nCurFacet);
    SetClipUniforms();
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glDrawArrays(GL_TRIANGLES, 0, GLsizei(data.drawStarts.back()));
    m_pMeshProgram->release();
}

void CDataRender::DrawChildLines(ShaderData& data, GLenum mode)
{
    if (!IsVisible(&data) || !m_pPathProgram || data.drawStarts.size() < 2)
        return;
    const QMatrix4x4 model = m_WorldMatrix * data.transMatrix;
    BindVertices(data);
    m_pPathProgram->bind();
    m_pPathProgram->setUniformValue(m_PathLocs[UP_ProjMatrix], m_ProjMatrix);
    // The outline lies on the mesh surface, and the offset keeps the two from sharing a depth.
    m_pPathProgram->setUniformValue(m_PathLocs[UP_MvMatrix],
                                    m_ViewMatrix * WireOffsetMatrix() * model);
    const ColorDef& table = *ColorDef::GetInstance();
    RENDER_CHECK_ONCE(m_Reports.pathColors, int(table.PathColors.size()) == LAYER_COLORS,
                      "pathColor.size() == LAYER_COLORS");
    std::vector<QVector4D> pathColor(LAYER_COLORS);
    for (int i = 0; i < LAYER_COLORS && !table.PathColors.empty(); ++i)
        pathColor[size_t(i)] = ToVector(table.PathColors[size_t(i) % table.PathColors.size()]);
    pathColor[0] = kOutlineColor;
    pathColor[15] = kOutlineColor;
    m_pPathProgram->setUniformValueArray(m_PathLocs[UP_PathColor], pathColor.data(), LAYER_COLORS);
    for (size_t k = 1; k < data.drawStarts.size(); ++k)
    {
        const unsigned a = data.drawStarts[k - 1];
        const unsigned b = data.drawStarts[k];
        if (b > a)
            glDrawArrays(mode, GLint(a), GLsizei(b - a));
    }
    m_pPathProgram->release();
    ReleaseVertices(data);
}

void CDataRender::DrawPlatform()
{
    ShaderData* pFirst = nullptr;
    for (auto& [nID, data] : m_SDataMap)
    {
        if (!data.typeFlag[T_Plat])
            continue;
        if (!pFirst)
            pFirst = &data;
        DrawMeshData(data, GL_FILL, GL_FILL);
    }
    if (pFirst && IsVisible(pFirst))
    {
        DrawBuildBox(pFirst->boxMin, pFirst->boxMax);
        // SetPlatUniforms reads this box for the draws that follow; anything drawn earlier uses
        // the values stored before.
        m_vPlatMin = pFirst->boxMin;
        m_vPlatMax = pFirst->boxMax;
    }
}

void CDataRender::DrawBuildBox(QVector3D min, QVector3D max)
{
    // The box uses the fixed pipeline, so the shader program is switched off and the matrix stacks
    // are used. Both stacks are pushed first and popped at the end.
    glUseProgram(0);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    // Projection and view are both multiplied onto the model-view stack, projection first, and the
    // projection stack stays identity. The product is the same as with separate stacks.
    glMultMatrixf(m_ProjMatrix.constData());
    glMultMatrixf(m_ViewMatrix.constData());

    const ColorRGBA& c = ColorDef::GetInstance()->SingleColors[ColorDef::kLineOverlay];
    const GLfloat color[4] = {c.r, c.g, c.b, c.a};
    glColor4fv(color);
    glLineWidth(2.0f);
    glEnable(GL_LINE_SMOOTH);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

    const QVector3D corners[8] = {
        {min.x(), min.y(), min.z()}, {max.x(), min.y(), min.z()}, {max.x(), max.y(), min.z()},
        {min.x(), max.y(), min.z()}, {min.x(), min.y(), max.z()}, {max.x(), min.y(), max.z()},
        {max.x(), max.y(), max.z()}, {min.x(), max.y(), max.z()},
    };
    // Bottom rectangle, top rectangle, the four verticals.
    const int edges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                              {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    glBegin(GL_LINES);
    for (const auto& edge : edges)
    {
        for (int nEnd : edge)
        {
            const QVector3D p = m_WorldMatrix.map(corners[nEnd]);
            const GLfloat v[3] = {p.x(), p.y(), p.z()};
            glVertex3fv(v);
        }
    }
    glEnd();

    glDisable(GL_LINE_SMOOTH);
    glDisable(GL_BLEND);
    // The matrix mode is still model-view, so that stack is popped first; the mode is model-view
    // again on leaving.
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
}

void CDataRender::DrawPlanes()
{
    for (auto& [nID, data] : m_SDataMap)
    {
        if (data.typeFlag[T_Plane])
            DrawMeshData(data, GL_FILL, GL_FILL);
    }
}

std::vector<ShaderData*> CDataRender::AxisRecords()
{
    // Pointers into m_SDataMap, to be used at once and not kept beyond a change of the map. Their
    // order sets the handle number: 0 to 2 are arrows, 3 to 5 rings.
    std::vector<ShaderData*> axes;
    for (auto& [nID, data] : m_SDataMap)
    {
        if (data.typeFlag[T_Axis])
            axes.push_back(&data);
    }
    RENDER_CHECK_ONCE(m_Reports.axisCount, axes.size() <= 6, "axises.size() <= 6");
    return axes;
}

void CDataRender::DrawAxisHandles()
{
    const std::vector<ShaderData*> axes = AxisRecords();
    // A negative axis hides the gizmo. A value that names no handle, such as 5, still shows it,
    // with all handles transparent.
    if (axes.empty() || m_nCurAxis < 0)
        return;
    QVector3D min;
    QVector3D max;
    if (!SelectionOrVisibleBox(min, max))
        return;
    // The handles have to show through the models, so the scene's depth is dropped; draws that
    // follow can no longer be hidden by the scene.
    glClear(GL_DEPTH_BUFFER_BIT);

    QVector3D scales[kHandleCount] = {{1, 1, 1}, {1, 1, 1}, {1, 1, 1},
                                      {1, 1, 1}, {1, 1, 1}, {1, 1, 1}};
    QVector3D offsets[kHandleCount];
    const int nCurrent = HandleIndexOf(m_nCurAxis);
    if (nCurrent >= 0 && nCurrent < 3)
    {
        scales[nCurrent] = kCurrentArrowScale;
    }
    else if (nCurrent >= 3)
    {
        scales[nCurrent] = kCurrentRingScale;
        offsets[nCurrent] = kCurrentRingOffset;
    }
    const QVector3D c = (min + max) * 0.5f;
    // Keeps the handles near the same size on screen: at 20 degrees and distance 3000, s is 2 * 2
    // = 4. From distance 7500 on, the limit of 10 holds and they shrink.
    const float s = std::min(m_fFov / 10 * m_fEyeDist / 1500, kMaxHandleScale);

    const size_t nHandles = std::min(axes.size(), size_t(kHandleCount));
    for (size_t i = 0; i < nHandles; ++i)
    {
        ShaderData& data = *axes[i];
        QMatrix4x4 m;
        // Vertices meet these steps in reverse: offset, scale, turn, and last the move to the
        // centre of the box.
        m.translate(c);
        m = m * TurnOfHandle(int(i));
        m.scale(s * scales[i]);
        m.translate(offsets[i]);
        data.transMatrix = m;
        data.undoList.clear();
        data.stateFlag.set(S_Transparent, int(i) != nCurrent);
        DrawMeshData(data, GL_FILL, GL_FILL);
    }
}

void CDataRender::DrawAxisGizmo()
{
    const std::vector<ShaderData*> axes = AxisRecords();
    if (axes.empty())
        return;
    glClear(GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    const int n = int(DevicePixelRatio() * kGizmoSize);
    glViewport(0, kGizmoBottom, n, n);

    // DrawMeshData takes its matrices from the members, so they are swapped for the gizmo's and
    // must be put back before returning.
    const QMatrix4x4 savedProj = m_ProjMatrix;
    const QMatrix4x4 savedView = m_ViewMatrix;
    const QMatrix4x4 savedWorld = m_WorldMatrix;
    m_ProjMatrix.setToIdentity();
    m_ProjMatrix.perspective(kGizmoFov, 1, kGizmoNear, kGizmoFar);
    m_ViewMatrix.setToIdentity();
    m_ViewMatrix.translate(0, 0, -kGizmoEye);
    // Drops the translation and keeps the rotation, so the gizmo turns with the scene but stays at
    // the origin.
    m_WorldMatrix.setColumn(3, QVector4D(0, 0, 0, 1));

    // Zero means not drawn: rings stay out unless one is current.
    float scales[kHandleCount] = {1, 1, 1, 0, 0, 0};
    if (m_nCurAxis >= 0 && m_nCurAxis < 3)
    {
        scales[m_nCurAxis] = kGizmoCurrentScale;
    }
    else if (m_nCurAxis >= kFirstRing && m_nCurAxis < kFirstRing + 3)
    {
        // Axis 17 enlarges arrow 1 and shows ring 4 at normal size.
        scales[m_nCurAxis - kFirstRing] = kGizmoCurrentScale;
        scales[m_nCurAxis - kFirstRing + 3] = 1;
    }
    const size_t nHandles = std::min(axes.size(), size_t(kHandleCount));
    for (size_t i = 0; i < nHandles; ++i)
    {
        ShaderData& data = *axes[i];
        QMatrix4x4 m = TurnOfHandle(int(i));
        // Leaves the length along x alone and thickens the handle across it.
        m.scale(1, scales[i], scales[i]);
        data.transMatrix = m;
        data.undoList.clear();
        if (scales[i] > 0)
            DrawMeshData(data, GL_FILL, GL_FILL);
    }

    m_ProjMatrix = savedProj;
    m_ViewMatrix = savedView;
    m_WorldMatrix = savedWorld;
    glViewport(0, 0, m_ViewportSize.width(), m_ViewportSize.height());
}
