// SPDX-License-Identifier: MIT
// Upkeep of the clip folders at start: the one-time move of an earlier layout, which kept
// "recordings" and "voice_clips" in the desktop's own ~/Documents, into the app's documents
// folder; and the sweeps of what an interrupted recording or save left behind.
//
// The move takes only the files the stored rows name; anything else in those folders (the
// user's own files, whatever their names) stays untouched, and without a store nothing is
// looked at. It never loses a file when killed at any point: each file is first placed in the
// new folder beside the old one (a hard link, or a flushed copy across file systems), then the
// stored paths change in one transaction, and only then do the old names go. A later start
// finishes an interrupted move (an old name whose row names the new place, and whose file is
// there by the same inode or bytes). Every file moved is logged.
#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QString>

#include <functional>

struct OldLayoutMove {
    QString from;             // the earlier documents folder
    QString to;               // the app's documents folder
    bool copyOnly = false;    // tests: copy as across file systems instead of linking
    std::function<void()> afterStep;  // tests: after each file and database step
};

struct OldLayoutMoveReport {
    int moved = 0;     // files now only in the new folder
    int left = 0;      // app files left in the old folder (a different file has the name there)
};

// Throws when the store cannot be read or written (the files stay where they were placed; the
// next start goes on).
QCoro::Task<OldLayoutMoveReport> moveOldLayout(OldLayoutMove move);

// Removes the recorded clips ("conv_<ms>.opus" in recordings) that no stored row names and that
// were last written before `before` and since the app's first start there: what a kill between
// writing a clip and storing its row leaves. Never through a link. The number removed.
QCoro::Task<int> removeOrphanedClips(QDateTime before);

// Removes the decoded clips an earlier build cached in "opus_playback_cache" directly in the
// shared temporary folder, and that folder when it is then empty, when it is the user's own (a
// folder of another user or a link is left alone). Only with the standard temporary folder.
// The number removed.
int removeEarlierPlaybackCache();

// The start-up chores in order: the first-start record, the move of an earlier layout (when the
// standard documents folder is in use), the sweep of raw captures, the sweep of orphaned clips
// older than the process, the earlier build's playback cache. Each failure is logged; never
// throws.
QCoro::Task<> tidyClipFoldersAtStart(QDateTime processStart);
