#pragma once

// The back end of the support editing panels: a process-wide QObject that
// QML reaches as the context property supModifier. While supports are
// edited it works on the supports of one model entity, the part: it keeps
// the current list that the panel shows (its rows, sort order and filter),
// shows and hides the parts of supports in the 3D view, enables and
// disables supports and regenerates them with new main parameters.
//
// One thread: the editor, the document, the renderer and the panels share
// the GUI thread; the renderer's picks arrive queued. The panels' rows lag
// the queued signals, and the supports can change under the lists (a
// regeneration, "clearsup", a deleted model), so a stale index is ordinary:
// every operation drops the indices beyond the part's supports before it
// reads a list, and a part that no longer exists reads as no part.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "geometry/base/boundbox3.h"
#include "geometry/base/point3.h"

class CDataDoc;
class CDataRender;
class CSupport;
class DPU;

// The bits of CSupModifier::m_ShowFlags.
enum SupShowBit : int
{
    kShowModel = 0,    // the part's model
    kShowSurface = 1,  // the surface meshes of the shown supports
    kShowTop = 2,      // their top meshes
    kShowBody = 3,     // their body meshes
    kShowAll = 4,      // the supports outside the current list too
};
constexpr int kSupShowFlagCount = 5;

// A closed range of a filter criterion.
struct SupRange
{
    double min = 0.0;
    double max = 0.0;
};

class CSupModifier : public QObject
{
    Q_OBJECT

public:
    using CmdFunc = void (CSupModifier::*)(QString);

    // The instance, created without a parent on the first call; never freed.
    static CSupModifier* Instance();

    // --- Members ---------------------------------------------------------------
    int m_PartEntityID = -1;
    std::map<QString, CmdFunc> m_CmdSignalMap;
    std::set<int> m_CurSupSet;
    std::set<int> m_FilterSupSet;
    int m_ShowFlags = 15;
    int m_SortCol = 0;
    bool m_bSortAsc = true;
    // Before the first opening of a filter nothing matches: the box is
    // empty and the tests against it are strict.
    int m_FilterType = -1;
    int m_FilterStatus = -1;
    SupRange m_FilterArea{0.0, 1.7976931348623157e308};
    _BoundBox3<_Point3<double>> m_FilterBox;

    static int m_InstanceCount;

    // --- Set by the hub --------------------------------------------------------
    // The current document; the renderer and the UI commands are reached
    // through it. Without one every list is empty.
    void SetDocument(CDataDoc* pDoc);
    CDataDoc* Document() const;

    // --- Operations --------------------------------------------------------------
    // The part becomes the entity (a model with an engine, reported
    // otherwise); both lists are emptied.
    void SetPartEntityID(int nEntityID);
    // The part's engine with its support list; null when there is no part
    // (never set, deleted, or no model).
    DPU* GetSupBuilder();
    // Hides and shows the part's model and the meshes of its supports by the
    // show flags: a support in the set (or every one with bShowAll) by its
    // view bit, any other hidden.
    void ApplyShowFlags(const std::set<int>& supSet, bool bShowAll);
    // The indices an index text names: "all", "sel", "unsel" or one decimal
    // integer (which may lie outside the list); anything else none.
    std::vector<int> ParseSupIndices(const QString& strText);
    // The indices of the set in sort order: by (sort value, index)
    // ascending, the sequence reversed when descending.
    std::vector<int> SortSupIndices(const std::set<int>& supSet);
    // The row of one support; empty for an index outside the list.
    QVariantMap GetSupDataMap(int nSupIdx);
    QVariantList BuildSupList(const std::set<int>& supSet);
    // The current list becomes every support; with bViewFromEnable each view
    // bit becomes the enabled flag.
    void ResetCurSupSet(bool bViewFromEnable);
    // The supports of the current list that meet the filter; also the new
    // filter result.
    std::set<int> FilterCurSupSet();
    bool MatchFilter(CSupport& support);

signals:
    void signal_UpdateCurSupList();
    void signal_UpdateFilterSupList();
    void signal_CurSupIdxChanged(int index);

public slots:
    int processCmd(QString cmdStr);
    void selectSup(int index);
    QVariantList getCurSupList();
    QVariantList getFilterSupList();
    int getTotalSupNumber();
    int getCurSupNumber();
    int getFilterSupNumber();
    QVariantList getSupMainParams();
    QVariantList getShowStatus();
    QVariantList getSupFilterRange();
    void Show(QString param);
    void ShowFlag(QString param);
    void Enable(QString param);
    void Remove(QString param);
    void Filter(QString param);
    void RecalSupport(QString param);
    void ApplyCurSel(QString param);
    void SetSupStatus(QString param);
    void EditSup(QString param);
    void AddSupPath(QString param);
    void SortSup(QString param);
    void SetCurSupIdx(int nEntityID);

private:
    explicit CSupModifier(QObject* parent = nullptr);
    void InitCmdMap();
    // The renderer of the document; null when there is none.
    CDataRender* Render();
    // The part's supports, with both sets cut to them; null without a part.
    std::vector<CSupport>* Supports();
    // The filter result shown alone, then the panel told.
    void PreviewFilter();
    // ApplyShowFlags of the current list, the others shown when "All" is on.
    void ShowCurrentList();
    // "on" or anything else, then an index text; false with fewer parts.
    bool ReadSwitchAndIndices(const QString& param, bool& bOn, std::vector<int>& indices);

    // Null once the document is destroyed.
    QPointer<QObject> m_pDoc;
};

// Registers the type for QML as "SupModifier" 1.0 under the URI
// "SupModifier", which QML cannot create: the one instance is the context
// property.
void RegisterSupModifierQmlType();
