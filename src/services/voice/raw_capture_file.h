// SPDX-License-Identifier: MIT
// The raw capture file of one recording session (little-endian PCM16 as captured). Appends run
// on the compute lane, so a slow disk (writeback can block a write for tens of milliseconds)
// never stalls the event loop; each chunk is written at once, so what was captured is on disk
// after a crash. When a write fails (a full disk, a file-size limit) that chunk's unwritten
// rest and every later chunk are kept in memory instead, so the session loses nothing. The
// file is locked (flock) while open: a lockable ".pcm" belongs to no running recorder.
// Create, append and close are called on the loop.
#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>

class RawCaptureFile
{
public:
    // What a closed capture holds beyond its file.
    struct Closed {
        bool fileComplete = true;  // every byte reached the file
        QByteArray tail;           // the bytes after the file's end, kept in memory
        QString reason;            // why writing stopped, when it did
    };

    // Creates the file (owner-only) only if it does not exist yet, and locks it; null when it
    // exists. Throws std::runtime_error when it cannot be created.
    static std::shared_ptr<RawCaptureFile> create(const QString &path);
    // Queues the chunk behind the appends queued before it.
    static void append(const std::shared_ptr<RawCaptureFile> &file, const QByteArray &chunk);
    // Closes the file once every queued append ran.
    static QCoro::Task<Closed> close(std::shared_ptr<RawCaptureFile> file);
    // The same without waiting for it.
    static void closeLater(std::shared_ptr<RawCaptureFile> file);

    // Deletes the raw captures ("conv_<ms>.pcm") in `folder` that no open RawCaptureFile holds
    // (left by a crash or a kill) and that were written since `since` (the app's first start
    // there; none deletes nothing), never through a link; the number deleted.
    static int removeOrphans(const QString &folder, const std::optional<QDateTime> &since);

    ~RawCaptureFile();

private:
    RawCaptureFile() = default;
    Closed _closeNow();

    int _fd = -1;
    // Touched only on the compute lane:
    bool _writeFailed = false;
    bool _closeFailed = false;
    int _writeErrno = 0;
    QByteArray _tail;
};
