// The camera: projection and view matrices, rotation, pan and zoom, the view
// fit, the idle animation and the mouse entry points of the QML window.

#include <QMouseEvent>
#include <QTimer>
#include <QWheelEvent>
#include <cmath>

#include "render/CDataRender.h"

namespace
{
constexpr float kPi = 3.14159265358979f;
constexpr int kAnimationStepMs = 20;
// The animation tilts for this many steps, then turns about the diagonal
// for twice as many.
constexpr int kAnimationPhase = 60;
// Wheel zoom: the field of view changes by these factors per step and
// never opens beyond the limit.
constexpr float kZoomIn = 0.9f;
constexpr float kZoomOut = 1.1f;
constexpr float kMaxFov = 90;
// The drag steps a gizmo drag rounds to, in mm per pixel.
constexpr float kDragSteps[] = {0.02f, 0.05f, 0.1f, 0.2f, 0.5f, 1.0f};

// The whole pixel of a logical position, halves upwards.
int WholePixel(qreal d)
{
    // Adding a half and flooring rounds halves upwards on both sides of zero: 2.5 gives 3 and -2.5
    // gives -2. A plain cast would cut towards zero and make the pixel around zero twice as wide.
    return static_cast<int>(std::floor(d + 0.5));
}

QMatrix4x4 Translation(const QVector3D& v)
{
    QMatrix4x4 m;
    m.translate(v);
    return m;
}

QMatrix4x4 Rotation(float angle, const QVector3D& axis)
{
    QMatrix4x4 m;
    m.rotate(angle, axis);
    return m;
}

// Shared by all renderers and not reset when the animation stops, so a restarted animation goes on
// in the phase where it left off.
int s_nAnimationStep = 0;
}  // namespace

// Derives both matrices and the key, pixel and drag steps from the field of view, the eye
// distance, the depth and the viewport. Whoever changes one of these must call it before the next
// redraw, or the steps no longer fit the picture.
void CDataRender::UpdateProjection()
{
    m_ProjMatrix.setToIdentity();
    const float fAspect =
        m_ViewportSize.height() > 0 ? float(m_ViewportSize.width()) / m_ViewportSize.height() : 1;
    // With the values of ResetProject the eye stands 4 model sizes away and the depth is 1, so
    // near is 3 and far is 5 model sizes. Near must stay above zero for the perspective matrix.
    const float fNear = m_fEyeDist - m_fDepth;
    const float fFar = m_fEyeDist + m_fDepth;
    if (m_bPerspective)
    {
        m_ProjMatrix.perspective(m_fFov, fAspect, fNear, fFar);
    }
    else
    {
        // Half the visible height, taking the half angle in radians for its tangent. At 15 degrees
        // that is 0.131 instead of 0.132 times the distance, so switching the projection hardly
        // changes the size on screen.
        const float h = m_fEyeDist * m_fFov * kPi / 360;
        m_ProjMatrix.ortho(-fAspect * h, fAspect * h, -h, h, fNear, fFar);
    }
    // Only the eye distance goes in here; rotation and pan are kept in m_RotMatrix and m_vPan, so
    // changing those needs no new projection.
    m_ViewMatrix.setToIdentity();
    m_ViewMatrix.translate(0, 0, -m_fEyeDist);
    m_fKeyStep = std::sin(m_fFov * kPi / 180) * m_fEyeDist / 10;

    const float fHeight = m_ViewportSize.height() > 0 ? float(m_ViewportSize.height()) : 1;
    // World length of one logical pixel: at distance 400, 15 degrees and a height of 1000 it is
    // about 0.105.
    const float s = m_fEyeDist * m_fFov * kPi / 180 / fHeight;
    m_fPixelSize = s * float(DevicePixelRatio());
    // The first listed step larger than s wins, so 0.105 gives 0.2. From 1.0 upwards no listed
    // step is larger and s itself stays.
    m_fDragStep = s;
    for (float fStep : kDragSteps)
    {
        if (fStep > s)
        {
            m_fDragStep = fStep;
            break;
        }
    }
}

// A size of zero or less keeps the last model size, which is how the overload without arguments
// resets only the zoom.
void CDataRender::ResetProject(float fModelSize)
{
    CheckThread();
    if (fModelSize > 0)
        m_fModelSize = fModelSize;
    // At 15 degrees and four model sizes away the visible height is about 1.05 model sizes, so the
    // model just fills it.
    m_fFov = 15;
    m_fDepth = m_fModelSize;
    m_fEyeDist = 4 * m_fModelSize;
    UpdateProjection();
    UpdateRender();
}

void CDataRender::ResetProject()
{
    ResetProject(0);
}

