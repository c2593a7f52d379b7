// SPDX-License-Identifier: MIT
#include "services/wellness_data/baseline_cache_service.h"

#include "data/feature_snapshot_reader.h"
#include "utils/files/atomic_file.h"
#include "utils/text/json.h"
#include "utils/diagnostics/log.h"
#include "utils/files/paths.h"
#include "utils/lifetime/service_instance.h"

#include <QFile>

// Serves the baseline bundle from the cheapest place that has it: memory, then the file, then a
// computation over the snapshot source. get() is the way in, and warmUp() merely calls it early;
// everything that recomputes goes through refresh(), which alone writes the file and emits
// replaced(). The two shared requests let overlapping callers wait on one run. Because a run can
// be suspended while the service is destroyed or told to forget, _alive and _generation decide
// whether its result may still be kept.
BaselineCacheService &BaselineCacheService::instance()
{
    return ServiceInstance<BaselineCacheService>::get();
}

BaselineCacheService::BaselineCacheService(SnapshotSource source, QString file)
    : _source(std::move(source)), _filePath(std::move(file))
{
    if (!_source) {
        _source = []() -> QCoro::Task<std::vector<FeatureSnapshot>> {
            co_return co_await FeatureSnapshotReader().fetchRecentFeatureSnapshots({.limit = kSnapshotLimit});
        };
    }
}

// The flag is shared with suspended refreshes, so they can still read it after this object is
// gone.
BaselineCacheService::~BaselineCacheService()
{
    *_alive = false;
}

QString BaselineCacheService::_file() const
{
    return _filePath.isEmpty() ? AppPaths::appSupportFile(QString::fromLatin1(kFileName)) : _filePath;
}

QCoro::Task<BaselineBundle> BaselineCacheService::get()
{
    if (_bundle) {
        if (nowInstant() - _bundle->computedAt > kMaxAge && !_refreshInFlight.pending()) {
            // The service is passed as an argument because the coroutine frame keeps its
            // parameters, while a capture would die with this temporary lambda at the end of the
            // statement.
            spawn(
                [](BaselineCacheService *self) -> QCoro::Task<> {
                    // A failure ends here as a log line, since the caller has already been given
                    // the old bundle.
                    try {
                        co_await self->refresh();
                    } catch (const std::exception &e) {
                        logWarning("⚠️", "baseline", std::string("background refresh failed: ") + e.what());
                    }
                }(this),
                "baseline-cache");
        }
        // A copy: QCoro 0.8 moves from an lvalue given to co_return, which would leave the cache
        // holding an emptied baseline for every later caller.
        co_return BaselineBundle(*_bundle);
    }
    co_return co_await _firstLoad.run([this] { return _loadOrCompute(); });
}

QCoro::Task<BaselineBundle> BaselineCacheService::_loadOrCompute()
{
    if (auto loaded = _load()) {
        _bundle = *loaded;
        co_return *loaded;
    }
    co_return co_await refresh();
}

std::optional<BaselineBundle> BaselineCacheService::_load() const
{
    QFile file(_file());
    // A missing, unreadable, empty or unparsable file gives none, which sends _loadOrCompute() on
    // to refresh().
    if (!file.exists() || !file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray text = file.readAll();
    if (text.isEmpty()) return std::nullopt;
    const auto json = parseJson(std::string_view(text.constData(), std::size_t(text.size())));
    if (!json) return std::nullopt;
    return BaselineBundle::fromJson(*json);
}

QCoro::Task<BaselineBundle> BaselineCacheService::refresh()
{
    co_return co_await _refreshInFlight.run([this]() -> QCoro::Task<BaselineBundle> {
        // Copied into the coroutine before it suspends, because the member may no longer exist
        // when it resumes.
        auto alive = _alive;
        const quint64 generation = _generation;
        BaselineBundle bundle = co_await _compute();
        // _alive is tested first so that _generation is not read through a destroyed service. If
        // forget() moves the generation from 0 to 1 during the computation, the waiting callers
        // still get their bundle but nothing is cached, stored or announced.
        if (*alive && generation == _generation) {
            _bundle = bundle;
            _persist(bundle);
            // Emitted after _bundle is set, so a slot that reads cached() sees the new bundle.
            Q_EMIT replaced();
        }
        co_return bundle;
    });
}

QCoro::Task<BaselineBundle> BaselineCacheService::_compute()
{
    const std::vector<FeatureSnapshot> snapshots = co_await _source();
    co_return BaselineBundle::compute(snapshots);
}

void BaselineCacheService::_persist(const BaselineBundle &bundle) const
{
    // Replaced whole; the bundle in memory stays authoritative when this fails.
    try {
        writeFileAtomically(_file(), QByteArray::fromStdString(bundle.toJson().dump()));
    } catch (const std::exception &e) {
        logWarning("⚠️", "baseline", QStringLiteral("could not write the bundle: %1").arg(QString::fromUtf8(e.what())));
    }
}

void BaselineCacheService::forget()
{
    _bundle.reset();
    _firstLoad.reset();
    _refreshInFlight.reset();
    // Resetting the requests does not by itself stop a result from being cached; the new number is
    // what makes a running refresh discard it.
    ++_generation;
}

void BaselineCacheService::warmUp()
{
    spawn(
        [](BaselineCacheService *self) -> QCoro::Task<> {
            try {
                co_await self->get();
            } catch (const std::exception &e) {
                logWarning("⚠️", "baseline", std::string("warm-up failed: ") + e.what());
            }
        }(this),
        "baseline-cache");
}
