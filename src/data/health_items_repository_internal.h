// SPDX-License-Identifier: MIT
// Helpers shared by the repository's source files (observations, clips, restore, interventions).
#pragma once

#include "models/health_observation.h"
#include "utils/json.h"

#include <QCoroTask>
#include <QString>
#include <optional>
#include <vector>

namespace SQLite {
class Statement;
}

namespace repository_detail {

// Maps query rows to check-ins; a row that cannot be read is logged and left out, so one
// corrupt row never hides the list (the row itself stays in the database).
std::vector<HealthObservation> observationsFromRows(SQLite::Statement &query);

// The JSON objects of a stored frames text, in order; none when the value is not non-empty
// text decoding to a JSON array.
std::optional<std::vector<Json>> decodeFrameObjects(const Json &stored);

// Deletes the clip file a stored path resolves to on this device and the clip's decoded copy
// in the playback cache. Failures are ignored.
QCoro::Task<> removeClipFiles(QString storedPath);

// Now as stored UTC text.
QString nowUtcText();

} // namespace repository_detail