void CDataRender::ResetWorld(QVector3D min, QVector3D max)
{
    CheckThread();
    m_vRotCenter = (min + max) * 0.5f;
    // This must come first, because it starts from the identity and would wipe the translation.
    // The product then moves the box centre to the origin before rotating it, so the centre lands
    // in the middle of the view.
    ResetRot_XYZ(-70, 0, -110);
    m_RotMatrix = m_RotMatrix * Translation(-m_vRotCenter);
    m_vPan = QVector3D(0, 0, 0);
    UpdateRender();
}

void CDataRender::ResetView()
{
    CheckThread();
    QVector3D min;
    QVector3D max;
    // No record, or none that passes the filters: the default scene box.
    if (!GetEntitiesBox(kMaskEntity | kMaskPlat, min, max, false, true) || min.x() > max.x())
    {
        min = QVector3D(0, 0, 0);
        max = QVector3D(100, 100, 100);
    }
    // The box diagonal serves as the model size, so the box stays between the near and far planes
    // however it is turned about its centre. The default box gives about 173.
    ResetProject((max - min).length());
    ResetWorld(min, max);
}

void CDataRender::ResetRot_XYZ(float x, float y, float z)
{
    CheckThread();
    // Each rotate multiplies on the right, so a point is turned about z first, then y, then x. Any
    // earlier translation is lost.
    m_RotMatrix.setToIdentity();
    m_RotMatrix.rotate(x, 1, 0, 0);
    m_RotMatrix.rotate(y, 0, 1, 0);
    m_RotMatrix.rotate(z, 0, 0, 1);
    UpdateRender();
}

void CDataRender::ResetRot(float angle, float x, float y, float z)
{
    CheckThread();
    // The place the rotation centre has now in the view. The new matrix maps the centre to it
    // again, so the orientation is replaced, not added to, while the centre stays put.
    const QVector3D c = m_RotMatrix.map(m_vRotCenter);
    m_RotMatrix = Translation(c) * Rotation(angle, QVector3D(x, y, z)) * Translation(-m_vRotCenter);
    UpdateRender();
}

void CDataRender::RotateXY(float angleX, float angleY)
{
    CheckThread();
    const float l = std::sqrt(angleX * angleX + angleY * angleY);
    // The axis lies in the screen plane at right angles to the drag: a horizontal drag turns about
    // the vertical axis. The angle is half a degree per unit, so a drag of (3, 4) has length 5 and
    // turns by 2.5 degrees.
    const QVector3D axis = QVector3D(angleY, angleX, 0).normalized();
    const QVector3D c = m_RotMatrix.map(m_vRotCenter);
    if (l > 0)
        m_RotMatrix = Translation(c) * Rotation(0.5f * l, axis) * Translation(-c) * m_RotMatrix;
    UpdateRender();
}

void CDataRender::RotateZ(float angleZ)
{
    CheckThread();
    // Turns about the z axis through the view origin, not through the rotation centre. The two
    // agree after ResetWorld, but not once SetRotateCenter has chosen another point.
    m_RotMatrix = Rotation(angleZ, QVector3D(0, 0, 1)) * m_RotMatrix;
    UpdateRender();
}

// Multiplied on the left, so the turn is about the screen's axis whatever the present orientation.
// Unlike RotateXY, this and its two siblings request no redraw.
void CDataRender::RotateViewX(float angle)
{
    const QVector3D c = m_RotMatrix.map(m_vRotCenter);
    m_RotMatrix =
        Translation(c) * Rotation(angle, QVector3D(1, 0, 0)) * Translation(-c) * m_RotMatrix;
}

void CDataRender::RotateViewY(float angle)
{
    const QVector3D c = m_RotMatrix.map(m_vRotCenter);
    m_RotMatrix =
        Translation(c) * Rotation(angle, QVector3D(0, 1, 0)) * Translation(-c) * m_RotMatrix;
}

void CDataRender::RotateViewZ(float angle)
{
    m_RotMatrix = Rotation(angle, QVector3D(0, 0, 1)) * m_RotMatrix;
}

void CDataRender::MoveXY(float x, float y)
{
    CheckThread();
    const float fHeight = m_ViewportSize.height() > 0 ? float(m_ViewportSize.height()) : 1;
    const float k = std::sin(m_fFov * kPi / 180) * m_fEyeDist / fHeight * float(DevicePixelRatio());
    m_vPan.setX(m_vPan.x() + x * k);
    // Screen y grows downwards and the pan's y upwards, hence the minus.
    m_vPan.setY(m_vPan.y() - y * k);
    UpdateRender();
}

