// SPDX-License-Identifier: MIT
// A lock file shared by the processes of one folder, for work that many may do at once (the
// "holders") and work that must have the folder to itself (the "stopper"). A holder holds it
// shared. The stopper first raises its flag, which every holder sees (to end at its next step)
// and which keeps new holders out, then takes the hold exclusive once the holders have let go.
//
// Open-file-description locks (fcntl F_OFD_SETLK on two bytes: the flag, the hold): two
// objects conflict within one process as they do across two, a process that dies lets go of
// everything it held, and no call ever waits. Loop-affine like the rest of the app; callers
// poll.
#pragma once

#include <QString>

#include <memory>

class PassLock
{
public:
    // Opens the lock file, creating it owner-only (0600) when missing, never through a link.
    // None, with the reason in `why`, when it cannot be opened or is not a plain file of ours.
    static std::unique_ptr<PassLock> open(const QString &path, QString *why = nullptr);
    ~PassLock();
    PassLock(const PassLock &) = delete;
    PassLock &operator=(const PassLock &) = delete;

    // False while another object holds it exclusive (or, for the exclusive hold, shared).
    bool tryHoldShared();
    bool tryHoldExclusive();
    void releaseHold();

    // False while another object has raised it.
    bool tryRaiseFlag();
    void lowerFlag();
    // Whether another object, in this process or another, has raised the flag.
    bool flagRaisedElsewhere() const;

private:
    explicit PassLock(int fd) : _fd(fd) {}
    int _fd;
};
