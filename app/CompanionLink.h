#pragma once

// Where the studio finds its companion Tesk. The socket's commands heat and
// move a machine, so it lives only in the user's private runtime folder
// (owned by the user, mode 0700), never under a bare name in the shared
// temporary folder, where another user could listen first.

#include <QString>

// The runtime folder + "/TeskLocalServer"; empty when Qt knows no private
// runtime folder for this user (then there is no companion to reach).
QString CompanionServerPath();
