#pragma once

// Fixtures of the widget tests: answers to the modal dialogs a test
// provokes, and panel items from JSON layout text in a grid over the
// simulated printer, driven as the printer panel drives them.

#include <QElapsedTimer>
#include <QGridLayout>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <boost/property_tree/ptree.hpp>
#include <functional>
#include <memory>
#include <vector>

#include "companion/baseitem.h"
#include "tests/support/simprinter/manualclock.h"
#include "tests/support/simprinter/simloopback.h"
#include "tests/support/simprinter/simprinter.h"

// Answers the modal dialogs that open while it lives, in order: each opens,
// the next handler gets it. A modal dialog without a handler fails the test
// and is closed, so a test never hangs.
class ModalAnswers
{
public:
    using Handler = std::function<void(QWidget*)>;
    ModalAnswers();
    ~ModalAnswers();
    void Then(Handler handler);
    // A message box: its title and text are recorded, then the button is
    // clicked.
    void Box(QMessageBox::StandardButton button);
    bool AllUsed() const { return m_Handlers.empty(); }
    // Titles and texts of the boxes answered by Box, "title|text".
    std::vector<QString> boxes;

private:
    void Poll();
    std::vector<Handler> m_Handlers;
    std::vector<QPointer<QWidget>> m_Seen;
    QPointer<QWidget> m_Current;
    QElapsedTimer m_Since;
    class QTimer* m_pTimer;
};

// Finds a child of the given type and object name (any name when empty).
template <class T>
T* Find(QWidget* pWidget, const QString& strName = QString())
{
    return pWidget->findChild<T*>(strName);
}

struct SimPanel
{
    explicit SimPanel(SimPrinterConfig config = SimPrinterConfig::Extended(123, 0x10505),
                      int nLink = kLinkNetwork);
    ~SimPanel();

    // Reads identity and parameters as the panel does after connecting.
    void Connect();
    // Items from a JSON array of layout objects, placed into the grid, at
    // view level nLevel.
    void Load(const std::string& strJson, int nLevel = 2);
    // The state the panel's poll would leave, then the items' update.
    void Update(const std::function<void(PrinterStatus&)>& change);
    void Update();

    SimPrinter printer;
    std::shared_ptr<SimLoopbackDevice> device;
    std::shared_ptr<ManualClock> clock;
    std::shared_ptr<BusyMark> busy;
    boost::property_tree::ptree layout;
    std::unique_ptr<QWidget> panel;
    QGridLayout* grid;
    std::vector<BaseItem*> items;
};

// The item's widget cell in its grid: row, column, row span, column span.
struct GridCell
{
    int row = -1;
    int col = -1;
    int rowSpan = 0;
    int colSpan = 0;
};
GridCell CellOf(QGridLayout* pGrid, QWidget* pWidget);

// The idle, ready state with access.
void ReadyStatus(PrinterStatus& status);

class QFileDialog;
// Answers a file dialog with the files (quoted, in order) and accepts it.
void ChooseFiles(QWidget* pWidget, const QStringList& files);
// Waits (bounded, processing events) until the condition holds.
bool WaitUntil(const std::function<bool()>& condition, int nMaxMs = 20000);
