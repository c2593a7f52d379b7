// SPDX-License-Identifier: MIT
// Brings cloud documents into the local database page by page through GET "/sync/": the full
// restore after a sign-in into an account with cloud data (adopts the account's user id and
// switches sync on), and the incremental pull of what changed since "last_pulled_at".
// Instances are made where they are used; each holds its own client.
#pragma once

#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

class HttpClient;

struct PullResult {
    std::optional<QString> serverNow;  // where the next pull starts
    std::int64_t written = 0;
};

class RestoreService
{
public:
    static constexpr const char *kEpoch = "1970-01-01T00:00:00.000Z";
    static constexpr int kPageLimit = 200;

    static void configure();
    static void configure(const QString &baseAddress);
    // Back to not configured.
    static void resetForTest();

    RestoreService();
    ~RestoreService();

    // Rows written by the full pull; 0 on failure (the adopted user id stays).
    QCoro::Task<std::int64_t> restore(QString userId);
    // Rows written since the last pull; 0 when sync is off, nothing came, or on failure.
    QCoro::Task<std::int64_t> pullNew();

    // Throws on a transport failure or a malformed cursor field.
    QCoro::Task<PullResult> _pullPages(QString since, QString userId);

private:
    std::unique_ptr<HttpClient> _client;
};
