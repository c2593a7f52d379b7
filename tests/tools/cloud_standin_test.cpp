// SPDX-License-Identifier: MIT
// The stand-in's own contract, which the cloud clients' tests rely on.
#include "platform/http/http_client.h"
#include "support/cloud_standin_fixture.h"
#include "support/json_printer.h"

#include <QTcpSocket>

using namespace std::chrono_literals;

class CloudStandinContractTest : public CloudStandinTest
{
protected:
    // The path is joined to the site's root, so it carries its full prefix ("/api/v1/..." or
    // "/__admin/..."), whereas apiUrl() and apiBase() already include "/api/v1". The status is not
    // checked here: a caller that depends on it must compare it.
    HttpResponse post(const QString &path, const Json &body)
    {
        return runTask(client.postJson(QUrl(QString::fromStdString(standin.siteBase()) + path), body));
    }
    // Reads one page of user "u1". An empty afterId leaves "after_id" out of the query, so the
    // page is chosen by `since` alone; later pages pass both halves of the cursor. A body that is
    // not JSON comes back as a null value.
    Json page(const QString &since, const QString &afterId, int limit)
    {
        QList<QPair<QString, QString>> query{{"user_id", "u1"}, {"since", since}};
        if (!afterId.isEmpty()) query.append({"after_id", afterId});
        query.append({"limit", QString::number(limit)});
        const HttpResponse answer = runTask(client.get(urlWithQuery(apiBase() + "/sync/", query)));
        EXPECT_EQ(answer.status, 200);
        return answer.json().value_or(Json());
    }
    // With everyStatus, a 503 or 404 comes back as a response whose status the tests can compare.
    HttpClient client{HttpClientOptions{{5s, 5s, 5s}, HttpStatusRule::everyStatus, {}, {}}};
};

TEST_F(CloudStandinContractTest, Sync_PagesInServerTimeOrderAndTombstonesReplaceDocuments)
{
    const Json live = {{"deleted_at", nullptr}, {"transcript", "hi"}};
    auto doc = [&](const char *id) {
        Json d = live;
        d["_id"] = id;
        return d;
    };
    // Pushed as c, a, b, so that an order by id would show up as a failure.
    post("/api/v1/sync/", {{"user_id", "u1"}, {"observations", {doc("c"), doc("a"), doc("b")}}});
    // The second write of "a" gives it a newer stamp and moves it behind "b". The order is now c,
    // b, a, which a limit of 2 splits into [c, b] and [a].
    post("/api/v1/sync/", {{"user_id", "u1"}, {"observations", {{{"_id", "a"}, {"deleted_at", "2026-01-01T00:00:00.000Z"}}}}});
    // Another user's document: if it leaked into u1's pages, the second page would hold two
    // entries instead of one.
    post("/api/v1/sync/", {{"user_id", "other"}, {"observations", {doc("z")}}});

    const Json first = page("1970-01-01T00:00:00.000Z", {}, 2);
    ASSERT_EQ(first["observations"].size(), 2u);
    EXPECT_EQ(first["has_more"], true);
    EXPECT_EQ(first["observations"][0]["_id"], "c");
    EXPECT_EQ(first["observations"][1]["_id"], "b");
    const Json &last = first["observations"][1];
    // The cursor is the last document's stamp together with its id, both taken from the page just
    // read.
    const Json second = page(QString::fromStdString(last["updated_at"]), QString::fromStdString(last["_id"]), 2);
    ASSERT_EQ(second["observations"].size(), 1u);
    EXPECT_EQ(second["has_more"], false);
    EXPECT_EQ(second["observations"][0]["_id"], "a");
    EXPECT_EQ(second["observations"][0]["deleted_at"], "2026-01-01T00:00:00.000Z");  // the tombstone replaced it

    std::vector<std::string> stamps;
    for (const Json *p : {&first, &second})
        for (const auto &d : (*p)["observations"]) stamps.push_back(d["updated_at"]);
    // Comparing the stamps as text gives time order because they share one fixed-width format,
    // largest unit first.
    EXPECT_TRUE(std::is_sorted(stamps.begin(), stamps.end()));
    EXPECT_EQ(std::adjacent_find(stamps.begin(), stamps.end()), stamps.end());  // strictly increasing
    EXPECT_GT(first["server_now"].get<std::string>(), stamps.back()) << "every page carries the time of its answer";
    EXPECT_GT(second["server_now"].get<std::string>(), stamps.back());
    // Since "server_now" lies after each stamp handed out, a client can use it as its next `since`
    // without getting the same documents again.
    EXPECT_TRUE(page(QString::fromStdString(second["server_now"]), {}, 200)["observations"].empty());
}

