// SPDX-License-Identifier: MIT
#include "platform/http/http_client.h"
#include "support/json_printer.h"

#include "support/cloud_standin_fixture.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>

using namespace std::chrono_literals;

namespace {

HttpClientOptions optionsWith(HttpStatusRule rule)
{
    HttpClientOptions options;
    options.timeouts = {5s, 5s, 5s};
    options.statusRule = rule;
    return options;
}

// A loopback port that accepts connections and then either says nothing or hangs up at once.
class RawServer
{
public:
    enum class Mode {
        silent,
        hangUp
    };
    explicit RawServer(Mode mode)
    {
        QObject::connect(&_server, &QTcpServer::newConnection, &_server, [this, mode] {
            while (QTcpSocket *socket = _server.nextPendingConnection()) {
                if (mode == Mode::hangUp) socket->abort();
            }
        });
        _server.listen(QHostAddress::LocalHost);
    }
    QString address(const char *scheme) const
    {
        return QStringLiteral("%1://127.0.0.1:%2/api/v1/sync/?user_id=secret-id").arg(QLatin1String(scheme)).arg(_server.serverPort());
    }

private:
    QTcpServer _server;
};

QByteArray sha256Hex(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

} // namespace

class HttpClientTest : public CloudStandinTest
{
protected:
    void givenFault(Json fault) { standin.addFault(fault); }
    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = dirs.root() + u'/' + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
};

TEST_F(HttpClientTest, PostJson_SendsJsonContentTypeAndBody)
{
    HttpClient client(optionsWith(HttpStatusRule::everyStatus));
    const HttpResponse answer = runTask(client.postJson(QUrl(QString::fromStdString(standin.siteBase()) + "/api/waitlist/"),
                                                        Json{{"email", "a@b.c"}, {"source", "mobile_app"}}));
    EXPECT_EQ(answer.status, 201);
    const Json logged = requestsTo("/api/waitlist/");
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0]["content_type"], "application/json");
    EXPECT_EQ(standin.state()["waitlist"], Json::parse(R"([{"email":"a@b.c","source":"mobile_app"}])"));
}

TEST_F(HttpClientTest, StatusRule_DecidesWhichStatusesAreAnswers)
{
    struct Case {
        int status;
        HttpStatusRule rule;
        bool answer;
    };
    const Case cases[] = {
        {201, HttpStatusRule::only2xx, true},
        {302, HttpStatusRule::only2xx, false},
        {400, HttpStatusRule::only2xx, false},
        {400, HttpStatusRule::everyStatus, true},
        {409, HttpStatusRule::only2xx, false},
        {500, HttpStatusRule::only2xx, false},
        {302, HttpStatusRule::everyStatus, true},
        {404, HttpStatusRule::everyStatus, true},
        {500, HttpStatusRule::everyStatus, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.status);
        givenFault({{"path", "/api/v1/events/"}, {"status", c.status}, {"body", "refused"}});
        HttpClient client(optionsWith(c.rule));
        try {
            const HttpResponse answer = runTask(client.postJson(apiUrl("/events/"), Json{{"events", Json::array()}}));
            EXPECT_TRUE(c.answer);
            EXPECT_EQ(answer.status, c.status);
            EXPECT_EQ(answer.body, "refused");
        } catch (const HttpError &e) {
            EXPECT_FALSE(c.answer);
            EXPECT_EQ(e.kind(), HttpError::Kind::status);
            EXPECT_EQ(e.status(), c.status);
        }
    }
}

TEST_F(HttpClientTest, Redirect_IsAnAnswerAndNeverFollowed)
{
    const std::string target = standin.storageBase() + "/blobs/u/o?sig=x";
    givenFault({{"path", "/api/v1/profile/"}, {"status", 302}, {"headers", {{"Location", target}}}});
    HttpClient client(optionsWith(HttpStatusRule::everyStatus));

    const HttpResponse answer = runTask(client.get(apiUrl("/profile/"), {{"Authorization", "Bearer t"}}));

    EXPECT_EQ(answer.status, 302);
    EXPECT_EQ(answer.header("location"), QByteArray::fromStdString(target));
    EXPECT_TRUE(requestsTo("/blobs/u/o", "storage").empty());
}

