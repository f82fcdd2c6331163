// Vertex data on the GPU, the layer and path passes, the pause-layer marks
// and the colour arrays of every draw. The arrays are built anew for every
// draw from the colour table, so scheme and table changes need no
// invalidation.

#include <QOpenGLShaderProgram>
#include <QOpenGLVertexArrayObject>
#include <algorithm>
#include <limits>

#include "foundation/ColorDef.h"
#include "render/CDataRender.h"
#include "render/PathColorScheme.h"
#include "render/RenderCheck.h"
#include "render/RenderColors.h"

namespace
{
// nCount colours from the list, its entries repeated when it is shorter;
// zeros for an empty list.
std::vector<QVector4D> Repeated(const std::vector<ColorRGBA>& list, int nCount)
{
    std::vector<QVector4D> colors(static_cast<size_t>(nCount));
    // The emptiness test also keeps the modulo from dividing by zero. With 3 entries and nCount 5
    // the source indices run 0, 1, 2, 0, 1.
    for (size_t i = 0; i < colors.size() && !list.empty(); ++i)
        colors[i] = ToVector(list[i % list.size()]);
    return colors;
}

// The flat colour of an entity in an entity pick: its id split into bytes.
QVector4D IdentityColor(int nEntityID)
{
    // Shifts on the unsigned value are well defined for negative ids too. Id 0x00010203 gives
    // 3/255, 2/255, 1/255 and 0, lowest byte first; -1 gives four ones.
    const uint32_t id = uint32_t(nEntityID);
    return QVector4D(float(id & 0xFF) / 255, float((id >> 8) & 0xFF) / 255,
                     float((id >> 16) & 0xFF) / 255, float(id >> 24) / 255);
}

// Vertex streams: mesh vertices of eight floats (position, normal, group
// and facet), line vertices of four (position, colour slot).
constexpr int kMeshStride = sizeof(MeshVertex);
constexpr int kLineStride = sizeof(PathVertex);

// An unselected line entity shows its paths at half intensity.
constexpr float kUnselectedLineDim = 0.5f;
const QVector4D kPointColor(1.0f, 0.3f, 0.3f, 0.9f);
// The share of the wire colour in a wire pass's back colour.
constexpr float kWireBackShare = 0.8f;
constexpr float kPauseLineWidth = 5.0f;
constexpr int kShowPointsFlag = 2;
constexpr int kShowLinksFlag = 4;
// A strip's first two vertices are the travel from the strip before.
constexpr unsigned kTravelVertices = 2;

}  // namespace

// Entry i of starts is where layer i begins, and the last entry closes the last layer. Both layer
// numbers are inclusive. For {0, 10, 25, 40}, layers 1 to 1 give 10 to 25, and layers 1 to 9 give
// 10 to 40. The outputs count only when the result is true; an empty range may already have
// written them.
bool LayerDrawRange(const std::vector<int>& starts, long long nFirst, long long nLast, int& nFrom,
                    int& nTo)
{
    if (starts.empty())
        return false;
    nFirst = std::max(nFirst, 0LL);
    // The 64-bit type keeps this sum from overflowing when a caller passes the largest int as the
    // last layer.
    const long long nEnd = nLast + 1;
    if (nFirst >= nEnd)
        return false;
    const long long n = static_cast<long long>(starts.size());
    // Indices past the table settle on its closing entry. A range wholly above the layers
    // therefore gets the same start and end, and the final comparison reports it as empty.
    nFrom = starts[size_t(std::min(nFirst, n - 1))];
    nTo = starts[size_t(std::min(nEnd, n - 1))];
    return nFrom < nTo;
}

