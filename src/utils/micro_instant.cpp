// SPDX-License-Identifier: MIT
#include "utils/micro_instant.h"

#include "utils/time.h"

#include <QDateTime>
#include <QString>

#include <algorithm>

namespace {
// Fraction digits four to six of the seconds field (the part below a millisecond), 0 without.
int subMillisecondMicros(std::string_view text)
{
    constexpr std::size_t kFractionStart = 20; // "yyyy-MM-ddTHH:mm:ss." is 20 characters
    // The fraction is found by position, so a text without a point at index 19 has no microseconds
    // here.
    if (text.size() <= kFractionStart || text[kFractionStart - 1] != '.') return 0;
    int micros = 0;
    std::size_t digits = 0;
    // Every digit is counted but only the fourth to sixth are kept: ".1234567" gives 456.
    for (std::size_t i = kFractionStart; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
        if (digits >= 3 && digits < 6) micros = micros * 10 + (text[i] - '0');
    }
    // Pads a short fraction to six places: ".1234" leaves micros at 4 with two places to fill,
    // giving 400.
    for (std::size_t k = std::max<std::size_t>(digits, 3); k < 6; ++k) micros *= 10;
    return digits > 3 ? micros : 0;
}

MicroInstant fromMs(qint64 ms, int extraMicros)
{
    return MicroInstant(std::chrono::milliseconds(ms)) + std::chrono::microseconds(extraMicros);
}
} // namespace

std::optional<MicroInstant> parseIsoInstant(std::string_view text)
{
    const QString qtext = QString::fromUtf8(text.data(), qsizetype(text.size()));
    const int micros = subMillisecondMicros(text);
    if (auto utc = parseUtc(qtext)) return fromMs(utc->toMSecsSinceEpoch(), micros);
    // Without a zone designator: read the wall-clock fields, then place them in local time.
    if (auto fields = parseUtc(QString(qtext + u'Z'))) {
        // The parse with "Z" serves only to read the fields; its instant is dropped. At UTC+2,
        // "12:00" becomes 10:00 UTC.
        const QDateTime local(fields->date(), fields->time(), Qt::LocalTime);
        if (!local.isValid()) return std::nullopt;
        return fromMs(local.toMSecsSinceEpoch(), micros);
    }
    return std::nullopt;
}

std::string formatLocalIsoMicros(MicroInstant instant)
{
    using namespace std::chrono;
    const auto sinceEpoch = instant.time_since_epoch();
    auto ms = duration_cast<milliseconds>(sinceEpoch);
    // duration_cast rounds toward zero, which would leave a negative rest. For -1500 µs it gives
    // -1 ms; stepping back to -2 ms leaves a rest of 500.
    if (ms > sinceEpoch) ms -= milliseconds(1); // floor for instants before the epoch
    const auto rest = (sinceEpoch - ms).count();
    std::string text = formatLocalIso(QDateTime::fromMSecsSinceEpoch(ms.count())).toStdString();
    if (rest != 0) {
        // The rest is between 1 and 999 here and keeps its leading zeros: 7 is written as "007",
        // right after the millisecond digits.
        const char digits[] = {char('0' + rest / 100), char('0' + rest / 10 % 10), char('0' + rest % 10)};
        text.append(digits, 3);
    }
    return text;
}

MicroInstant nowInstant()
{
    // The clock is read in whole milliseconds, so formatLocalIsoMicros writes these instants with
    // three fraction digits.
    return fromMs(Clock::now().toMSecsSinceEpoch(), 0);
}
