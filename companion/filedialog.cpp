/*
 * Runs one modal Qt dialog, either to pick several existing files or to name one file to save, and
 * converts the accepted paths one by one. StartFolder settles the initial folder before the dialog
 * is built.
 */
#include "companion/filedialog.h"

#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>

#include "foundation/cfutility.h"

static QString StartFolder(const QString& strDir)
{
    // A folder given by the caller is passed on as it is. Only the desktop fallback is tested,
    // since Qt may name a folder that does not exist.
    if (!strDir.isEmpty())
        return strDir;
    const QString strDesktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (!strDesktop.isEmpty() && QDir(strDesktop).exists())
        return strDesktop;
    return QDir::homePath();
}

std::vector<std::string> OpenFileDialog(const QString& strTitle, const QString& strFilter,
                                        bool bSave, const QString& strDir)
{
    QFileDialog dialog(nullptr, strTitle, StartFolder(strDir), strFilter);
    // The same widget dialog on every desktop, so that the panels behave alike.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setViewMode(QFileDialog::Detail);
    if (bSave)
    {
        // AnyFile accepts a name that does not exist yet.
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
    }
    else
    {
        dialog.setFileMode(QFileDialog::ExistingFiles);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
    }
    std::vector<std::string> paths;
    if (dialog.exec() != QDialog::Accepted)
        return paths;
    for (const QString& strFile : dialog.selectedFiles())
        paths.push_back(QStrToStdStr(strFile));
    return paths;
}