// Two tables are chained: layerStarts turns the layer range into strip numbers, and drawStarts
// turns a strip number into its first vertex. With layerStarts {0, 2, 3} and drawStarts {0, 5, 9,
// 15}, layer 0 gives the pairs (0, 5) and (5, 4) with links, and (2, 3) and (7, 2) without.
std::vector<std::pair<unsigned, unsigned>> LayerStripDraws(const std::vector<unsigned>& drawStarts,
                                                           const std::vector<int>& layerStarts,
                                                           long long nFirst, long long nLast,
                                                           bool bLinks)
{
    std::vector<std::pair<unsigned, unsigned>> draws;
    int nFrom = 0;
    int nTo = 0;
    if (drawStarts.size() < 2 || !LayerDrawRange(layerStarts, nFirst, nLast, nFrom, nTo))
        return draws;
    // The layer table may name strips that drawStarts does not have, so both ends are limited
    // here; k - 1 and k then stay valid indices in the loop.
    nFrom = std::max(nFrom, 0);
    nTo = std::min(nTo, int(drawStarts.size()) - 1);
    for (int k = nFrom + 1; k <= nTo; ++k)
    {
        unsigned nStart = drawStarts[size_t(k - 1)];
        // Checked before the subtraction, because on unsigned values a descending pair would wrap
        // to a huge vertex count.
        if (drawStarts[size_t(k)] <= nStart)
            continue;
        unsigned nCount = drawStarts[size_t(k)] - nStart;
        // A strip of one or two vertices is kept whole even without links, since cutting it would
        // leave nothing or wrap the count.
        if (!bLinks && nCount > kTravelVertices)
        {
            nStart += kTravelVertices;
            nCount -= kTravelVertices;
        }
        draws.emplace_back(nStart, nCount);
    }
    return draws;
}

// --- GPU data ---------------------------------------------------------------------

void CDataRender::SetAttributePointers(bool bLineLayout)
{
    // OpenGL ties each pointer to the buffer bound at the time of the call, so the vertex buffer
    // has to be bound before this runs. A bound vertex array object stores the setup; without one
    // it changes shared state that ReleaseVertices has to undo.
    if (bLineLayout)
    {
        glEnableVertexAttribArray(0);
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, kLineStride, nullptr);
        glVertexAttribPointer(1, 1, GL_FLOAT, GL_FALSE, kLineStride,
                              reinterpret_cast<const void*>(3 * sizeof(float)));
    }
    else
    {
        glEnableVertexAttribArray(0);
        glEnableVertexAttribArray(1);
        glEnableVertexAttribArray(2);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, kMeshStride, nullptr);
        glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, kMeshStride,
                              reinterpret_cast<const void*>(3 * sizeof(float)));
        glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, kMeshStride,
                              reinterpret_cast<const void*>(6 * sizeof(float)));
    }
}

namespace
{
// Leaves the vertex array object and the buffer bound on return: the callers still set the
// attribute pointers against them and then release both.
template <typename Data>
void UploadVertices(ShaderData& data, const Data& glData, bool bLineLayout,
                    QOpenGLFunctions_2_1& gl)
{
    data.vao = new QOpenGLVertexArrayObject;
    // Failing to create a vertex array object does not stop the upload. The null pointer selects
    // the other way of drawing, in which BindVertices sets the attribute pointers anew for each
    // draw.
    if (!data.vao->create())
    {
        delete data.vao;
        data.vao = nullptr;
    }
    if (data.vao)
        data.vao->bind();
    data.vbo = QOpenGLBuffer(QOpenGLBuffer::VertexBuffer);
    data.vbo.create();
    data.vbo.bind();
    // The buffer's size may pass what QOpenGLBuffer::allocate takes (int).
    gl.glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(glData.size() * sizeof(glData[0])), glData.data(),
                    GL_STATIC_DRAW);
    data.bLineLayout = bLineLayout;
}
}  // namespace

void CDataRender::CreateMeshVAO(ShaderData& data, const GLMeshData& glData)
{
    UploadVertices(data, glData, false, *this);
    if (data.vao)
        SetAttributePointers(false);
    // The pointers hold their own reference to the buffer, so unbinding it here does not detach it
    // from the vertex array object.
    data.vbo.release();
    if (data.vao)
        data.vao->release();
}

