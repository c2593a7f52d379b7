// SPDX-License-Identifier: MIT
#include "services/wellness/dimensions/dimension_result.h"

// Writes a reading as a JSON object in which an absent score or band becomes null, keeping its key
// present.
Json DimensionResult::toJson() const
{
    Json json = Json::object();
    json["title"] = title;
    json["score"] = score ? Json(*score) : Json(nullptr);
    json["band"] = band ? Json(*band) : Json(nullptr);
    json["label"] = label;
    json["headline"] = headline;
    json["drivers"] = drivers;
    return json;
}
