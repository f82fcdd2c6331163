// The two shader programs, the first-frame initialisation and the release
// of the records and programs.
//
// Both programs are written in the OpenGL 2 shading language and reach GL
// only through QOpenGLShaderProgram, which defines the precision qualifiers
// away on desktop GL (Mesa refuses highp in a 1.10 source).

#include <QOpenGLContext>
#include <QOpenGLShaderProgram>
#include <iostream>

#include "render/CDataRender.h"
#include "render/RenderCheck.h"

namespace
{
// Mesh program. vert is the position in platform coordinates (the clip and
// platform tests use it); idx carries the group number (x) and the facet
// number (y). In paint mode 5 every fragment is lit as if it faced +z.
const char* const kMeshVertexSource = R"(
attribute vec4 vertex;
attribute vec3 normal;
attribute vec2 index;
uniform mat4 projMatrix;
uniform mat4 mvMatrix;
uniform mat4 meMatrix;
uniform mat3 normalMatrix;
uniform int nPickMode;
varying vec3 vert;
varying vec3 vertNormal;
varying vec2 idx;
void main()
{
    vert = (meMatrix * vertex).xyz;
    if (nPickMode == 5)
        vertNormal = normalMatrix * vec3(0.0, 0.0, 1.0);
    else
        vertNormal = normalMatrix * normal;
    idx = index;
    gl_Position = projMatrix * mvMatrix * vertex;
}
)";

// Pick modes above 1 write an integer d as three bytes (low, middle, high)
// of the colour; mode 4 marks front faces with a non-zero alpha.
const char* const kMeshFragmentSource = R"(#version 110
varying highp vec3 vert;
varying highp vec3 vertNormal;
varying highp vec2 idx;
uniform highp vec3 lightPos;
uniform highp vec4 modelColor[32];
uniform highp vec4 highLightColor;
uniform highp vec4 backColor;
uniform int nPickMode;
uniform int curSurf;
uniform int curFacet;
uniform int nClipEnable;
uniform highp vec3 posClip;
uniform highp vec3 negClip;
uniform int nInPlat;
uniform highp vec3 platMin;
uniform highp vec3 platMax;
void main()
{
    if (nClipEnable > 0)
    {
        if (vert.x > posClip.x || vert.y > posClip.y || vert.z > posClip.z ||
            vert.x < negClip.x || vert.y < negClip.y || vert.z < negClip.z)
            discard;
    }
    highp float groupId = mod(idx.x + 0.1, 32.0);
    highp vec3 c = modelColor[int(groupId)].rgb;
    if (c.r < 0.0)
        discard;
    if (nPickMode == 5)
    {
        highp vec3 L = normalize(lightPos - vert);
        highp float NL = abs(dot(normalize(vertNormal), L));
        c = modelColor[0].rgb;
        gl_FragColor = vec4(clamp(c * 0.3 + c * 0.7 * NL, 0.0, 1.0), modelColor[0].a);
        return;
    }
    if (nPickMode == 1)
    {
        gl_FragColor = modelColor[0];
        return;
    }
    if (nPickMode > 1)
    {
        highp float d = (nPickMode == 3 ? idx.y : idx.x) + 0.1;
        highp float a = 0.0;
        if (nPickMode == 4 && gl_FrontFacing)
            a = 0.1;
        gl_FragColor = vec4(mod(d, 256.0) * 0.00392156863,
                            mod(floor(d * 0.00390625), 256.0) * 0.00392156863,
                            mod(floor(d * 0.0000152587890625), 256.0) * 0.00392156863, a);
        return;
    }
    highp vec3 L = normalize(lightPos - vert);
    highp float NL = abs(dot(normalize(vertNormal), L));
    highp float s = 0.3;
    c = backColor.rgb;
    if (gl_FrontFacing)
    {
        c = modelColor[int(groupId)].rgb;
        if (int(idx.x + 0.5) == curSurf || int(idx.y + 0.5) == curFacet)
        {
            c = highLightColor.rgb;
            s = 0.6;
        }
    }
    highp vec3 lit = clamp(c * s + c * (1.0 - s) * NL, 0.0, 1.0);
    if (nInPlat > 0 &&
        (vert.x < platMin.x || vert.y < platMin.y || vert.z < platMin.z ||
         vert.x > platMax.x || vert.y > platMax.y || vert.z > platMax.z))
    {
        c = vec3(0.8, 0.1, 0.1);
        lit = clamp(c * s + c * (1.0 - s) * NL, 0.0, 1.0);
        if (mod(gl_FragCoord.x + gl_FragCoord.y + vert.z * 5.0, 40.0) > 20.0)
            lit *= 0.7;
        else
            lit *= 1.2;
    }
    gl_FragColor = vec4(lit, modelColor[0].a);
}
)";