void CDataRender::CreateLineVAO(ShaderData& data, const GLPathData& glData)
{
    UploadVertices(data, glData, true, *this);
    if (data.vao)
        SetAttributePointers(true);
    data.vbo.release();
    if (data.vao)
        data.vao->release();
}

// Pairs with ReleaseVertices, which picks its branch by the same tests, so data.vao must not
// change between the two calls.
void CDataRender::BindVertices(ShaderData& data)
{
    if (data.vao)
    {
        data.vao->bind();
        return;
    }
    if (!data.vbo.isCreated())
        return;
    data.vbo.bind();
    SetAttributePointers(data.bLineLayout);
}

void CDataRender::ReleaseVertices(ShaderData& data)
{
    if (data.vao)
    {
        data.vao->release();
        return;
    }
    if (!data.vbo.isCreated())
        return;
    // Index 2 is on for the mesh layout alone, but disabling an array that is already off does no
    // harm. Arrays left on would be read by later draws that bind other buffers.
    for (GLuint i = 0; i < 3; ++i)
        glDisableVertexAttribArray(i);
    data.vbo.release();
}

// --- Colour arrays ----------------------------------------------------------------

const QVector4D& CDataRender::CustomColorAt(const ShaderData& data, size_t nIndex)
{
    static const QVector4D s_zero;
    RENDER_CHECK_ONCE(m_Reports.customColors, data.CustomColor.size() >= 3,
                      "sData.CustomColor.size()>=3");
    return nIndex < data.CustomColor.size() ? data.CustomColor[nIndex] : s_zero;
}

std::vector<QVector4D> CDataRender::ModelPalette()
{
    const ColorDef& table = *ColorDef::GetInstance();
    RENDER_CHECK_ONCE(m_Reports.meshColors, table.ModelColors.size() >= size_t(MESH_COLORS),
                      "meshColors.size() >= MESH_COLORS");
    return Repeated(table.ModelColors, MESH_COLORS);
}

// Chooses the palette of paths by m_nPathColorMode: 1 colours by extruder, 2 and 3 use the
// gradient, and other values keep one colour per class. The result has LAYER_COLORS entries in
// each mode.
std::vector<QVector4D> CDataRender::PathColorsByMode()
{
    const ColorDef& table = *ColorDef::GetInstance();
    RENDER_CHECK_ONCE(m_Reports.pathColors, int(table.PathColors.size()) == LAYER_COLORS,
                      "pathColor.size() == LAYER_COLORS");
    std::vector<QVector4D> colors = Repeated(table.PathColors, LAYER_COLORS);
    if (m_nPathColorMode == 1)
    {
        // Classes 0 to 15 are the first extruder's, 16 to 31 the second's.
        for (size_t i = 0; i < colors.size(); ++i)
        {
            // Class 20 takes entry 20 / 16 = 1. When the table has no such entry the class keeps
            // the colour it got from PathColors.
            if (i / 16 < table.PathHalfColors.size())
                colors[i] = ToVector(table.PathHalfColors[i / 16]);
        }
    }
    else if (m_nPathColorMode == 2 || m_nPathColorMode == 3)
    {
        colors = Repeated(table.GradientColors, LAYER_COLORS);
    }
    return colors;
}