TEST_F(HttpClientTest, DroppedConnection_IsATransportErrorEvenAfterAStatus)
{
    RawServer hangUp(RawServer::Mode::hangUp);
    givenFault({{"path", "/api/v1/events/"}, {"status", 200}, {"body", R"({"accepted": 1})"}, {"abort_after_bytes", 4}});
    // Qt itself reports this one (headers, then the close before the 2 declared bytes) as complete.
    givenFault({{"path", "/api/v1/profile/"}, {"status", 201}, {"body", "{}"}, {"abort_after_bytes", 0}});
    const QUrl urls[] = {QUrl(hangUp.address("http")), apiUrl("/events/"), apiUrl("/profile/")};
    for (const QUrl &url : urls) {
        SCOPED_TRACE(url.toString().toStdString());
        HttpClient client(optionsWith(HttpStatusRule::everyStatus));
        try {
            runTask(client.postJson(url, Json{{"events", Json::array()}}));
            ADD_FAILURE() << "no error";
        } catch (const HttpError &e) {
            EXPECT_EQ(e.kind(), HttpError::Kind::connection);
            EXPECT_EQ(std::string(e.what()).find("secret-id"), std::string::npos) << e.what();
        }
    }
}

TEST_F(HttpClientTest, SilentPeer_TimesOutInThePhaseItHangsIn)
{
    // Over plain HTTP the request is written at once and the answer never comes; over HTTPS the
    // handshake never completes, so the connection is never up.
    RawServer silent(RawServer::Mode::silent);
    struct Case {
        const char *scheme;
        const char *phase;
    };
    for (const Case c : {Case{"http", "receive"}, Case{"https", "connect"}}) {
        SCOPED_TRACE(c.scheme);
        HttpClientOptions options;
        options.timeouts = std::string(c.phase) == "connect" ? HttpTimeouts{150ms, 60s, 60s} : HttpTimeouts{60s, 60s, 150ms};
        HttpClient client(options);
        try {
            runTask(client.get(QUrl(silent.address(c.scheme))));
            ADD_FAILURE() << "no time-out";
        } catch (const HttpError &e) {
            EXPECT_EQ(e.kind(), HttpError::Kind::timeout);
            const std::string message = e.what();
            EXPECT_NE(message.find(std::string(c.phase) + " time-out"), std::string::npos) << message;
            EXPECT_EQ(message.find("secret-id"), std::string::npos) << message;
        }
    }
}

TEST_F(HttpClientTest, PutFile_StreamsTheFileWithItsLength)
{
    const QByteArray bytes = QByteArray("VEOP") + QByteArray(300000, 'x');
    const QString path = writeFile("clip.opus", bytes);
    HttpClient api(optionsWith(HttpStatusRule::everyStatus));
    const HttpResponse presign = runTask(api.postJson(apiUrl("/voice/presign/"),
                                                      Json{{"user_id", "u1"}, {"observation_id", "o1"}, {"content_type", "audio/opus"}, {"bytes", bytes.size()}}));
    const QUrl url(QString::fromStdString((*presign.json())["url"].get<std::string>()));

    HttpClient storage(optionsWith(HttpStatusRule::everyStatus));
    const HttpResponse put = runTask(storage.putFile(url, path, bytes.size(), {{"content-type", "audio/opus"}}));

    EXPECT_EQ(put.status, 200);
    const Json blobs = standin.state()["blobs"];
    ASSERT_EQ(blobs.size(), 1u);
    EXPECT_EQ(blobs[0]["size"], bytes.size());
    EXPECT_EQ(blobs[0]["sha256"], sha256Hex(bytes).toStdString());
    EXPECT_EQ(blobs[0]["content_type"], "audio/opus");
    EXPECT_EQ(blobs[0]["content_length_header"], std::to_string(bytes.size()));
}

