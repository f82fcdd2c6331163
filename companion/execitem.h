#pragma once

// The command button of the legacy printer panel ("Type" "Exec"): enabled
// only while the printer is in a state that suits its "Cmd type", it runs
// one printer operation when clicked, or sends the raw printer commands or
// G-code lines of its "Cmd" entries (chosen per printer family when an
// entry names one).
//
// The print and the automatic nozzle height run on a worker thread behind a
// wait box. The worker shares the connection, its operation, the tasks and
// the folder, and the reservation of the printer, so it ends safely after
// its wait box gave up (-21); the reservation goes when the worker ends.

#include <QByteArray>
#include <QList>
#include <string>

#include "companion/baseitem.h"

class CommClock;

class ExecItem : public BaseItem
{
    Q_OBJECT
public:
    using BaseItem::BaseItem;

    QWidget* CreateWidget() override;
    void Refresh() override;

    // Appends the text's comma-separated lines (hexadecimal for "Hex").
    void ParseCmdText(const std::string& strText, QList<QByteArray>& cmds);

    void NozzleHeight();
    void LevelCali();
    void VerticalCali();
    void JobList();
    void Stop();
    void Print();
    void UpdateROM();

    const QList<QByteArray>& Cmds() const { return m_Cmds; }
    const std::string& CmdType() const { return m_strCmdType; }

public slots:
    void Slot_Action1() override;

private:
    bool IsOneOf(std::initializer_list<const char*> types) const;
    // The connection's clock, kept alive with the connection.
    std::shared_ptr<CommClock> DeviceClock() const;

    std::string m_strCmdType;
    QList<QByteArray> m_Cmds;
};