// The cases are ordered by precedence. The pick modes leave first, so that no display colour
// overwrites an id; the wire pass comes next; then platform, unselected entity and plain record
// exclude one another, and the highlight goes over their result. A selected tube or a selected
// entity with S_GroupColor matches none of the three and keeps its palette.
MeshColors CDataRender::BuildMeshColors(const ShaderData& data, bool bWire)
{
    const bool bTube = data.typeFlag[T_PathMesh];
    const bool bSelected = data.stateFlag[S_Selected];
    MeshColors out;
    out.colors = bTube ? PathColorsByMode() : ModelPalette();
    out.back = CustomColorAt(data, 1);
    if (!bSelected)
        out.back *= ColorDef::GetInstance()->FadeFactor;

    if (m_nPaintMode == Pick_Entity)
    {
        out.colors[0] = IdentityColor(data.nEntityID);
        return out;
    }
    if (m_nPaintMode == Pick_Surface || m_nPaintMode == Pick_Facet)
        return out;

    if (bWire)
    {
        const QVector4D wire = RoleColor(ColorDef::kWire);
        std::fill(out.colors.begin(), out.colors.end(), wire);
        out.back = (1 - kWireBackShare) * RoleColor(ColorDef::kModelBack) + kWireBackShare * wire;
        return out;
    }
    if (data.typeFlag[T_Plat])
    {
        const QVector4D c = CustomColorAt(data, m_bViewFromBelow ? 1 : 0);
        std::fill(out.colors.begin(), out.colors.end(), c);
        out.back = c;
    }
    else if (IsEntity(data.nEntityID) && !bSelected)
    {
        const QVector4D c = CustomColorAt(data, 2);
        for (QVector4D& entry : out.colors)
        {
            // A hidden class of a tube stays hidden.
            if (!(bTube && entry.x() < 0))
                entry = c;
        }
    }
    else if (!data.stateFlag[S_GroupColor] && !bTube)
    {
        QVector4D c = CustomColorAt(data, 0);
        if (bSelected)
        {
            // The first flag that matches wins, so a record with both T_Body and T_Sup takes the
            // body colour. Only the T_Sup branch changes the back colour too.
            if (data.typeFlag[T_Body])
            {
                c = RoleColor(ColorDef::kSelectedSupportBody);
            }
            else if (data.typeFlag[T_Top])
            {
                c = RoleColor(ColorDef::kSelectedSupportTop);
            }
            else if (data.typeFlag[T_Sup])
            {
                c = RoleColor(ColorDef::kSelectedSupport);
                out.back = c;
            }
        }
        std::fill(out.colors.begin(), out.colors.end(), c);
    }
    // Last, so that it covers whichever colour was chosen; the back colour is left alone. Wire and
    // pick passes have returned before this point.
    if (data.stateFlag[S_Highlight])
        std::fill(out.colors.begin(), out.colors.end(), RoleColor(ColorDef::kHighlight));
    return out;
}

// Each step may overwrite the one before, so their order matters: special types, dimming, point
// colour, id. Points are therefore never dimmed, and in an entity pick the id arrives unscaled,
// which reading it back depends on.
std::vector<QVector4D> CDataRender::BuildLineColors(const ShaderData& data, GLenum primitive)
{
    std::vector<QVector4D> colors = PathColorsByMode();
    colors[14] = RoleColor(ColorDef::kPathType14);
    colors[15] = RoleColor(ColorDef::kPathType15);
    if (!data.stateFlag[S_Selected])
    {
        for (QVector4D& c : colors)
            c *= kUnselectedLineDim;
    }
    if (primitive == GL_POINTS)
        std::fill(colors.begin(), colors.end(), kPointColor);
    if (m_nPaintMode == Pick_Entity)
        std::fill(colors.begin(), colors.end(), IdentityColor(data.nEntityID));
    return colors;
}

// --- Passes -----------------------------------------------------------------------

void CDataRender::SetPathMatrices(const ShaderData& data, bool bWireOffset)
{
    // The program must be bound by now, since setUniformValue writes to the program in use. The
    // record's own transform acts first, then the world matrix, then the offset if asked for, and
    // the view last.
    const QMatrix4x4 model = m_WorldMatrix * data.transMatrix;
    m_pPathProgram->setUniformValue(m_PathLocs[UP_ProjMatrix], m_ProjMatrix);
    m_pPathProgram->setUniformValue(
        m_PathLocs[UP_MvMatrix],
        bWireOffset ? m_ViewMatrix * WireOffsetMatrix() * model : m_ViewMatrix * model);
}

