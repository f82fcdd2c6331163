#pragma once

// The back end of the support editing panels: a process-wide QObject that
// QML reaches as supModifier. This is its outline: the instance, the three
// signals through which it tells QML about its lists, and the slot the
// renderer's support picks arrive at. Editing itself is not built yet, so
// its operations do nothing.

#include <QObject>
#include <QString>

class CSupModifier : public QObject
{
    Q_OBJECT

public:
    // The instance, created without a parent on the first call; never freed.
    static CSupModifier* Instance();

    int m_PartEntityID = -1;

    void SetPartEntityID(int nEntityID) { m_PartEntityID = nEntityID; }

    // A text command of the support panels.
    Q_INVOKABLE void processCmd(QString cmd);

signals:
    void signal_UpdateCurSupList();
    void signal_UpdateFilterSupList();
    void signal_CurSupIdxChanged(int index);

public slots:
    // The renderer picked the entity.
    void SetCurSupIdx(int nEntityID);

private:
    explicit CSupModifier(QObject* parent = nullptr);
};

// Registers the type for QML as "SupModifier" 1.0, which QML cannot create:
// the one instance is the context property.
void RegisterSupModifierQmlType();
