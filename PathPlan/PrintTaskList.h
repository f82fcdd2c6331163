#pragma once

// The task lists that print jobs, job makers and the raft generator work on:
// the caller's tasks in the caller's order. A list owns none of them.

#include <list>

class CPrintTask;

using PrintTaskList = std::list<CPrintTask*>;
