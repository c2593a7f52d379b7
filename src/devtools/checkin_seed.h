// SPDX-License-Identifier: MIT
// Known check-ins for looking at screens (velsa-cli seed FILE.json). Each row is saved by the
// app's check-in recorder (one transaction: row, features, frames, the given qualification,
// outbox row; no notification, change notice or usage event), dated to its reported time:
//   {"checkins": [{
//      "reported_at": "2026-03-01T08:30:00.000Z",     required, ISO-8601 instant
//      "utc_offset_minutes": 60,                       the capture's wall clock (default: local)
//      "description": "…", "note": "…",
//      "frames": [{…}, …],                             session frames (an empty list stores none)
//      "voice_signals": {"duration_ms": 30000, "word_count": 0, "speech_ms": 24000, "f0_mean_hz": 180.0, …},
//                                                      the stored feature map (observation_id is filled in)
//      "marker_ratings": {"__session_fit": 1},
//      "clip": "clips/a.opus",                         copied into the documents folder; relative
//                                                      paths are relative to the seed file
//      "qualification": {…}                            intervention qualification
//   }]}
// A bare array of rows is accepted too. Every row is checked before anything is written.
#pragma once

#include "utils/text/json.h"

#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <stdexcept>
#include <vector>

struct SeedError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Writes the rows of the seed document; gives their row ids in order. `baseDir` resolves
// relative clip paths. Throws SeedError (nothing written) when a row is malformed.
QCoro::Task<std::vector<std::int64_t>> seedCheckIns(Json document, QString baseDir);
