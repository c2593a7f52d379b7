// SPDX-License-Identifier: MIT
// A local stand-in for the makers' cloud service, for tests and a local demo. It speaks the
// client API on one loopback address and serves presigned storage on a second one
// (127.0.0.2 by default), so a rule that keeps the bearer token off other hosts stays testable.
// Runs on cpp-httplib's own threads; every method here is thread-safe.
//
// Client API, under "<api>/api/v1" (JSON bodies; an "Authorization: Bearer <token>" that is not
// a token issued by verify gets 401 on every API path except "/auth/"):
//   POST /auth/request/   {"email"}                          -> 200 {"sent": true}; a new six-digit code
//   POST /auth/verify/    {"email","code","local_user_id"?}  -> 200 {"token","user_id","has_cloud_data"}
//                                                               400 for a wrong code; "local_user_id"
//                         becomes a linked id of the account (unless it is an account's own id). An account's id and its linked ids
//                         are one person's: reading under any of them ("has_cloud_data", GET
//                         /sync/, presign-batch, GET /profile/) sees the data stored under all
//                         of them. Writes stay under the id named.
//   POST /sync/           {"user_id","observations":[...]}   -> 200 {"accepted","server_now"}; each
//                         document is stored under (user_id, "_id") with "updated_at" set to a
//                         strictly increasing server time; a tombstone replaces the document;
//                         413 for a batch over the config "max_sync_batch"
//   GET  /sync/?user_id&since&after_id&limit                 -> 200 {"observations","server_now","has_more"}
//                         documents after (since, after_id) in ascending ("updated_at", "_id")
//                         (of two copies of one "_id" under linked ids, the newer); every page's
//                         "server_now" is the time of the answer, so a client that stores it
//                         after a failed later page skips the rest of that page
//   POST /voice/presign/  {"user_id","observation_id","content_type","bytes"} -> {"url","content_type"}
//                         ("content_type" as asked, or the config "presign_content_type")
//   POST /voice/presign-batch/ {"user_id","observation_ids"}  -> {"urls": {uuid: url}} (stored blobs only)
//   GET  /profile/?user_id -> {"user_id","voiceprint"} or 404;  PUT /profile/ {"user_id","voiceprint"}
//   POST /account/delete/ {"user_id"}  -> 200; the id's documents, blobs, profile and usage events
//                         (by their "user_id") are gone (for an account's id, those of its
//                         linked ids too)
//   POST /events/         {"events":[...]}  -> 200 {"accepted"}
// Site, under "<api>": POST /api/waitlist/ {"email","source","user_id"?} -> 201 (200 when known);
//   GET /downloads/mac/appcast.xml (the update feed; its version is the config "update_version").
// Storage, under "<storage>": PUT and GET /blobs/<user>/<uuid>?sig=… (presigned; 403 without a
//   valid signature, 404 when missing). Blobs are keyed by (user, uuid).
//
// Admin API for tests (clients never call it), on the API address:
//   GET  /__admin/state        everything stored, the request log and the violations
//   GET  /__admin/code?email=  {"email","code"} of the last code issued, 404 when none
//   POST /__admin/fault        one fault or a list: {"host": "api"|"storage" (any), "method" (any),
//                              "path" (prefix), "status", "body", "headers": {…}, "delay_ms",
//                              "abort_after_bytes" (status line and headers go out, then N body
//                              bytes, then the connection drops), "times" (default 1, 0 = always)}
//   DELETE /__admin/fault      removes every fault
//   POST /__admin/config       merges keys: "update_version", "events_status" (POST /events/
//                              reads the batch, logs its "event_count", then answers this status
//                              and stores nothing; 0 = normal), "max_page" (largest page, 500),
//                              "fixed_code" (every code issued is this one), "max_sync_batch"
//                              (0 = none), "presign_content_type" (any JSON value)
//   POST /__admin/seed         {"documents": [doc with "user_id"], "blobs": [{"user_id",
//                              "observation_id","content_type","data" (text) or "base64"}],
//                              "profiles": [{"user_id","voiceprint"}],
//                              "accounts": [{"email","user_id","token"}]}
//   POST /__admin/reset        forgets everything (faults and config too); a body is not needed
//
// State ("/__admin/state"): "documents" [{"user_id","doc"}], "blobs" [{"user_id","observation_id",
// "content_type","size","sha256","content_length_header"}], "profiles" {user: voiceprint},
// "accounts" [{"email","user_id","linked_user_ids"}], "events", "waitlist", "deletions"
// [{"user_id","bearer","bearer_valid"}], "requests" [{"host","method","path","query","status",
// "bearer","bearer_valid","content_type"}], "violations" [{"rule","detail"}].
// Violations record what a correct client never does: a sync batch over 200, more than 100
// events or presign-batch ids, a bearer on the storage host or on a sign-in or waitlist request,
// a user id that the presented bearer's account does not own, a voiceprint not of 192 numbers.
#pragma once

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>

class CloudStandin
{
public:
    using Json = nlohmann::ordered_json;

    struct Options {
        std::string apiHost = "127.0.0.1";
        int apiPort = 0;  // 0: any free port
        std::string storageHost = "127.0.0.2";
        int storagePort = 0;
    };

    explicit CloudStandin(Options options);
    CloudStandin() : CloudStandin(Options{}) {}
    ~CloudStandin();
    CloudStandin(const CloudStandin &) = delete;
    CloudStandin &operator=(const CloudStandin &) = delete;

    // Binds both addresses and starts serving; throws std::runtime_error when a bind fails.
    void start();
    void stop();

    int apiPort() const;
    int storagePort() const;
    std::string siteBase() const;     // "http://127.0.0.1:<port>"
    std::string apiBase() const;      // siteBase() + "/api/v1"
    std::string storageBase() const;  // "http://127.0.0.2:<port>"

    // The same operations as the admin API.
    Json state() const;
    std::optional<std::string> code(const std::string &email) const;
    void addFault(const Json &fault);
    void clearFaults();
    void setConfig(const Json &config);
    void seed(const Json &data);
    void reset();

    struct Impl;

private:
    std::unique_ptr<Impl> _impl;
};
