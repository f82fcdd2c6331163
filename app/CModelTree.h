#pragma once

// The model list's data for QML: a process-wide QObject that QML reaches as
// modelTree. This is its outline: the instance and the list it answers with,
// empty until the model list's data are built.

#include <QObject>
#include <QVariantList>

class CModelTree : public QObject
{
    Q_OBJECT

public:
    // The instance, created without a parent on the first call; never freed.
    static CModelTree* Instance();

    // The entity maps of the model list.
    Q_INVOKABLE QVariantList getModelList();

private:
    explicit CModelTree(QObject* parent = nullptr);
};

// Registers the type for QML as "CModelTree" 1.0, which QML cannot create:
// the one instance is the context property.
void RegisterModelTreeQmlType();
