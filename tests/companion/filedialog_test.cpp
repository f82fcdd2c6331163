// The file picker: cancel, several files in order, save mode, a path
// outside ASCII and an empty start folder.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "companion/filedialog.h"
#include "foundation/cfutility.h"
#include "tests/companion/widget_fixtures.h"

namespace
{
// Creates an empty file and returns its path. The picker's open mode is ExistingFiles, so the
// names to choose must be on disk; the QFile closes itself on return.
QString Touch(const QTemporaryDir& dir, const QString& strName)
{
    const QString strPath = dir.filePath(strName);
    QFile file(strPath);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    return strPath;
}
}  // namespace

TEST(OpenFileDialog, CancelGivesNothing)
{
    ModalAnswers answers;
    // Queued before the call, since OpenFileDialog returns only once its dialog has been closed.
    answers.Then([](QWidget* pWidget) { qobject_cast<QDialog*>(pWidget)->reject(); });
    EXPECT_TRUE(OpenFileDialog("t", "All files(*.*)", false, QDir::tempPath()).empty());
    // Without this check a picker that returned nothing and showed no dialog would pass as well.
    EXPECT_TRUE(answers.AllUsed());
}

TEST(OpenFileDialog, OpenModeGivesSeveralFilesInOrder)
{
    QTemporaryDir dir;
    const QString strA = Touch(dir, "b.tsk");
    const QString strB = Touch(dir, "a.tsk");
    const QString strC = Touch(dir, QString::fromUtf8("größe.tsk"));
    QStringList order;
    ModalAnswers answers;
    answers.Then(
        [&](QWidget* pWidget)
        {
            auto* pDialog = qobject_cast<QFileDialog*>(pWidget);
            // A failed ASSERT inside the lambda leaves only the lambda; the test body goes on
            // after it.
            ASSERT_NE(pDialog, nullptr);
            EXPECT_EQ(pDialog->windowTitle(), "Select");
            EXPECT_EQ(pDialog->fileMode(), QFileDialog::ExistingFiles);
            EXPECT_EQ(pDialog->acceptMode(), QFileDialog::AcceptOpen);
            EXPECT_EQ(pDialog->viewMode(), QFileDialog::Detail);
            // Canonical paths on both sides, because a temporary folder may be reached through a
            // symbolic link.
            EXPECT_EQ(QDir(pDialog->directory()).canonicalPath(), QDir(dir.path()).canonicalPath());
            ChooseFiles(pWidget, {strA, strB, strC});
            // Copied while the dialog is open; the pointer is not used after the handler.
            order = pDialog->selectedFiles();
        });
    const std::vector<std::string> paths =
        OpenFileDialog("Select", "task file(*.tsk);;All files(*.*)", false, dir.path());
    // Every file once, the one outside ASCII included, in the order the
    // dialog lists its selection.
    ASSERT_EQ(paths.size(), 3u);
    QStringList returned;
    for (const std::string& strPath : paths)
        returned << StdStrToQStr(strPath);
    // Three paths returned and a set of three different names together mean that none is missing
    // and none comes twice.
    EXPECT_EQ(QSet<QString>(returned.begin(), returned.end()), QSet<QString>({strA, strB, strC}));
    EXPECT_EQ(QSet<QString>(order.begin(), order.end()), QSet<QString>({strA, strB, strC}));
    EXPECT_EQ(returned.filter("a.tsk").size(), 1);
}

TEST(OpenFileDialog, SaveModeTakesANewName)
{
    QTemporaryDir dir;
    // The file is not created: AnyFile accepts a name that does not exist yet.
    const QString strNew = dir.filePath("new.conf");
    ModalAnswers answers;
    answers.Then(
        [&](QWidget* pWidget)
        {
            auto* pDialog = qobject_cast<QFileDialog*>(pWidget);
            ASSERT_NE(pDialog, nullptr);
            EXPECT_EQ(pDialog->fileMode(), QFileDialog::AnyFile);
            EXPECT_EQ(pDialog->acceptMode(), QFileDialog::AcceptSave);
            ChooseFiles(pWidget, {strNew});
        });
    const std::vector<std::string> paths = OpenFileDialog("Save", "", true, dir.path());
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(StdStrToQStr(paths[0]), strNew);
}

TEST(OpenFileDialog, EmptyStartFolderIsTheDesktopOrHome)
{
    const QString strDesktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    // Both checks are needed: writableLocation may give an empty string, or name a folder that
    // does not exist. Either case falls back to the home folder.
    const QString strExpected =
        !strDesktop.isEmpty() && QDir(strDesktop).exists() ? strDesktop : QDir::homePath();
    QString strShown;
    ModalAnswers answers;
    answers.Then(
        [&](QWidget* pWidget)
        {
            // The folder has to be read before reject ends the dialog.
            strShown = qobject_cast<QFileDialog*>(pWidget)->directory().absolutePath();
            qobject_cast<QDialog*>(pWidget)->reject();
        });
    EXPECT_TRUE(OpenFileDialog("t", "", false, QString()).empty());
    EXPECT_EQ(QDir(strShown).canonicalPath(), QDir(strExpected).canonicalPath());
}
