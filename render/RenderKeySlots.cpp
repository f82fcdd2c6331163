// The keyboard of the 3D view, the steps of the gizmo's current axis and
// the automatic normal fixing, which turns the view through a fixed tour of
// directions and after each turn asks the command processor to fix the
// facets seen from behind.

#include <QTimer>
#include <limits>

#include "render/CDataRender.h"

namespace
{
// The normal-fixing steps follow each other this far apart.
constexpr int kFixStepMs = 1;
// The turn about the screen z axis between two rounds of the tour.
constexpr float kFixRoundTurn = 20;
// The tour's starting direction (a view preset).
constexpr float kFixPresetAngle = -120;

QString Number(double d)
{
    return QString::number(d, 'g', 6);
}
}  // namespace

void CDataRender::RotateCurAxis(float angle)
{
    CheckThread();
    if (m_nCurAxis < 16 || m_nCurAxis > 18)
        return;
    QVector3D unit;
    unit[m_nCurAxis - 16] = 1;
    Host().PushPrompt("Rotate model: " + Number(angle), 0);
    RotateEntities(angle * unit, {}, true);
    UpdateRender();
}

void CDataRender::MoveCurAxis(float dis)
{
    CheckThread();
    if (m_nCurAxis < 0 || m_nCurAxis > 2)
        return;
    QVector3D unit;
    unit[m_nCurAxis] = 1;
    Host().PushPrompt("Move model: " + Number(dis), 0);
    MoveEntities(dis * unit, {}, true);
    UpdateRender();
}

void CDataRender::keyPressEvent(int key, int modifier)
{
    CheckThread();
    const bool bShift = (modifier & Qt::ShiftModifier) != 0;
    const bool bAlt = (modifier & Qt::AltModifier) != 0;
    // The axis steps of the number keys: the ring turns, the handle moves.
    static const struct
    {
        int key;
        float angle;
        float dis;
    } kSteps[] = {{Qt::Key_1, 5, 1},    {Qt::Key_2, -5, -1}, {Qt::Key_3, 45, 5},
                  {Qt::Key_4, -45, -5}, {Qt::Key_5, 90, 10}, {Qt::Key_6, -90, -10}};
    for (const auto& step : kSteps)
    {
        if (key == step.key)
        {
            RotateCurAxis(step.angle);
            MoveCurAxis(step.dis);
            m_nLastKey = key;
            return;
        }
    }
    // X, Y and Z cycle one axis through its move handle, its ring and none.
    auto cycleAxis = [this](int nHandle)
    {
        if (m_nCurAxis == nHandle)
            m_nCurAxis = nHandle + 16;
        else if (m_nCurAxis == nHandle + 16)
            m_nCurAxis = -1;
        else
            m_nCurAxis = nHandle;
    };
    switch (key)
    {
        case Qt::Key_A:
            if (IsShow3D())
            {
                if (m_nLastKey == Qt::Key_A)
                {
                    SelectAllOfType(kMaskMesh, Bit_Clear);
                    m_nLastKey = -1;
                    return;
                }
                SelectAllOfType(kMaskMesh, Bit_Set);
            }
            else if (IsShow2D())
            {
                m_nLayer1 = 0;
                m_nLayer2 = 100000;
            }
            break;
        case Qt::Key_B:
            ResetRot(120, -1, 1, 1);
            break;
        case Qt::Key_D:
            ResetRot(180, 1, 1, 0);
            break;
        case Qt::Key_F:
            ResetRot(-120, 1, 1, 1);
            break;
        case Qt::Key_H:
            if (bShift)
                SetStateBitByType(kMaskEntity, S_Hidden, Bit_Clear);
            else if (bAlt)
                SetStateBitBySel(kMaskEntity, false, S_Hidden, Bit_Set);
            else
                SetStateBitBySel(kMaskEntity, true, S_Hidden, Bit_Set);
            Host().UICmd("modeltree update");
            break;
        case Qt::Key_L:
            ResetRot(90, -1, 0, 0);
            break;
        case Qt::Key_M:
            if (bShift)
            {
                Host().SetShow2D(Host().Show2D() ? 0 : 1);
                if (!Host().Show2D() && !Host().Show3D())
                    Host().SetShow3D(1);
            }
            else
            {
                Host().SetShow3D(Host().Show3D() ? 0 : 1);
                if (!Host().Show2D() && !Host().Show3D())
                    Host().SetShow2D(1);
            }
            break;
        case Qt::Key_N:
            SelectNext(kMaskEntity);
            break;
        case Qt::Key_Q:
            m_bPerspective = !m_bPerspective;
            UpdateProjection();
            break;
        case Qt::Key_R:
            ResetRot(180, 0, 1, 1);
            break;
        case Qt::Key_S:
            SetStateBitByType(kMaskPlat, S_Hidden, Bit_Flip);
            break;
        case Qt::Key_T:
            FlipBitOfSelected(kMaskEntity, S_Transparent);
            Host().UICmd("modeltree update");
            break;
        case Qt::Key_U:
            ResetRot(-90, 0, 0, 1);
            break;
        case Qt::Key_V:
            ResetView();
            break;
        case Qt::Key_W:
            Animat(2);
            break;
        case Qt::Key_X:
            cycleAxis(0);
            break;
        case Qt::Key_Y:
            cycleAxis(1);
            break;
        case Qt::Key_Z:
            cycleAxis(2);
            break;
        case Qt::Key_Left:
            m_vPan.setX(m_vPan.x() - m_fKeyStep);
            break;
        case Qt::Key_Right:
            m_vPan.setX(m_vPan.x() + m_fKeyStep);
            break;
        case Qt::Key_Up:
            m_vPan.setY(m_vPan.y() + m_fKeyStep);
            break;
        case Qt::Key_Down:
            m_vPan.setY(m_vPan.y() - m_fKeyStep);
            break;
        default:
            return;  // not a key of the view: the last key stays
    }
    m_nLastKey = key;
}

