// SPDX-License-Identifier: MIT
// Instants of the scoring records (a snapshot's capture time, a bundle's computation time) as
// microseconds since the Unix epoch, with their ISO-8601 text forms. The interface is plain C++ so
// the scoring math can hold instants without Qt.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

using MicroInstant = std::chrono::sys_time<std::chrono::microseconds>;

// ISO-8601 date and time: with "Z" or a "+hh:mm" offset it names that instant; without a zone
// designator it is local wall-clock time. Fraction digits beyond the sixth are dropped; none when
// the text is not such a time.
std::optional<MicroInstant> parseIsoInstant(std::string_view text);

// Local ISO-8601 text without a zone designator: "2026-03-01T23:30:00.000", with three more
// digits ("…00.000123") only when the microseconds are not zero.
std::string formatLocalIsoMicros(MicroInstant instant);

// Clock::now() as a MicroInstant (pinnable in tests through Clock::setNowForTest).
MicroInstant nowInstant();