TEST_F(CloudStandinContractTest, Admin_SeedFaultStateAndResetOverHttp)
{
    EXPECT_EQ(post("/__admin/seed", {{"documents", {{{"_id", "d1"}, {"user_id", "u1"}, {"deleted_at", nullptr}}}}}).status, 200);
    EXPECT_EQ(runTask(client.putJson(apiUrl("/profile/"), {{"user_id", "u1"}, {"voiceprint", {0.5, 1}}})).status, 200);
    // The fault is used up after two matching requests, so the third GET reaches the stored
    // profile.
    EXPECT_EQ(post("/__admin/fault", {{"path", "/api/v1/profile/"}, {"status", 503}, {"times", 2}}).status, 200);
    const QUrl profile = urlWithQuery(apiBase() + "/profile/", {{"user_id", "u1"}});
    EXPECT_EQ(runTask(client.get(profile)).status, 503);
    EXPECT_EQ(runTask(client.get(profile)).status, 503);
    const HttpResponse third = runTask(client.get(profile));
    EXPECT_EQ(third.status, 200);
    EXPECT_EQ((*third.json())["voiceprint"], Json::parse("[0.5, 1]"));

    const HttpResponse state = runTask(client.get(QUrl(QString::fromStdString(standin.siteBase()) + "/__admin/state")));
    const Json violations = (*state.json())["violations"];
    // Each entry in the state wraps the document under "doc", with the owner's "user_id" beside
    // it.
    EXPECT_EQ((*state.json())["documents"][0]["doc"]["_id"], "d1");
    ASSERT_EQ(violations.size(), 1u);
    EXPECT_EQ(violations[0]["rule"], "voiceprint_not_192_numbers");

    EXPECT_EQ(post("/__admin/reset", Json::object()).status, 200);
    // The 404 shows that the reset dropped the profile along with the documents.
    EXPECT_EQ(runTask(client.get(profile)).status, 404);
    EXPECT_TRUE(standin.state()["documents"].empty());
}

TEST_F(CloudStandinContractTest, Violations_RecordWhatACorrectClientNeverDoes)
{
    Json batch = Json::array();
    // 201 documents, one more than a batch may hold.
    for (int i = 0; i < 201; ++i) batch.push_back({{"_id", "o" + std::to_string(i)}});
    post("/api/v1/sync/", {{"user_id", "u1"}, {"observations", batch}});
    runTask(client.get(QUrl(QString::fromStdString(standin.storageBase()) + "/blobs/u1/o1?sig=x"), {{"Authorization", "Bearer t"}}));
    post("/api/v1/auth/request/", {{"email", "a@b.c"}});  // no bearer: fine

    std::vector<std::string> rules;
    const Json state = standin.state();
    for (const auto &v : state["violations"]) rules.push_back(v["rule"]);
    // Comparing the whole list also proves that the sign-in request without a bearer added no
    // entry.
    EXPECT_EQ(rules, (std::vector<std::string>{"sync_batch_over_200", "bearer_on_storage_host"}));
}

TEST_F(CloudStandinContractTest, Admin_ResetNeedsNoBody)
{
    post("/__admin/seed", {{"documents", {{{"_id", "d1"}, {"user_id", "u1"}, {"deleted_at", nullptr}}}}});
    // A bare POST, as `curl -X POST` sends it: no body, no "Content-Length".
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(standin.apiPort()));
    ASSERT_TRUE(socket.waitForConnected(5000));
    // "Connection: close" makes the server end the connection after its answer, which ends the
    // read loop below without waiting out its 5 seconds.
    socket.write("POST /__admin/reset HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    QByteArray answer;
    while (socket.waitForReadyRead(5000)) answer += socket.readAll();
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 200")) << answer.toStdString();
    EXPECT_TRUE(standin.state()["documents"].empty());
}