void CDataRender::SetViewCenter(float x, float y, float z)
{
    CheckThread();
    // The pan moves the scene, so bringing a point to the centre takes its negative. No redraw is
    // requested here.
    m_vPan = QVector3D(-x, -y, -z);
}

void CDataRender::SetRotateCenter(QVector3D center)
{
    CheckThread();
    // Changes only the pivot of later turns; m_RotMatrix is untouched, so the view does not jump.
    m_vRotCenter = center;
}

QMatrix4x4 CDataRender::MatrixLinearPart(const QMatrix4x4& matrix)
{
    // Subtracting the image of the origin removes the translation, and the three remaining
    // differences are the columns of the linear part. This holds for affine matrices only, as map
    // divides by w.
    const QVector3D o = matrix.map(QVector3D(0, 0, 0));
    const QVector3D ex = matrix.map(QVector3D(1, 0, 0)) - o;
    const QVector3D ey = matrix.map(QVector3D(0, 1, 0)) - o;
    const QVector3D ez = matrix.map(QVector3D(0, 0, 1)) - o;
    QMatrix4x4 linear;
    linear.setColumn(0, QVector4D(ex, 0));
    linear.setColumn(1, QVector4D(ey, 0));
    linear.setColumn(2, QVector4D(ez, 0));
    linear.setColumn(3, QVector4D(0, 0, 0, 1));
    return linear;
}

// --- Animation --------------------------------------------------------------------

void CDataRender::Animat(int nFlag)
{
    CheckThread();
    const bool bWasOn = (m_nShowFlags & 1) != 0;
    // 0 switches off, 2 toggles, any other value switches on.
    if (nFlag == 0)
        m_nShowFlags &= ~1;
    else if (nFlag == 2)
        m_nShowFlags ^= 1;
    else
        m_nShowFlags |= 1;
    // Only the change from off to on starts the timer chain; starting it while one runs would add
    // a second chain and double the speed.
    if (!bWasOn && (m_nShowFlags & 1))
        onAnimating();
}

void CDataRender::onAnimating()
{
    CheckThread();
    if (!IsShow3D())
    {
        m_nLayer1 = 0;
        m_nLayer2 = 10000;
        UpdateRender();
        return;
    }
    // Clearing the flag stops the animation here: the step already armed still arrives, but arms
    // no further one.
    if (!(m_nShowFlags & 1))
        return;
    const int n = s_nAnimationStep++;
    // RotateXY halves its length, so the first 60 steps tilt by 0.5 degrees each, 30 in all, and
    // the next 120 by about 0.7 each, 85 in all. Then the cycle repeats.
    if ((n / kAnimationPhase) % 3 == 0)
        RotateXY(0, 1);
    else
        RotateXY(1, 1);
    QTimer::singleShot(kAnimationStepMs, this, &CDataRender::onAnimating);
}

// --- Mouse ------------------------------------------------------------------------

void CDataRender::mousePressed(double x, double y, int button, int buttons, int modifiers)
{
    CheckThread();
    QMouseEvent event(QEvent::MouseButtonPress, QPointF(x, y), Qt::MouseButton(button),
                      Qt::MouseButtons(buttons), Qt::KeyboardModifiers(modifiers));
    HandleMousePress(&event);
}

void CDataRender::mouseMove(double x, double y, int button, int buttons, int modifiers)
{
    CheckThread();
    QMouseEvent event(QEvent::MouseMove, QPointF(x, y), Qt::MouseButton(button),
                      Qt::MouseButtons(buttons), Qt::KeyboardModifiers(modifiers));
    HandleMouseMove(&event);
}

void CDataRender::mouseRelease(double x, double y, int button, int buttons, int modifiers)
{
    CheckThread();
    QMouseEvent event(QEvent::MouseButtonRelease, QPointF(x, y), Qt::MouseButton(button),
                      Qt::MouseButtons(buttons), Qt::KeyboardModifiers(modifiers));
    HandleMouseRelease(&event);
}

void CDataRender::mouseWheel(int x, int y, int modifiers)
{
    CheckThread();
    // The positions are left at zero because the wheel handler reads only the modifiers and the
    // angle delta.
    QWheelEvent event(QPointF(0, 0), QPointF(0, 0), QPoint(x, y), QPoint(x, y), Qt::NoButton,
                      Qt::KeyboardModifiers(modifiers), Qt::NoScrollPhase, false);
    HandleMouseWheel(&event);
}

void CDataRender::HandleMousePress(QMouseEvent* event)
{
    const QPoint pt(WholePixel(event->localPos().x()), WholePixel(event->localPos().y()));
    m_ptMouse = pt;
    // The release compares with this position to tell a click from a drag.
    m_ptPress = pt;
    m_bModelDragged = false;
    m_bModelScaled = false;
    m_bPressPending = true;
    if (m_nCurAxis >= 0 && event->button() == Qt::LeftButton)
    {
        // The press only requests an axis pick with the next redraw; m_bAxisPicked, which moves
        // and the release test, is not set here.
        m_nPaintMode = Pick_Axis;
        m_bSelectOnly = 1;
        UpdateRender();
    }
}