// Path program: flat colour slots; a slot whose red is negative is hidden.
const char* const kPathVertexSource = R"(
attribute vec4 vertex;
attribute float type;
uniform mat4 projMatrix;
uniform mat4 mvMatrix;
varying vec2 pathType;
void main()
{
    pathType = vec2(type, 0.0);
    gl_Position = projMatrix * mvMatrix * vertex;
}
)";

const char* const kPathFragmentSource = R"(
uniform vec4 pathColor[32];
varying vec2 pathType;
void main()
{
    vec4 color = pathColor[int(pathType.x + 0.5)];
    if (color.r < 0.0)
        discard;
    gl_FragColor = color;
}
)";

const char* const kMeshUniformNames[kMeshUniformCount] = {
    "projMatrix",     "mvMatrix",  "meMatrix",  "normalMatrix", "lightPos", "modelColor",
    "highLightColor", "backColor", "nPickMode", "curSurf",      "curFacet", "nClipEnable",
    "posClip",        "negClip",   "nInPlat",   "platMin",      "platMax",
};
const char* const kPathUniformNames[kPathUniformCount] = {"projMatrix", "mvMatrix", "pathColor"};

}  // namespace

void CDataRender::ReportShaderFailure(const char* szName, const char* szStep, const QString& strLog)
{
    // A program that does not build draws nothing; the log says why, once.
    if (m_bShaderReported)
        return;
    m_bShaderReported = true;
    std::cerr << szName << " " << szStep << " failed: " << strLog.toStdString() << std::endl;
    RENDER_CHECK(false, "shader program built");
}

bool CDataRender::BuildProgram(QOpenGLShaderProgram*& pProgram, const char* szName,
                               const char* szVertex, const char* szFragment,
                               std::initializer_list<const char*> attributes)
{
    pProgram = new QOpenGLShaderProgram;
    bool bOk = pProgram->addShaderFromSourceCode(QOpenGLShader::Vertex, szVertex) &&
               pProgram->addShaderFromSourceCode(QOpenGLShader::Fragment, szFragment);
    if (!bOk)
        ReportShaderFailure(szName, "compile", pProgram->log());
    int nLocation = 0;
    for (const char* szAttribute : attributes)
        pProgram->bindAttributeLocation(szAttribute, nLocation++);
    if (!pProgram->link())
    {
        ReportShaderFailure(szName, "link", pProgram->log());
        bOk = false;
    }
    return bOk;
}

void CDataRender::InitGL()
{
    m_bInited = true;
    initializeOpenGLFunctions();
    glClearColor(0, 0, 0, 1);
    BuildProgram(m_pMeshProgram, "mesh program", kMeshVertexSource, kMeshFragmentSource,
                 {"vertex", "normal", "index"});
    BuildProgram(m_pPathProgram, "path program", kPathVertexSource, kPathFragmentSource,
                 {"vertex", "type"});

    if (m_pMeshProgram->bind())
    {
        for (int i = 0; i < kMeshUniformCount; ++i)
            m_MeshLocs[i] = m_pMeshProgram->uniformLocation(kMeshUniformNames[i]);
        m_pMeshProgram->release();
    }
    if (m_pPathProgram->bind())
    {
        for (int i = 0; i < kPathUniformCount; ++i)
            m_PathLocs[i] = m_pPathProgram->uniformLocation(kPathUniformNames[i]);
        m_pPathProgram->release();
    }
    ResetView();
    onForceUpdate();
}

void CDataRender::cleanup()
{
    CheckThread();
    const bool bCurrent = MakeContextCurrent();
    for (auto& [nID, data] : m_SDataMap)
        RetireGpuObjects(data, true);
    m_SDataMap.clear();
    ReleaseRetiredGpuObjects(bCurrent);
    delete m_pMeshProgram;
    m_pMeshProgram = nullptr;
    delete m_pPathProgram;
    m_pPathProgram = nullptr;
}
