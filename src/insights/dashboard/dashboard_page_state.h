// SPDX-License-Identifier: MIT
// State of the dashboard ("insight" tab): loads a DashboardSource, keeps its day rows, and
// derives every text, dial and chart painter of the page on each rebuild. Chips and ranges change
// only their own field and rebuild; the log change bus and pull-to-refresh reload. A load is
// applied only when it started after the one on screen. A failed load is logged and keeps the
// last data shown; when no load has succeeded and none is still running, the page says the
// check-ins could not be opened (pulling retries). A new page per visit: nothing survives it.
#pragma once

#include "services/dashboard/dashboard_source.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QVariant>
#include <qqmlintegration.h>

#include <functional>
#include <memory>
#include <optional>

class DashboardPageState : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    // The shell's LogChangeBus.
    Q_PROPERTY(QObject *bus READ bus WRITE setBus NOTIFY busChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    // The first load has ended (the page harness waits for it).
    Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY refreshingChanged)
    Q_PROPERTY(bool hasData READ hasData NOTIFY changed)
    // Nothing could be loaded: the store could not be read (not the same as no check-ins).
    Q_PROPERTY(bool loadFailed READ loadFailed NOTIFY changed)
    Q_PROPERTY(QString headerLine READ headerLine NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QVariantList dials READ dials NOTIFY changed)
    Q_PROPERTY(int zoneRange READ zoneRange NOTIFY changed)
    Q_PROPERTY(QString zoneKey READ zoneKey NOTIFY changed)
    Q_PROPERTY(int hourRange READ hourRange NOTIFY changed)
    Q_PROPERTY(QString hourKey READ hourKey NOTIFY changed)
    Q_PROPERTY(int recoveryRange READ recoveryRange NOTIFY changed)
    Q_PROPERTY(QVariantList zoneChips READ zoneChips CONSTANT)
    Q_PROPERTY(QVariantList hourChips READ hourChips CONSTANT)
    Q_PROPERTY(QVariant zoneChart READ zoneChart NOTIFY changed)
    Q_PROPERTY(QString zoneNote READ zoneNote NOTIFY changed)
    Q_PROPERTY(QVariant hourChart READ hourChart NOTIFY changed)
    Q_PROPERTY(QString hourNote READ hourNote NOTIFY changed)
    Q_PROPERTY(bool hasRecovery READ hasRecovery NOTIFY changed)
    Q_PROPERTY(QString recoveryText READ recoveryText NOTIFY changed)
    Q_PROPERTY(QVariant recoveryChart READ recoveryChart NOTIFY changed)
    Q_PROPERTY(QVariantList recoveryLegend READ recoveryLegend NOTIFY changed)
    Q_PROPERTY(QVariant matrixChart READ matrixChart NOTIFY changed)
    // One sentence per chart for assistive technology (chart_summary); empty with no chart.
    Q_PROPERTY(QString zoneSummary READ zoneSummary NOTIFY changed)
    Q_PROPERTY(QString hourSummary READ hourSummary NOTIFY changed)
    Q_PROPERTY(QString recoverySummary READ recoverySummary NOTIFY changed)
    Q_PROPERTY(QString matrixSummary READ matrixSummary NOTIFY changed)
