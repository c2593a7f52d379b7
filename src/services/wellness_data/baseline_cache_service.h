// SPDX-License-Identifier: MIT
// Process-wide cache of the BaselineBundle of the newest 400 check-ins of the last 30 days, kept
// in memory and in "baseline_bundle.json" (application support). The first get() loads the file
// or computes a bundle; refresh() recomputes after a save or a pull; a bundle more than 24 hours
// old is still served while one background refresh replaces it. Concurrent first loads share one
// run, and so do concurrent refreshes. Each bundle a refresh caches is announced by `replaced`:
// what was read against the old one (the lists' chips, Today's delta) is out of date, even when
// it was read after the rows changed. Loop-affine: use it only on the event loop thread.
#pragma once

#include "services/wellness/baseline_bundle.h"
#include "utils/async/async.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class BaselineCacheService : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *kFileName = "baseline_bundle.json";
    static constexpr int kSnapshotLimit = 400;
    static constexpr std::chrono::hours kMaxAge{24};

    // Yields the snapshots a bundle is computed from, newest first.
    using SnapshotSource = std::function<QCoro::Task<std::vector<FeatureSnapshot>>()>;

    static BaselineCacheService &instance();
    // By default the app database (limit 400, 30 days) and the file in application support.
    explicit BaselineCacheService(SnapshotSource source = {}, QString file = {});
    ~BaselineCacheService() override;

    // The cached bundle, loading or computing it on first use. A failing snapshot query fails the
    // callers of that first load; the next call tries again.
    QCoro::Task<BaselineBundle> get();
    // Recomputes, caches and stores the bundle. On failure the cached bundle and file stay.
    QCoro::Task<BaselineBundle> refresh();
    // Starts get() without waiting (start-up).
    void warmUp();

    // Drops the bundle held in memory (after the account wipe removed its file) and the load or
    // refresh under way, which then caches and stores nothing; the next get() starts afresh.
    void forget();

    // The bundle held in memory, if any (no loading).
    const std::optional<BaselineBundle> &cached() const { return _bundle; }

Q_SIGNALS:
    // A refresh cached a new bundle.
    void replaced();

private:
    QCoro::Task<BaselineBundle> _loadOrCompute();
    std::optional<BaselineBundle> _load() const;
    QCoro::Task<BaselineBundle> _compute();
    void _persist(const BaselineBundle &bundle) const;
    QString _file() const;

    SnapshotSource _source;
    QString _filePath;
    std::optional<BaselineBundle> _bundle;
    SharedRequest<BaselineBundle> _refreshInFlight;
    SharedRequest<BaselineBundle> _firstLoad;
    quint64 _generation = 0;  // moved on by forget()
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};
