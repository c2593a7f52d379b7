// SPDX-License-Identifier: MIT
#include "services/auth/auth_service.h"
#include "support/json_printer.h"

#include "services/auth/auth_interceptor.h"
#include "services/identity/auth_token_store.h"
#include "support/cloud_standin_fixture.h"

#include <QDir>
#include <QFile>

using namespace std::chrono_literals;

namespace {

// One answer of the service, as a stand-in fault; an empty fault lets the stand-in answer.
struct Answer {
    int status = 0;
    std::string body;
    // Kept as a JSON object so a case can write {{"Retry-After", "12"}}, which the JSON library
    // reads as one name and its value.
    Json headers = Json::object();
    bool drop = false;

    // Turns the answer into the JSON form that addFault takes, for requests to the given path.
    Json fault(const std::string &path) const
    {
        Json f{{"path", path}, {"status", status}, {"body", body}, {"headers", headers}};
        // The key is present only for a drop. Cutting the answer after 0 bytes means the client
        // gets neither status nor body, so a case may carry a good 200 and still has to end as a
        // network failure.
        if (drop) f["abort_after_bytes"] = 0;
        return f;
    }
};

// Reads the store's file from disk rather than asking the store, so the tests see what was really
// written. A file that cannot be opened gives JSON null; malformed content gives a discarded value
// instead of an exception, and that matches no expected object.
Json savedFile(const AuthTokenStore &store)
{
    QFile file(store.storePath());
    if (!file.open(QIODevice::ReadOnly)) return nullptr;
    return Json::parse(file.readAll().toStdString(), nullptr, false);
}

} // namespace

class AuthServiceTest : public CloudStandinTest
{
protected:
    void SetUp() override
    {
        CloudStandinTest::SetUp();
        // Comes after the base fixture's set-up, because configure() is what takes up the API base
        // address; a test that changes VELSA_API_BASE has to call it again.
        AuthService::configure();
    }
    void TearDown() override
    {
        CloudStandinTest::TearDown();
    }

    // A store of its own per case, so one case's save cannot hide another's.
    std::unique_ptr<AuthTokenStore> freshStore()
    {
        // The counter goes up before use, so the folders are case1, case2 and so on. The folder is
        // created before the store is built over it.
        const QString folder = dirs.appSupport() + QStringLiteral("/case%1").arg(++_stores);
        QDir().mkpath(folder);
        return std::make_unique<AuthTokenStore>(folder);
    }

private:
    // Starts at 0 in each test, since GoogleTest builds a new fixture object for every one.
    int _stores = 0;
};

TEST_F(AuthServiceTest, RequestCode_OutcomeFollowsTheStatus)
{
    struct Case {
        const char *name;
        std::optional<Answer> answer;
        AuthOutcome outcome;
        // Filled only when Retry-After holds a number of seconds: "12" gives 12, while a missing
        // header or an HTTP date gives no value but still counts as too many attempts.
        std::optional<int> retryAfter;
    };
    const Case cases[] = {
        {"stand-in sends a code", std::nullopt, AuthOutcome::ok, std::nullopt},
        {"2xx body ignored", Answer{204, ""}, AuthOutcome::ok, std::nullopt},
        {"429 with seconds", Answer{429, "", {{"Retry-After", "12"}}}, AuthOutcome::tooManyAttempts, 12},
        {"429 without header", Answer{429, ""}, AuthOutcome::tooManyAttempts, std::nullopt},
        {"429 with a date", Answer{429, "", {{"Retry-After", "Wed, 21 Oct 2026 07:28:00 GMT"}}}, AuthOutcome::tooManyAttempts, std::nullopt},
        {"502", Answer{502, "smtp down"}, AuthOutcome::emailSendFailed, std::nullopt},
        {"400", Answer{400, "bad"}, AuthOutcome::server, std::nullopt},
        {"500", Answer{500, "boom"}, AuthOutcome::server, std::nullopt},
        {"dropped connection", Answer{200, R"({"sent": true})", {}, true}, AuthOutcome::network, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.answer) standin.addFault(c.answer->fault("/api/v1/auth/request/"));
        const AuthRequestResult result = runTask(AuthService().requestCode(QStringLiteral("ana@example.com")));
        // Outcomes are compared as text so that a failed check prints a readable name instead of
        // the enum's raw bytes.
        EXPECT_EQ(authOutcomeText(result.outcome), authOutcomeText(c.outcome));
        EXPECT_EQ(result.retryAfter, c.retryAfter);
    }
}