public:
    using Loader = std::function<QCoro::Task<DashboardSource>()>;

    explicit DashboardPageState(QObject *parent = nullptr);
    ~DashboardPageState() override;

    // Test seam: the loader of pages created from now on (DashboardSourceLoader::load when unset).
    static void setLoaderForTest(Loader loader);

    QObject *bus() const { return _bus; }
    void setBus(QObject *bus);

    bool loading() const { return _loading; }
    bool loaded() const { return !_loading; }
    bool refreshing() const { return _pending > 0; }
    bool hasData() const { return _source && !_source->isEmpty(); }
    bool loadFailed() const { return _loadFailed; }
    QString headerLine() const { return _headerLine; }
    QString title() const { return _title; }
    QVariantList dials() const { return _dials; }
    int zoneRange() const { return _zoneRange; }
    QString zoneKey() const { return QString::fromStdString(_zoneKey); }
    int hourRange() const { return _hourRange; }
    QString hourKey() const { return QString::fromStdString(_hourKey); }
    int recoveryRange() const { return _recoveryRange; }
    QVariantList zoneChips() const;
    QVariantList hourChips() const;
    QVariant zoneChart() const { return _zoneChart; }
    QString zoneNote() const { return _zoneNote; }
    QVariant hourChart() const { return _hourChart; }
    QString hourNote() const { return _hourNote; }
    bool hasRecovery() const { return _hasRecovery; }
    QString recoveryText() const { return _recoveryText; }
    QVariant recoveryChart() const { return _recoveryChart; }
    QVariantList recoveryLegend() const { return _recoveryLegend; }
    QVariant matrixChart() const { return _matrixChart; }
    QString zoneSummary() const { return _zoneSummary; }
    QString hourSummary() const { return _hourSummary; }
    QString recoverySummary() const { return _recoverySummary; }
    QString matrixSummary() const { return _matrixSummary; }

    Q_INVOKABLE void chooseZoneKey(const QString &key);
    Q_INVOKABLE void chooseZoneRange(int days);
    Q_INVOKABLE void chooseHourKey(const QString &key);
    Q_INVOKABLE void chooseHourRange(int days);
    Q_INVOKABLE void chooseRecoveryRange(int days);
    // Pull-to-refresh and the mouse wheel: reloads without waiting.
    Q_INVOKABLE void refresh();
    Q_INVOKABLE double matrixHeightFor(double width) const;

    // Tracks "insights_opened" and starts the first load (componentComplete calls it).
    void start();
    // Reloads; completes when the load is applied (or dropped as superseded or failed).
    QCoro::Task<> _refresh();

    // "today", "yesterday", "5 days ago", "over a month ago", "never" — in whole 24-hour periods.
    static QString _ago(const std::optional<QDateTime> &time);
    static QString headerLineFor(const DashboardSource *source);
    static constexpr const char *kLoadFailedLine = "Your check-ins could not be opened.";
    // Title from the count of level-2 verdicts among all seven markers.
    static QString titleFor(const std::vector<Triage> &verdicts);
    // "+8 vs usual 42", "−0 vs usual 50" (U+2212).
    static QString comparisonLine(const Triage &verdict);
    static QString recoverySentence(const BuiltRecovery &built);

    void classBegin() override {}
    void componentComplete() override { start(); }

Q_SIGNALS:
    void busChanged();
    void changed();
    void refreshingChanged();

private:
    void _rebuild();
    QVariantMap _dialFor(const Triage &verdict, std::uint32_t color) const;

    QPointer<QObject> _bus;
    QMetaObject::Connection _busConnection;
    Loader _loader;
    bool _started = false;
    int _generation = 0;       // loads started
    int _shownGeneration = 0;  // the load on screen; 0 before the first is applied
    int _pending = 0;
    bool _loadFailed = false;

    std::shared_ptr<const DashboardSource> _source;
    std::shared_ptr<const std::vector<DayRow>> _dayRows = std::make_shared<const std::vector<DayRow>>();
    bool _loading = true;
    int _zoneRange = 30;
    std::string _zoneKey{dimensionKey(kZoneChips.front())};
    int _hourRange = 30;
    std::string _hourKey{dimensionKey(kHourFactorChips.front())};
    int _recoveryRange = 30;

    QString _headerLine, _title, _zoneNote, _hourNote, _recoveryText;
    QString _zoneSummary, _hourSummary, _recoverySummary, _matrixSummary;
    const DashboardSource *_matrixSummaryOf = nullptr; // the matrix is summed up once per load
    QVariantList _dials, _recoveryLegend;
    QVariant _zoneChart, _hourChart, _recoveryChart, _matrixChart;
    bool _hasRecovery = false;
};