TEST_F(HttpClientTest, PutFile_RefusesALengthThatIsNotTheFiles)
{
    const QString path = writeFile("clip.wav", QByteArray(10, 'x'));
    HttpClient client(optionsWith(HttpStatusRule::everyStatus));
    try {
        runTask(client.putFile(QUrl(QString::fromStdString(standin.storageBase()) + "/blobs/u/o"), path, 11));
        ADD_FAILURE() << "no error";
    } catch (const HttpError &e) {
        EXPECT_EQ(e.kind(), HttpError::Kind::file);
    }
    EXPECT_TRUE(requestsTo("/blobs/u/o", "storage").empty());
}

TEST_F(HttpClientTest, GetToFile_KeepsAnAnswerAndRemovesAFailedTransfer)
{
    const QByteArray clip = QByteArray(200000, 'c');
    standin.seed({{"blobs", {{{"user_id", "u1"}, {"observation_id", "o1"}, {"data", clip.toStdString()}}}}});
    HttpClient api(optionsWith(HttpStatusRule::everyStatus));
    auto presignedUrl = [&] {
        const HttpResponse batch = runTask(api.postJson(apiUrl("/voice/presign-batch/"),
                                                        Json{{"user_id", "u1"}, {"observation_ids", {"o1"}}}));
        return QUrl(QString::fromStdString((*batch.json())["urls"]["o1"].get<std::string>()));
    };
    const QString path = dirs.root() + "/o1.part";

    HttpClient storage(optionsWith(HttpStatusRule::everyStatus));
    EXPECT_EQ(runTask(storage.getToFile(presignedUrl(), path)).status, 200);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), clip);
    file.close();

    struct Case {
        const char *name;
        Json fault;
        HttpStatusRule rule;
        bool fileKept;
    };
    const Case cases[] = {
        {"dropped mid-body", {{"host", "storage"}, {"status", 200}, {"body", std::string(5000, 'p')}, {"abort_after_bytes", 1000}}, HttpStatusRule::everyStatus, false},
        {"refused status", {{"host", "storage"}, {"status", 403}, {"body", "denied"}}, HttpStatusRule::only2xx, false},
        {"status kept for the caller", {{"host", "storage"}, {"status", 403}, {"body", "denied"}}, HttpStatusRule::everyStatus, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QUrl url = presignedUrl();
        givenFault(c.fault);
        HttpClient client(optionsWith(c.rule));
        QFile::remove(path);  // the file must be new
        try {
            const HttpResponse answer = runTask(client.getToFile(url, path));
            EXPECT_TRUE(c.fileKept);
            EXPECT_EQ(answer.status, 403);
        } catch (const HttpError &) {
            EXPECT_FALSE(c.fileKept);
        }
        EXPECT_EQ(QFileInfo::exists(path), c.fileKept);
    }
}

TEST_F(HttpClientTest, UrlWithQuery_PercentEncodesEveryReservedCharacter)
{
    const QString since = QStringLiteral("2026-03-01T23:30:00.000+01:00");
    const QString user = QStringLiteral("a&b=c d/é?");
    HttpClient client(optionsWith(HttpStatusRule::everyStatus));
    runTask(client.get(urlWithQuery(apiBase() + "/sync/", {{"user_id", user}, {"since", since}, {"limit", "200"}})));

    const Json logged = requestsTo("/api/v1/sync/");
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0]["query"]["user_id"], user.toStdString());
    EXPECT_EQ(logged[0]["query"]["since"], since.toStdString());
    EXPECT_EQ(redactedUrl(urlWithQuery(apiBase() + "/sync/", {{"user_id", user}})), apiBase() + "/sync/");
}
