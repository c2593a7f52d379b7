// SPDX-License-Identifier: MIT
// The cloud copy of one check-in (the observation document) and of a deleted one (the
// tombstone), built from the local database. Keys appear in a fixed order; each stored value
// keeps its SQLite kind (an integer stays an integer). Static operations without state.
#pragma once

#include "utils/text/json.h"

#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Rating per key, in the stored order; numbers truncated toward zero.
using MarkerRatings = std::vector<std::pair<std::string, std::int64_t>>;

class SyncDto
{
public:
    // None when no check-in has this UUID. Database and marker-snapshot errors reach the
    // caller; frames or ratings that do not decode are only left out.
    static QCoro::Task<std::optional<Json>> buildObservationDoc(std::optional<QString> appVersion, QString uuid,
                                                                std::optional<QString> platform, QString queuedAt,
                                                                QString userId);
    // Reads nothing.
    static Json buildTombstone(const std::optional<QString> &appVersion, const QString &uuid,
                               const std::optional<QString> &platform, const QString &queuedAt, const QString &userId);

    // One entry per gauge of the check-in's marker snapshot; {} when it has none. `frames`:
    // the decoded frames list when the caller has read it (an empty list when the check-in
    // has none; it must outlive the task), else they are read from the store.
    static QCoro::Task<Json> _buildMarkers(std::int64_t observationId, MarkerRatings ratings,
                                           const Json *frames = nullptr);
    // Numeric entries of a JSON object text; nothing for NULL, empty, malformed or non-object text.
    static MarkerRatings _parseRatings(const std::optional<std::string> &text);
    // The row without `observation_id` and without NULL values, order kept.
    static Json _stripJoinKey(const Json &row);
};
