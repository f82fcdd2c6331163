#pragma once

// The model list's data for QML: a process-wide QObject that QML reaches as
// modelTree. It holds nothing of its own: every call reads the current
// document and renderer and builds plain variant lists and maps afresh, one
// map per entity with its identity, colours, size, state, print-set summary,
// ready-made information lines, sub-models and height-range configurations.

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

class CModelTree : public QObject
{
    Q_OBJECT

public:
    // The instance, created without a parent on the first call; never freed.
    static CModelTree* Instance();

    // The entity maps of the whole document: models in list order, layer
    // models in list order, the auxiliary model last.
    Q_INVOKABLE QVariantList getModelList();
    // The map of one entity; empty when the document has no such entity.
    Q_INVOKABLE QVariantMap getModelBasicInfo(int nEntityID);
    // Always empty: the entity maps carry the sub-models and configurations.
    Q_INVOKABLE QVariantList getSubModels(int nEntityID);
    Q_INVOKABLE QVariantList getConfigs(int nEntityID);

    // "#" and eight lower-case hexadecimal digits AARRGGBB of a colour of
    // channels 0 to 1 (each times 255, truncated; out of range clamped).
    static QString ColorText(float fRed, float fGreen, float fBlue, float fAlpha);
    // "● Time: H h MM m" of a time in seconds; not finite or negative is 0.
    static QString TimeLine(double dSeconds);

    // Instances ever constructed: one is expected.
    static int m_InstanceCount;

private:
    explicit CModelTree(QObject* parent = nullptr);
};

// Registers the type for QML as "CModelTree" 1.0, which QML cannot create:
// the one instance is the context property.
void RegisterModelTreeQmlType();