void CDataRender::DrawLayers(const std::vector<ShaderData*>& list)
{
    for (ShaderData* pData : list)
    {
        RENDER_CHECK_ONCE(m_Reports.layerKind, pData->typeFlag[T_Layers],
                          "sData->typeFlag[T_Layers]");
        // Tubes are triangles and go through the mesh program, the other records are strips for
        // the path program. The fill comes before the wire so that the lines are laid over it.
        if (pData->typeFlag[T_PathMesh])
        {
            DrawPathMesh(*pData, GL_FILL);
            if (pData->stateFlag[S_Wire])
                DrawPathMesh(*pData, GL_LINE);
        }
        else
        {
            DrawLayerLines(*pData, m_nPaintMode == Paint_Shaded ? GL_POLYGON : GL_LINE_STRIP);
            if (m_nShowFlags & kShowPointsFlag)
                DrawLayerLines(*pData, GL_POINTS);
        }
    }
}

void CDataRender::DrawLayerStrips(ShaderData& data, GLenum primitive, int nFirstLayer,
                                  int nLastLayer)
{
    const bool bLinks = (m_nShowFlags & kShowLinksFlag) != 0;
    for (const auto& [nStart, nCount] :
         LayerStripDraws(data.drawStarts, data.layerStarts, nFirstLayer, nLastLayer, bLinks))
        glDrawArrays(primitive, GLint(nStart), GLsizei(nCount));
}

void CDataRender::DrawLayerLines(ShaderData& data, GLenum primitive)
{
    RENDER_CHECK_ONCE(m_Reports.layerKind, data.typeFlag[T_Layers], "data.typeFlag[T_Layers]");
    if (!IsVisible(&data) || !m_pPathProgram)
        return;
    BindVertices(data);
    m_pPathProgram->bind();
    SetPathMatrices(data, false);
    const std::vector<QVector4D> colors = BuildLineColors(data, primitive);
    m_pPathProgram->setUniformValueArray(m_PathLocs[UP_PathColor], colors.data(), LAYER_COLORS);
    DrawLayerStrips(data, primitive, m_nLayer1, m_nLayer2);
    m_pPathProgram->release();
    ReleaseVertices(data);
}

void CDataRender::DrawPathMesh(ShaderData& data, GLenum polygonMode)
{
    RENDER_CHECK_ONCE(m_Reports.layerKind, data.typeFlag[T_Layers] && data.typeFlag[T_PathMesh],
                      "data.typeFlag[T_Layers] && data.typeFlag[T_PathMesh]");
    if (!IsVisible(&data) || !m_pMeshProgram)
        return;
    int nFrom = 0;
    int nTo = 0;
    // For tubes layerStarts holds vertex numbers, not strip numbers, so the range goes to
    // glDrawArrays directly as a first vertex and a count.
    if (!LayerDrawRange(data.layerStarts, m_nLayer1, m_nLayer2, nFrom, nTo))
        return;
    const bool bWire = polygonMode == GL_LINE;
    // Pick and shaded frames are drawn without blending, so the colours written there are not
    // mixed with what lies behind.
    const bool bBlend = data.stateFlag[S_Transparent] && m_nPaintMode == Paint_Normal;
    if (bBlend)
        BeginTransparency(GL_SRC_ALPHA, true);
    BeginMeshDraw(data, m_WorldMatrix * data.transMatrix, bWire);
    glPolygonMode(GL_FRONT_AND_BACK, polygonMode);
    glDrawArrays(GL_TRIANGLES, nFrom, nTo - nFrom);
    // The polygon mode is global state; left at GL_LINE it would turn the next triangles drawn
    // into outlines.
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    m_pMeshProgram->release();
    ReleaseVertices(data);
    if (bBlend)
        EndTransparency();
}

