// SPDX-License-Identifier: MIT
#include "services/account/signup_service.h"
#include "support/json_printer.h"

#include "services/identity/analytics_store.h"
#include "services/auth/auth_service.h"
#include "services/identity/auth_token_store.h"
#include "support/cloud_standin_fixture.h"

#include <QDir>
#include <QFile>

class SignupServiceTest : public CloudStandinTest
{
protected:
    void SetUp() override
    {
        CloudStandinTest::SetUp();
        // givenStateFile() writes into this folder, and QFile would not create it.
        QDir().mkpath(dirs.appSupport());
    }
    void TearDown() override
    {
        CloudStandinTest::TearDown();
    }
    void givenStateFile(const QByteArray &json)
    {
        QFile file(dirs.appSupport() + "/analytics_state.json");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(json);
    }
    QByteArray savedEmail() const
    {
        QFile file(dirs.appSupport() + "/.user_email");
        // A missing file reads as empty, so a comparison with the address fails in that case too.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    SignupService service()
    {
        return SignupService([this](const QString &event, Json props) { tracked.push_back({event, std::move(props)}); });
    }
    std::vector<std::pair<QString, Json>> tracked;
};

TEST_F(SignupServiceTest, Submit_ReportsEachOutcomeOnceAndAlwaysKeepsTheAddress)
{
    givenStateFile(R"({"user_id": "anon-1"})");
    AuthService::configure();
    AuthTokenStore::instance().token = QStringLiteral("signed-in");  // must still not be sent
    struct Case {
        const char *name;
        std::optional<Json> fault;
        bool accepted;
        Json event;
    };
    // Only 200 and 201 count as accepted. A refusal, a redirect and a dropped connection are all
    // reported alike as "network", without a status code.
    const Case cases[] = {
        {"created", std::nullopt, true, {{"success", true}, {"http_code", 201}}},
        {"200", Json{{"status", 200}, {"body", "{}"}}, true, {{"success", true}, {"http_code", 200}}},
        {"409", Json{{"status", 409}, {"body", "taken"}}, false, {{"success", false}, {"error", "network"}}},
        {"500", Json{{"status", 500}}, false, {{"success", false}, {"error", "network"}}},
        {"redirect", Json{{"status", 301}, {"headers", {{"Location", "http://127.0.0.2:1/"}}}}, false, {{"success", false}, {"error", "network"}}},
        {"dropped", Json{{"status", 201}, {"body", "{}"}, {"abort_after_bytes", 0}}, false, {{"success", false}, {"error", "network"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        tracked.clear();
        // Removes the address saved by the case before, so each case has to save it anew,
        // including those that fail.
        QFile::remove(dirs.appSupport() + "/.user_email");
        if (c.fault) {
            Json fault = *c.fault;
            fault["path"] = "/api/waitlist/";
            standin.addFault(fault);
        }
        // The spaces around the address must be gone from both the saved file and the request.
        EXPECT_EQ(runTask(service().submit(QStringLiteral("  ana@example.com "))), c.accepted);
        ASSERT_EQ(tracked.size(), 1u);
        EXPECT_EQ(tracked[0].first, "signup_submitted");
        EXPECT_EQ(tracked[0].second, c.event);
        EXPECT_EQ(savedEmail(), "ana@example.com");
    }
    const Json state = standin.state();
    // Six submissions leave one entry: only "created" ran without a fault, and a faulted request
    // adds nothing.
    EXPECT_EQ(state["waitlist"], Json::parse(R"([{"email": "ana@example.com", "source": "mobile_app", "user_id": "anon-1"}])"));
    for (const auto &request : state["requests"]) {
        EXPECT_EQ(request["path"], "/api/waitlist/");
        EXPECT_FALSE(request["bearer"].get<bool>());
    }
}

TEST_F(SignupServiceTest, Submit_WithoutAUserIdSendsOnlyTheAddressAndSource)
{
    // An empty id counts as none: the field is left out of the request instead of being sent
    // empty.
    givenStateFile(R"({"user_id": ""})");
    EXPECT_TRUE(runTask(service().submit(QStringLiteral("ana@example.com"))));
    EXPECT_EQ(standin.state()["waitlist"], Json::parse(R"([{"email": "ana@example.com", "source": "mobile_app"}])"));
}
