// SPDX-License-Identifier: MIT
// The clip paths of every check-in row, whoever its owner: the bookkeeping of the clip folders
// (the start-up sweep of orphaned clips, the move of an earlier layout) must see every row that
// names a file, not only the current owner's.
#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <utility>
#include <vector>

// Every non-empty stored clip path.
QCoro::Task<QStringList> allStoredClipPaths();

// Replaces stored clip paths, each old path by its new one, in one transaction (all or none);
// nothing is queued for sync (the paths are this device's). The number of rows changed.
QCoro::Task<std::int64_t> replaceStoredClipPaths(std::vector<std::pair<QString, QString>> oldToNew);
