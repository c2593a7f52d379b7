// SPDX-License-Identifier: MIT
#include "pages/today_check_ins_state.h"

#include "insights/compare/compare_page_state.h"
#include "pages/today_check_ins_controller.h"
#include "pages/today_cloud_source.h"
#include "data/log_change_bus.h"
#include "services/wellness_data/delta_service.h"
#include "ui/navigator.h"
#include "utils/async/async.h"
#include "utils/diagnostics/log.h"
#include "widgets/home/log_card_content.h"

// Ties the check-in list to what makes it reload and adds the comparison of the day. `start()`
// subscribes to log changes and restored clips and hands the controller a reload hook, which is
// taken back when the controller changes or this object ends. The overrides supply the base list
// with observations and a comparison map; `_applyExtra` splits that map into the card's content
// and the form `openCompare()` passes on.
TodayCheckInsState::TodayCheckInsState(QObject *parent) : CheckInListState(parent)
{
    QPointer<TodayCheckInsState> self(this);
    _reloadHook = std::make_shared<TodayCheckInsController::Reload>([self]() -> QCoro::Task<> {
        if (self) co_await self->reload();
    });
}

TodayCheckInsState::~TodayCheckInsState()
{
    // The controller shares ownership of the hook and may outlive this list, so the hook has to be
    // taken back here.
    _detach();
}

QString TodayCheckInsState::countLineFor(int count)
{
    if (count == 0) return QStringLiteral("Nothing yet");
    return QStringLiteral("%1 check-in%2").arg(count).arg(count == 1 ? QString() : QStringLiteral("s"));
}

void TodayCheckInsState::setController(TodayCheckInsController *controller)
{
    if (_controller == controller) return;
    // Must run while `_controller` still points to the old controller, or that one would keep this
    // list's hook.
    _detach();
    _controller = controller;
    Q_EMIT controllerChanged();
    _attach();
}

void TodayCheckInsState::_attach()
{
    if (_controller) _controller->attach(_reloadHook);
}

void TodayCheckInsState::_detach()
{
    // Passing our own hook leaves the controller alone when another list has attached in the
    // meantime.
    if (_controller) _controller->detach(_reloadHook);
}

void TodayCheckInsState::start()
{
    connect(&LogChangeBus::instance(), &LogChangeBus::changed, this, [this] { spawn(reload(), "today"); });
    connect(&TodayCloudSource::instance(), &TodayCloudSource::restoredCountChanged, this,
            [this] { spawn(reload(), "today"); });
    // If `setController` has already attached the hook, this puts the same one in place again,
    // which changes nothing.
    _attach();
    CheckInListState::start();
}

QCoro::Task<std::vector<HealthObservation>> TodayCheckInsState::_fetch()
{
    return _repository.fetchTodayObservations();
}

QCoro::Task<QVariant> TodayCheckInsState::_readExtra(std::vector<HealthObservation> observations)
{
    // A comparison needs two check-ins; with 0 or 1 the null result makes `_applyExtra` clear the
    // previous one.
    if (observations.size() < 2) co_return QVariant();
    const std::optional<LogDelta> delta = co_await DeltaService().computeToday(HealthItemsRepository{});
    if (!delta) co_return QVariant();
    co_return QVariant(QVariantMap{{"card", TodayDeltaCardContent::forDelta(*delta)},
                                   {"compare", ComparePageState::deltaToVariant(*delta)}});
}

void TodayCheckInsState::_applyExtra(const QVariant &extra)
{
    // A null `extra` becomes an empty map, so both members are reset together and the card never
    // outlasts its compare data.
    const QVariantMap map = extra.toMap();
    _delta = map.contains("card") ? map.value("card") : QVariant();
    _compareDelta = map.value("compare").toMap();
}

void TodayCheckInsState::openCompare()
{
    // Without a comparison on the card there is nothing to hand to the page.
    if (_delta.isNull()) return;
    const QString page = QStringLiteral("ComparePage");
    if (Navigator::pageUrl(page).isEmpty()) {
        logInfo("ℹ️", "today", "the compare page is not built yet");
        return;
    }
    QVariantList candidateIds;
    for (const HealthObservation &o : observations()) candidateIds.append(qint64(o.id));
    // The page shows this very comparison; it does not compute it again.
    spawn([](QString page, QVariantMap properties) -> QCoro::Task<> { co_await Navigator::instance().push(page, properties); }(
                                                       page, {{"delta", _compareDelta}, {"candidateIds", candidateIds}}),
          "today");
}