// Each case signs in against an empty store with one prepared answer, then checks the result, the
// log, the store in memory and its file together, so a refused answer that still left something
// behind would show.
TEST_F(AuthServiceTest, VerifyCode_OutcomeFollowsTheStatusAndBody)
{
    struct Case {
        const char *name;
        Answer answer;
        AuthOutcome outcome;
        // True only for a JSON true. The text "true" still signs in but counts as false.
        bool hasCloudData = false;
        std::optional<int> retryAfter = std::nullopt;
        const char *logged = nullptr;  // why a 200 could not sign in
    };
    // The same status can mean something else than for requestCode: 400 is a wrong code here and a
    // server failure there, and 502 is a plain server failure here. The lower-case "retry-after"
    // shows that the header is found whatever its case. A 200 signs in only with a non-empty text
    // token and a text user id; the number 424242 is refused, not converted.
    const Case cases[] = {
        {"cloud data", {200, R"({"token": "t1", "user_id": "acct", "has_cloud_data": true})"}, AuthOutcome::ok, true},
        {"has_cloud_data as text", {200, R"({"token": "t1", "user_id": "acct", "has_cloud_data": "true"})"}, AuthOutcome::ok, false},
        {"empty token", {200, R"({"token": "", "user_id": "acct"})"}, AuthOutcome::server, false, std::nullopt, "its \"token\" is empty"},
        {"numeric token", {200, R"({"token": 424242, "user_id": "acct"})"}, AuthOutcome::server, false, std::nullopt, "its \"token\" is not text"},
        {"user id not text", {200, R"({"token": "tok-SECRET", "user_id": 7})"}, AuthOutcome::server, false, std::nullopt, "its \"user_id\" is not text"},
        {"not an object", {200, R"(["tok-SECRET"])"}, AuthOutcome::server, false, std::nullopt, "is not a JSON object"},
        {"an HTML page", {200, "<html>tok-SECRET</html>", {{"Content-Type", "text/html"}}}, AuthOutcome::server, false, std::nullopt,
         "(status 200, content type text/html) is not a JSON object"},
        {"429", {429, "", {{"retry-after", "30"}}}, AuthOutcome::tooManyAttempts, false, 30},
        {"400", {400, R"({"error": "invalid code"})"}, AuthOutcome::invalidCode},
        {"502 is no mail failure here", {502, "bad gateway"}, AuthOutcome::server},
        {"500", {500, "boom"}, AuthOutcome::server},
        {"dropped connection", {200, R"({"token": "t1", "user_id": "acct"})", {}, true}, AuthOutcome::network},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto store = freshStore();
        standin.addFault(c.answer.fault("/api/v1/auth/verify/"));

        // The capture must start before the call and end right after it: GoogleTest allows one
        // stderr capture at a time, and the next case starts another.
        testing::internal::CaptureStderr();
        const AuthVerifyResult result = runTask(AuthService(store.get()).verifyCode("123456", "ana@example.com"));
        const std::string log = testing::internal::GetCapturedStderr();

        if (c.logged) EXPECT_NE(log.find(std::string("verify answer ")), std::string::npos) << log;
        if (c.logged) EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        // Checked in every case, though it bites where the answer contains tok-SECRET: the numeric
        // user id, the array and the HTML page, whose refusals are logged and could quote the
        // body.
        EXPECT_EQ(log.find("tok-SECRET"), std::string::npos) << "a token is never logged: " << log;
        EXPECT_EQ(authOutcomeText(result.outcome), authOutcomeText(c.outcome));
        EXPECT_EQ(result.hasCloudData, c.hasCloudData);
        EXPECT_EQ(result.retryAfter, c.retryAfter);
        const bool ok = c.outcome == AuthOutcome::ok;
        EXPECT_EQ(result.userId, ok ? std::optional<QString>("acct") : std::nullopt);
        EXPECT_EQ(store->isSignedIn(), ok);
        // The whole object is compared, so an extra key would fail as well. After a failed sign-in
        // the expected null means that there is no file to open.
        EXPECT_EQ(savedFile(*store), ok ? Json::parse(R"({"auth_email": "ana@example.com", "auth_token": "t1", "auth_user_id": "acct"})")
                                        : Json(nullptr));
    }
}