// --- Normal fixing ---------------------------------------------------------------------

void CDataRender::SetFixNormalCount(int nTimes, int nStep, QString fixParam)
{
    CheckThread();
    m_nFixCount = 0;
    m_nFixStep = nStep;
    m_nFixTimes = nTimes;
    m_strFixParam = fixParam;
}

void CDataRender::CatchErrorNormal()
{
    CheckThread();
    // One chain of steps: a call while a step is armed starts no second.
    if (m_bFixPending)
        return;
    FixNormalStep();
}

void CDataRender::FixNormalStep()
{
    if (m_nFixCount >= m_nFixTimes)
    {
        if (!m_bFixWaiting)
            m_FixStart = std::chrono::steady_clock::now();
        EndFixNormal();
        return;
    }
    if (m_nFixCount == 0)
    {
        // The tour needs at least one step per turn.
        if (m_nFixStep < 1 || m_nFixStep > 360)
        {
            Host().PushPrompt("The normal fix step must lie between 1 and 360 degrees", 2);
            // A run restarted with such a step mid-way ends here.
            if (m_bFixWaiting)
            {
                m_bFixWaiting = false;
                Host().RequestWait(-1, false, false, QString(), QString());
            }
            return;
        }
        m_FixStart = std::chrono::steady_clock::now();
        Host().SetCancel(0);
        Host().SetProgress(0);
        Host().RequestWait(std::numeric_limits<int>::max(), false, true, "Fixing normals",
                           "cancel");
        m_bFixWaiting = true;
    }
    else if (Host().Cancel() != 0)
    {
        EndFixNormal();
        return;
    }
    const int d = 360 / m_nFixStep;
    if (m_nFixCount % d != 0)
    {
        if ((m_nFixCount / d) % 2 == 1)
            RotateViewX(float(m_nFixStep));
        else
            RotateViewY(float(m_nFixStep));
    }
    else if (m_nFixCount == 0)
    {
        ResetView();
        ResetRot(kFixPresetAngle, 1, 1, 1);
    }
    else if (m_nFixCount == d)
    {
        ResetRot(kFixPresetAngle, 1, 1, 1);
    }
    else
    {
        RotateViewZ(kFixRoundTurn);
    }
    emit signal_FixNormal(m_strFixParam);
    ++m_nFixCount;
    Host().SetProgress(m_nFixTimes > 0 ? double(m_nFixCount) / m_nFixTimes : 1.0);
    m_bFixPending = true;
    QTimer::singleShot(kFixStepMs, this,
                       [this]()
                       {
                           m_bFixPending = false;
                           FixNormalStep();
                       });
}

void CDataRender::EndFixNormal()
{
    const double dSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - m_FixStart).count();
    Host().PushPrompt(QString(" Normal fix finished!  use %1 seconds").arg(Number(dSeconds)), 0);
    ResetView();
    if (m_bFixWaiting)
    {
        m_bFixWaiting = false;
        Host().RequestWait(-1, false, false, QString(), QString());
    }
}