void CDataRender::HandleMouseMove(QMouseEvent* event)
{
    const QPoint pt(WholePixel(event->localPos().x()), WholePixel(event->localPos().y()));
    const int dx = pt.x() - m_ptMouse.x();
    const int dy = pt.y() - m_ptMouse.y();
    m_ptMouse = pt;
    const bool bShift = (event->modifiers() & Qt::ShiftModifier) != 0;
    const bool bRight = (event->buttons() & Qt::RightButton) != 0;
    if (bRight && !bShift)
    {
        MoveXY(float(dx), float(dy));
        return;
    }
    // Past this branch either an axis is picked or the right button is held with Shift, and the
    // move acts on the model. With no button down, a move only repeats the pick under the cursor.
    if (!bRight && !m_bAxisPicked)
    {
        if (event->buttons() & Qt::LeftButton)
        {
            RotateXY(float(dx), float(dy));
        }
        else if (m_bRTPick)
        {
            m_bOrientClick = false;
            m_nPaintMode = m_nPickMode;
            UpdateRender();
        }
        return;
    }
    // A model drag: only its first effective step records undo steps (the
    // press left m_bPressPending set), so a whole drag undoes at once.
    if (!bShift)
    {
        if (m_nCurAxis < 0)
        {
            MoveXY(float(dx), float(dy));
            return;
        }
        m_bRecordUndo = false;
        // Axes 0 to 2 are move handles and those above are rings. dy is negated so that dragging
        // upwards counts as positive.
        const bool bChanged = m_nCurAxis > 2
                                  ? DragRotate(float(-dy) * m_fDragStep)
                                  : DragMove(float(dx) * m_fPixelSize, float(-dy) * m_fPixelSize);
        m_bRecordUndo = true;
        if (bChanged)
        {
            m_bPressPending = false;
            m_bModelDragged = true;
            UpdateRender();
        }
        return;
    }
    if (dy != 0)
    {
        m_bRecordUndo = false;
        // Dragging up enlarges: 10 pixels up with a drag step of 0.2 give a factor of 1.02.
        DragScale(1.0f - float(dy) * m_fDragStep / 100.0f);
        m_bRecordUndo = true;
        m_bModelScaled = true;
        m_bModelDragged = true;
        m_bPressPending = false;
        UpdateRender();
    }
}

void CDataRender::HandleMouseRelease(QMouseEvent* event)
{
    // Boxes and the model tree are brought up to date once, at the end of the drag. The scaled
    // flag must be passed on before it is cleared, as it asks for volume and area as well.
    if (m_bModelDragged)
    {
        m_bModelDragged = false;
        SetRotCenterToSelection();
        std::vector<int> ids;
        for (ShaderData* pData : GetEntitiesBySel(kMaskEntity, true))
            ids.push_back(pData->nEntityID);
        UpdateEntityBoxByDoc(ids, m_bModelScaled);
        m_bModelScaled = false;
        Host().UICmd("modeltree update");
    }
    // The end of an axis grab is not a click, so it must return before the selection below.
    if (m_bAxisPicked)
    {
        m_bAxisPicked = false;
        return;
    }
    const QPoint pt(WholePixel(event->localPos().x()), WholePixel(event->localPos().y()));
    m_ptMouse = pt;
    // Only a left release on the very pixel of the press counts as a click.
    if (event->button() != Qt::LeftButton || pt != m_ptPress)
        return;
    if (m_bPickOrient)
    {
        m_bOrientClick = true;
        m_nPickMode = Pick_Facet;
        m_nPaintMode = Pick_Facet;
    }
    else
    {
        m_bSelectOnly = (event->modifiers() & Qt::ShiftModifier) ? 0 : 1;
        m_nPaintMode = m_nPickMode;
    }
    UpdateRender();
}

void CDataRender::HandleMouseWheel(QWheelEvent* event)
{
    if (event->modifiers() & Qt::ShiftModifier)
    {
        if (IsShow3D())
            UpdateRender();
        return;
    }
    // A narrower field of view enlarges the picture. A step in and one out do not cancel exactly:
    // 15 becomes 13.5, then 14.85.
    if (event->angleDelta().y() < 0)
        m_fFov *= kZoomIn;
    else
        m_fFov = std::min(m_fFov * kZoomOut, kMaxFov);
    UpdateProjection();
    UpdateRender();
}