TEST_F(AuthServiceTest, SignIn_NormalisesTheAddressLinksTheLocalIdAndNeverSendsTheBearer)
{
    // Put into the shared store, not the one handed to the service, so there is a token that could
    // wrongly be attached to the sign-in requests.
    AuthTokenStore::instance().token = QStringLiteral("old-token");  // a session already held
    standin.setConfig({{"fixed_code", "424242"}});
    auto store = freshStore();
    AuthService service(store.get());

    EXPECT_EQ(runTask(service.requestCode(QStringLiteral("  Ana@Example.COM "))).outcome, AuthOutcome::ok);
    const AuthVerifyResult first = runTask(service.verifyCode(QStringLiteral(" 424242 "), QStringLiteral(" Ana@Example.COM"),
                                                              QStringLiteral("anon-1")));
    // Stops the test here on failure, because first.userId is dereferenced further down.
    ASSERT_EQ(first.outcome, AuthOutcome::ok);
    runTask(service.requestCode(QStringLiteral("ana@example.com")));
    const AuthVerifyResult second = runTask(service.verifyCode(QStringLiteral("424242"), QStringLiteral("ana@example.com"), QString()));
    ASSERT_EQ(second.outcome, AuthOutcome::ok);

    const Json state = standin.state();
    // Two accounts here would mean that the spaces or capitals of the first sign-in reached the
    // server.
    ASSERT_EQ(state["accounts"].size(), 1u);
    EXPECT_EQ(state["accounts"][0]["email"], "ana@example.com");
    EXPECT_EQ(state["accounts"][0]["linked_user_ids"], Json::array({"anon-1"}));  // the empty id sent none
    EXPECT_EQ(state["accounts"][0]["user_id"], first.userId->toStdString());
    EXPECT_EQ(savedFile(*store)["auth_email"], "ana@example.com");
    for (const auto &request : state["requests"]) EXPECT_FALSE(request["bearer"].get<bool>()) << request.dump();
    EXPECT_TRUE(state["violations"].empty()) << state["violations"].dump();
}

TEST_F(AuthServiceTest, Unconfigured_GivesServerWithoutARequest)
{
    // An empty base address counts as not configured once configure() has run again.
    qputenv("VELSA_API_BASE", "");
    AuthService::configure();
    auto store = freshStore();
    EXPECT_EQ(runTask(AuthService(store.get()).requestCode("a@b.c")).outcome, AuthOutcome::server);
    EXPECT_EQ(runTask(AuthService(store.get()).verifyCode("1", "a@b.c")).outcome, AuthOutcome::server);
    EXPECT_TRUE(standin.state()["requests"].empty());
}

class AuthInterceptorTest : public AuthServiceTest
{
protected:
    HttpClient interceptedClient()
    {
        // With everyStatus a 307 or 401 comes back as a response to inspect, which the tests below
        // depend on. The interceptor is the shared instance, so it works with the token set in
        // AuthTokenStore::instance().
        return HttpClient(HttpClientOptions{{5s, 5s, 5s}, HttpStatusRule::everyStatus, {}, {&AuthInterceptor::instance()}});
    }
};

