// SPDX-License-Identifier: MIT
// The raw capture file of one recording session (little-endian PCM16 as captured). Appends run
// on the compute lane, so a slow disk (writeback can block a write for tens of milliseconds)
// never stalls the event loop; each chunk is written at once, so what was captured is on disk
// after a crash. Open, append and close are called on the loop.
#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <memory>

class RawCaptureFile
{
public:
    // Creates or appends to the file; throws std::runtime_error when it cannot be opened.
    static std::shared_ptr<RawCaptureFile> open(const QString &path);
    // Queues the chunk behind the appends queued before it.
    static void append(const std::shared_ptr<RawCaptureFile> &file, const QByteArray &chunk);
    // Closes the file once every queued append ran; true when all of them reached the file.
    static QCoro::Task<bool> close(std::shared_ptr<RawCaptureFile> file);
    // The same without waiting for it.
    static void closeLater(std::shared_ptr<RawCaptureFile> file);

    ~RawCaptureFile();

private:
    RawCaptureFile() = default;
    bool _closeNow();

    int _fd = -1;
    bool _failed = false;  // touched only on the compute lane
};
