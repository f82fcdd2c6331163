#pragma once

// The file picker of every widget panel: a modal file dialog whose chosen
// paths come back in the locale's 8-bit code page, in the dialog's order;
// empty when the user cancels. An empty start folder is the desktop folder,
// or the home folder when there is no desktop folder.

#include <QString>
#include <string>
#include <vector>

std::vector<std::string> OpenFileDialog(const QString& strTitle, const QString& strFilter,
                                        bool bSave, const QString& strDir);
