#pragma once

// The task list of a print request: file paths or local-file URLs, each
// followed by ";;", from the window or from the studio's socket. Every item
// is checked here before anything opens it, so that no request makes the
// companion open a folder, a FIFO or a device (which would block its GUI
// thread for good) or send something that is no file of this user's.

#include <QString>
#include <QStringList>
#include <string>
#include <vector>

// The most task files one request takes (a job holds at most 255 tasks).
constexpr int kMaxRequestTasks = 255;
// A task file this large or larger is refused before it is opened.
constexpr qint64 kMaxTaskFileBytes = qint64{4} << 30;
// The code of an item that is no readable task file.
constexpr int kTaskPathRefused = -1006;

// The items of a task list text: split at ";;", empty items dropped.
QStringList SplitTaskList(const QString& strList);

// Checks every item and gives the canonical paths in the same order:
// 0, or kTaskPathRefused when the list is empty or longer than
// kMaxRequestTasks, or when an item (through UrlToLocalFile) is not an
// absolute local path of an existing regular file this user can read and
// smaller than kMaxTaskFileBytes. Nothing is opened; symbolic links are
// followed, and the target is what is given back.
int CheckTaskPaths(const QStringList& items, std::vector<std::u16string>& paths);
