// SPDX-License-Identifier: MIT
// Whether a voice check-in is open, process-wide, and the holds that quiet the app's own sound
// before it records. The check-in overlay calls `open()` as it opens, awaits `quiet()` before
// its microphone opens and calls `close()` when it goes. Whatever plays sound (the reset pages)
// adds a hold: each `open()` runs every hold at once, in the order they were added; a hold
// stills what it plays up to its first wait, and its task ends once that sound is silent.
// Loop-affine; one process-wide instance.
#pragma once

#include <QCoroTask>
#include <QObject>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class CheckInActivity : public QObject
{
    Q_OBJECT
public:
    using Hold = std::function<QCoro::Task<>()>;

    static CheckInActivity &instance();
    static void resetForTest();
    explicit CheckInActivity(QObject *parent = nullptr);
    ~CheckInActivity() override;

    bool isOpen() const { return _opens > 0; }

    // Gives a handle for removeHold. A hold added while a check-in is open runs at the next open.
    int addHold(Hold hold);
    void removeHold(int token);

    // A check-in opens: every hold starts, then `openChanged` when none was open.
    void open();
    // Ends once every hold started by the latest open has ended (at once when there were none).
    // A hold that fails is logged and counts as ended.
    QCoro::Task<> quiet();
    // A check-in closes (once per open); `openChanged` when none is left open.
    void close();

Q_SIGNALS:
    void openChanged();

private:
    struct Run;
    using Holds = std::vector<std::shared_ptr<const Hold>>;
    // `holds` keeps each hold's callable (a coroutine lambda's captures) alive while its task runs.
    static QCoro::Task<> awaitHolds(Holds holds, std::vector<QCoro::Task<>> started, std::shared_ptr<Run> run);

    std::map<int, std::shared_ptr<const Hold>> _holds;
    int _lastToken = 0;
    int _opens = 0;
    std::shared_ptr<Run> _run;
};
