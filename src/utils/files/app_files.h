// SPDX-License-Identifier: MIT
// The app's clip folders and the names it makes in them, and the one rule of which files the
// app may remove. Folders: "recordings" (documents: recorded check-ins "conv_<ms>.opus", their
// raw captures "conv_<ms>.pcm", seeded clips "conv_<ms>.wav"), "voice_clips" (documents:
// onboarding answers "onboarding_<ms>.<ext>", downloads "<uuid>.opus"/".wav" and their
// "<uuid>.part") and "opus_playback_cache" (temporary: decoded "<clip name>.wav" and their
// "<name>.wav.tmp-<pid>-<n>" while written). Every removal of a clip file (deleting a check-in,
// the retention prune, the start-up sweeps, the account wipe) goes through this rule: a file
// directly inside one of these folders, under this process's roots, by a name of that folder's
// kind. Anything else (a stored path elsewhere, a file of the user's beside the clips) is never
// removed.
//
// Which of those files the app made: the documents folder keeps the record of the app's first
// start with it, ".first_start" (the UTC instant text of its making, to the millisecond), made
// once before the app's first file in "recordings" or "voice_clips". A file there last written
// before that instant is not the app's (the user's own, placed there before the app ran, or
// moved in keeping its time): the sweeps and the wipe remove a file that no stored row names
// only when it was written since.
#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

struct stat;

enum class AppFolder {
    recordings,
    voiceClips,
    playbackCache
};

inline constexpr const char *kRecordingsFolderName = "recordings";
inline constexpr const char *kVoiceClipsFolderName = "voice_clips";
inline constexpr const char *kPlaybackCacheFolderName = "opus_playback_cache";
inline constexpr const char *kFirstStartFileName = ".first_start";

// The folder under its root; nothing is created (safe on any thread).
QString appFolderPath(AppFolder folder);
// The folder, created owner-only when missing; a link or another user's folder is refused
// (ensureOwnFolder: a log line, then UnsafeFolderError). A clip folder of the documents folder
// gets the first-start record first.
QString ensureAppFolder(AppFolder folder);

// Makes the first-start record in the documents folder when it is missing (two processes at
// once make one); a failure is logged, and the sweeps then leave every unnamed file. Safe on
// any thread.
void recordFirstStart();
// The recorded first start; none when there is no record or it cannot be read (logged once).
std::optional<QDateTime> recordedFirstStart();
// Whether an entry, as lstat describes it, was last written at or after `since` (never without
// a record).
bool writtenSince(const struct stat &entry, const std::optional<QDateTime> &since);

// Whether the app makes files by this name in that folder.
bool isAppFileName(AppFolder folder, const QString &name);

// Whether the app may remove the file at `path` (absolute): it lies directly in one of the
// app's clip folders and has a name the app makes there. Compares paths only; safe on any
// thread.
bool mayRemoveAppFile(const QString &path);

enum class AppFileRemoval {
    removed,
    missing,
    refused,  // not the app's to remove: nothing touched
    failed
};

// Removes the file when mayRemoveAppFile allows it, without following a link: the folder is
// opened with O_NOFOLLOW (a folder that is a link is not entered) and a link at the name is
// removed itself, never its target. Safe on any thread.
AppFileRemoval removeAppFile(const QString &path);