void CDataRender::DrawPauseLayers()
{
    glLineWidth(kPauseLineWidth);
    const QVector4D pause = RoleColor(ColorDef::kPauseLayer);
    for (const auto& [nID, layers] : m_PauseLayers)
    {
        ShaderData* pData = FindShaderData(nID);
        if (!pData)
            continue;
        for (uint nLayer : layers)
        {
            // Layer indices beyond an int lie beyond every range shown.
            if (nLayer > uint(std::numeric_limits<int>::max()))
                continue;
            if (pData->typeFlag[T_PathMesh])
            {
                DrawPathMeshLayer(*pData, int(nLayer));
                continue;
            }
            RENDER_CHECK_ONCE(m_Reports.layerKind, pData->typeFlag[T_Layers],
                              "data.typeFlag[T_Layers]");
            if (!IsVisible(pData) || !m_pPathProgram || int(nLayer) < m_nLayer1 ||
                int(nLayer) > m_nLayer2)
                continue;
            BindVertices(*pData);
            m_pPathProgram->bind();
            SetPathMatrices(*pData, false);
            const std::vector<QVector4D> colors(LAYER_COLORS, pause);
            m_pPathProgram->setUniformValueArray(m_PathLocs[UP_PathColor], colors.data(),
                                                 LAYER_COLORS);
            DrawLayerStrips(*pData, GL_POINTS, int(nLayer), int(nLayer));
            m_pPathProgram->release();
            ReleaseVertices(*pData);
        }
    }
}

void CDataRender::DrawPathMeshLayer(ShaderData& data, int nLayer)
{
    RENDER_CHECK_ONCE(m_Reports.layerKind, data.typeFlag[T_Layers] && data.typeFlag[T_PathMesh],
                      "data.typeFlag[T_Layers] && data.typeFlag[T_PathMesh]");
    if (!IsVisible(&data) || !m_pMeshProgram || nLayer < m_nLayer1 || nLayer > m_nLayer2)
        return;
    int nFrom = 0;
    int nTo = 0;
    if (!LayerDrawRange(data.layerStarts, nLayer, nLayer, nFrom, nTo))
        return;
    const QMatrix4x4 model = m_WorldMatrix * data.transMatrix;
    BindVertices(data);
    m_pMeshProgram->bind();
    // These are the same triangles that DrawPathMesh draws. The offset moves this copy off them,
    // so that the two do not compete at equal depth.
    SetMeshMatrices(model, m_ViewMatrix * WireOffsetMatrix(), data.transMatrix);
    MeshColors colors = BuildMeshColors(data, false);
    std::fill(colors.colors.begin(), colors.colors.end(), RoleColor(ColorDef::kPauseLayer));
    SetMeshColorUniforms(colors, RoleColor(ColorDef::kHighlight));
    SetRecordUniforms(data);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glDrawArrays(GL_TRIANGLES, nFrom, nTo - nFrom);
    m_pMeshProgram->release();
    ReleaseVertices(data);
}

// --- Slots ------------------------------------------------------------------------

void CDataRender::SetPauseLayers(std::map<int, std::vector<uint>> pauseLayers)
{
    CheckThread();
    m_PauseLayers = std::move(pauseLayers);
    UpdateRender();
}

void CDataRender::ToggleShowPoint()
{
    CheckThread();
    m_nShowFlags ^= kShowPointsFlag;
    UpdateRender();
}

void CDataRender::ToggleShowLink()
{
    CheckThread();
    m_nShowFlags ^= kShowLinksFlag;
    UpdateRender();
}

void CDataRender::LoadPathColorScheme(const QString& strScheme)
{
    CheckThread();
    PathColorScheme scheme{m_nPathSimuMode, m_nPathColorMode, m_dColorFrom, m_dColorTo};
    const bool bChanged = scheme.LoadPathColorScheme(strScheme);
    m_nPathSimuMode = scheme.m_nPathSimuMode;
    m_nPathColorMode = scheme.m_nPathColorMode;
    m_dColorFrom = scheme.m_dColorFrom;
    m_dColorTo = scheme.m_dColorTo;
    // Emitted after the four members are written, so directly connected slots already see the new
    // values.
    if (bChanged)
        emit signal_PreviewModeChanged();
}

void CDataRender::SetPathColorMode(int nMode)
{
    CheckThread();
    // PathColorsByMode reads this at the next draw. The signal goes out even when nMode equals the
    // present mode.
    m_nPathColorMode = nMode;
    emit signal_PreviewModeChanged();
}

void CDataRender::SetPathSimuMode(int nMode)
{
    CheckThread();
    m_nPathSimuMode = nMode;
    emit signal_PreviewModeChanged();
}