TEST_F(AuthInterceptorTest, Bearer_GoesToTheApiOriginOnlyAndNeverFollowsARedirect)
{
    standin.seed({{"accounts", {{{"email", "ana@example.com"}, {"user_id", "acct"}, {"token", "good-token"}}}}});
    AuthTokenStore::instance().token = QStringLiteral("good-token");
    HttpClient client = interceptedClient();

    // The announced 3 bytes match the "abc" written to the clip and the length given to putFile.
    const HttpResponse presign = runTask(client.postJson(apiUrl("/voice/presign/"),
                                                         Json{{"user_id", "acct"}, {"observation_id", "o1"}, {"content_type", "audio/wav"}, {"bytes", 3}}));
    const QString storageUrl = QString::fromStdString((*presign.json())["url"].get<std::string>());
    const QString clip = dirs.root() + "/clip.wav";
    QFile file(clip);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("abc");
    file.close();
    EXPECT_EQ(runTask(client.putFile(QUrl(storageUrl), clip, 3)).status, 200);
    // Redirects an API request to the storage address: a client that followed it would add a
    // fourth request to the log, possibly with the bearer.
    standin.addFault({{"path", "/api/v1/profile/"}, {"status", 307}, {"headers", {{"Location", storageUrl.toStdString()}}}});
    EXPECT_EQ(runTask(client.get(urlWithQuery(apiBase() + "/profile/", {{"user_id", "acct"}}))).status, 307);

    const Json state = standin.state();
    const Json &log = state["requests"];
    // Asserted before indexing, as the checks below rely on exactly these three entries in the
    // order they were sent.
    ASSERT_EQ(log.size(), 3u);  // presign, storage PUT, profile; the redirect was not followed
    EXPECT_EQ(log[0]["bearer_valid"], true);
    EXPECT_EQ(log[1]["host"], "storage");
    EXPECT_EQ(log[1]["bearer"], false);
    EXPECT_EQ(log[2]["bearer_valid"], true);
    EXPECT_TRUE(state["violations"].empty()) << state["violations"].dump();
}

TEST_F(AuthInterceptorTest, StaleToken_Gets401AsAnAnswer)
{
    AuthTokenStore::instance().token = QStringLiteral("revoked");
    HttpClient client = interceptedClient();
    const HttpResponse answer = runTask(client.postJson(apiUrl("/sync/"), Json{{"user_id", "u"}, {"observations", Json::array()}}));
    EXPECT_EQ(answer.status, 401);
    EXPECT_EQ(requestsTo("/api/v1/sync/")[0]["bearer_valid"], false);
}

// Checks the rule alone, without sending anything: scheme, host and port must match the base
// address, and plain http is accepted only for a loopback host.
TEST_F(AuthInterceptorTest, MayCarryBearer_OnlySameOriginAndHttpsUnlessLoopback)
{
    struct Case {
        const char *base;
        const char *url;
        bool bearer;
    };
    const Case cases[] = {
        {"https://api.example.com/api/v1/", "https://API.Example.com/api/v1/sync/", true},
        {"https://api.example.com/api/v1", "https://api.example.com:443/x", true},
        {"https://api.example.com/api/v1", "http://api.example.com/api/v1/sync/", false},
        {"https://api.example.com/api/v1", "https://api.example.com:8443/api/v1/sync/", false},
        {"https://api.example.com/api/v1", "https://storage.example.com/blob", false},
        {"http://api.example.com/api/v1", "http://api.example.com/api/v1/sync/", false},
        {"http://127.0.0.1:8787/api/v1", "http://127.0.0.1:8787/api/v1/sync/", true},
        {"http://localhost:8787/api/v1", "http://LOCALHOST:8787/api/v1/sync/", true},
        {"http://127.0.0.1:8787/api/v1", "http://127.0.0.2:8787/blobs/u/o", false},
        {"", "http://127.0.0.1:8787/api/v1/sync/", false},
        {"not a url at all", "http://127.0.0.1:8787/api/v1/sync/", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.base) + " -> " + c.url);
        qputenv("VELSA_API_BASE", c.base);
        // Needed in each round, because the base address differs from case to case.
        AuthService::configure();
        EXPECT_EQ(AuthInterceptor::mayCarryBearer(QUrl(QString::fromLatin1(c.url))), c.bearer);
    }
}
