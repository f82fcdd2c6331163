#pragma once

// What the window tests of the update offer, the preview colours and the
// print panel share: waiting on the event loop, finding items by name
// (popups and repeater rows included), clicking them where a person would
// and reading grabbed pixels.

#include <QImage>
#include <QPoint>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <functional>

#include "tests/app/app_fixture.h"

// Runs the event loop (at a person's pace: QTest::qWait) until the
// condition holds, nMs at most; whether it holds.
bool WaitUntil(const std::function<bool()>& condition, int nMs = 5000);

// The object of that name among the window's children, popups included;
// null when there is none.
QObject* FindObject(QQuickWindow& window, const QString& strName);
// The first item of that name below the window's content item, through the
// visual children (repeater rows have no object parent), or among the
// window's object children (a closed popup's items); null when none. (Items
// below an item: FindItem of app_fixture.h.)
QQuickItem* FindItem(QQuickWindow& window, const QString& strName);

// The item's centre in window coordinates.
QPoint Centre(const QQuickItem& item);
// A left click at the item's centre; false (with a failure) when the item
// is missing or not visible.
bool ClickItem(QQuickWindow& window, QQuickItem* pItem);

// A popup is open once its enter transition has run.
bool WaitOpened(QObject* pPopup, int nMs = 3000);
bool WaitClosed(QObject* pPopup, int nMs = 3000);

// The window as a person sees it, without alpha.
QImage GrabOpaque(QQuickWindow& window);
// The sum of the channel differences of two colours.
int ColourDistance(QRgb a, QRgb b);
// The pixels of the rectangle that differ by more than a shading step
// between two grabs.
int ChangedPixels(const QImage& before, const QImage& after, const QRect& rect);
// The share (0 to 1) of the rectangle's pixels for which pred holds.
double ShareOf(const QImage& image, const QRect& rect, const std::function<bool(QRgb)>& pred);

class QVector3D;
// The window pixel (logical, y down) where a point of the scene shows in
// the current renderer's view.
QPoint ScenePixel(const QQuickWindow& window, const QVector3D& point);

// A test of the window shown as the program shows it, under the program's
// names and the running version 3.1.2, from the window's default settings
// (nothing reopened at start). Without a display the test skips.
class ShownWindowTest : public AppTest
{
protected:
    // Skips without a display (see IsSkipped); names the program and
    // resets its settings.
    void PrepareStart();
    // Shows the window and waits for its document start.
    void StartWindow();
    // Tears down only what was set up (nothing when skipped).
    void TearDown() override;
};