TEST_F(CloudStandinContractTest, LinkedInstallIds_AreTheAccountsForEveryRead)
{
    // GIVEN an account whose first install synced under its own id before signing in
    post("/api/v1/sync/", {{"user_id", "install-a"}, {"observations", {{{"_id", "a1"}, {"deleted_at", nullptr}}}}});
    runTask(client.putJson(apiUrl("/profile/"), {{"user_id", "install-a"}, {"voiceprint", std::vector<double>(192, 0.5)}}));
    const auto signIn = [&](const char *local) {
        post("/api/v1/auth/request/", {{"email", "ana@example.com"}});
        const std::string code = standin.code("ana@example.com").value_or("");
        return *runTask(client.postJson(apiUrl("/auth/verify/"), {{"email", "ana@example.com"}, {"code", code}, {"local_user_id", local}})).json();
    };
    const Json first = signIn("install-a");
    EXPECT_EQ(first["has_cloud_data"], true) << "its own install's data counts";
    const std::string account = first["user_id"];

    // WHEN a second install signs in and reads under the account's id
    const Json second = signIn("install-b");
    // "install-b" has synced nothing itself, so this can only be true because of the data
    // "install-a" brought to the account.
    EXPECT_EQ(second["has_cloud_data"], true);
    EXPECT_EQ(second["user_id"], account);
    post("/api/v1/sync/", {{"user_id", account}, {"observations", {{{"_id", "b1"}, {"deleted_at", nullptr}}}}});
    const HttpResponse pulled = runTask(client.get(urlWithQuery(apiBase() + "/sync/", {{"user_id", QString::fromStdString(account)},
                                                                                       {"since", "1970-01-01T00:00:00.000Z"}})));
    std::vector<std::string> ids;
    // Kept in a named variable because a range-for over a member of a temporary would iterate a
    // destroyed object.
    const Json answer = pulled.json().value_or(Json());
    for (const Json &doc : answer["observations"]) ids.push_back(doc["_id"]);
    // "a1" was pushed under the install's id and "b1" under the account's; one read by account id
    // returns both, in the order they were pushed.
    EXPECT_EQ(ids, (std::vector<std::string>{"a1", "b1"}));
    const HttpResponse profile = runTask(client.get(urlWithQuery(apiBase() + "/profile/", {{"user_id", QString::fromStdString(account)}})));
    EXPECT_EQ(profile.status, 200);

    // THEN deleting the account takes the linked installs' data with it
    post("/api/v1/account/delete/", {{"user_id", account}});
    const Json state = standin.state();
    EXPECT_TRUE(state["documents"].empty()) << state["documents"].dump();
    EXPECT_TRUE(state["profiles"].empty());
}

// A deleted id leaves nothing of itself behind (documents, blobs, profile, usage events), and
// another id keeps all of its own.
TEST_F(CloudStandinContractTest, AccountDelete_LeavesNothingOfTheIdentity)
{
    // Both users get the same four kinds of data, with ids made distinct by their name ("gone-1",
    // "kept-1"), so only the owner decides what the deletion takes.
    for (const char *user : {"gone", "kept"}) {
        post("/api/v1/sync/", {{"user_id", user}, {"observations", {{{"_id", std::string(user) + "-1"}, {"deleted_at", nullptr}}}}});
        standin.seed({{"blobs", {{{"user_id", user}, {"observation_id", std::string(user) + "-1"}, {"data", "VEOP"}}}}});
        runTask(client.putJson(apiUrl("/profile/"), {{"user_id", user}, {"voiceprint", std::vector<double>(192, 0.5)}}));
        post("/api/v1/events/", {{"events", {{{"event_id", std::string(user) + "-e"}, {"user_id", user}, {"event", "app_opened"}}}}});
    }

    EXPECT_EQ(post("/api/v1/account/delete/", {{"user_id", "gone"}}).status, 200);

    const Json state = standin.state();
    // Lists the owner of each entry. Equality with {"kept"} proves two things at once: nothing of
    // "gone" remains, and the one entry of "kept" survived.
    const auto holders = [&](const char *list) {
        std::vector<std::string> users;
        for (const Json &entry : state[list]) users.push_back(entry["user_id"]);
        return users;
    };
    const std::vector<std::string> kept{"kept"};
    EXPECT_EQ(holders("documents"), kept);
    EXPECT_EQ(holders("blobs"), kept);
    EXPECT_EQ(holders("events"), kept);
    // Profiles are an object keyed by user id, not a list of entries, so they are checked by key.
    EXPECT_FALSE(state["profiles"].contains("gone"));
    EXPECT_TRUE(state["profiles"].contains("kept"));
}
