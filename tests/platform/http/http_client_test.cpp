// SPDX-License-Identifier: MIT
#include "platform/http/http_client.h"
#include "support/json_printer.h"

#include "support/cloud_standin_fixture.h"
#include "support/hostile_http_cases.h"
#include "utils/async/async.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>

#include <cstring>
#include <fstream>

using namespace std::chrono_literals;

namespace {

// The first time-out is for connecting and the last for receiving. 5 s is ample on loopback, so
// tests about statuses or bodies do not run into one.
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
            // Takes every waiting connection, as one signal may stand for several. A silent socket
            // is left open as a child of the server and closes with it.
            while (QTcpSocket *socket = _server.nextPendingConnection()) {
                if (mode == Mode::hangUp) socket->abort();
            }
        });
        // No port is given, so the system picks a free one and parallel runs do not collide;
        // address() reads it back.
        _server.listen(QHostAddress::LocalHost);
    }
    // The scheme is the caller's choice, so the same plain port can be addressed as https.
    // "secret-id" is a marker that the tests look for in error messages, where no query may
    // appear.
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

// Resident memory of this process in MiB: now, and the peak since `resetPeakRss`.
double rssMiB(const char *field)
{
    // `field` includes its colon. A line "VmRSS:   49152 kB" loses the field name, stod skips the
    // spaces and stops before "kB", and 49152 / 1024 gives 48 MiB.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::stod(line.substr(std::strlen(field))) / 1024.0;
    // A field that is not found reads as 0.
    return 0;
}
// Writing 5 sets the kernel's peak (VmHWM) back to the current size. The temporary stream closes
// at the end of the statement, which flushes the write.
void resetPeakRss() { std::ofstream("/proc/self/clear_refs") << "5"; }

} // namespace

class HttpClientTest : public CloudStandinTest
{
protected:
    void givenFault(Json fault) { standin.addFault(fault); }
    // The file is closed on return, so all bytes are on disk before a client opens it. EXPECT
    // rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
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
    // Exactly one entry: the client neither repeated the POST nor sent another request ahead of
    // it.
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
    // 302, 400 and 500 appear under both rules, so the same answer is once returned and once
    // thrown.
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
            // Reaching this line is right only for an answer, and reaching the handler only for a
            // refusal, so each case is checked whichever way it ends.
            EXPECT_TRUE(c.answer);
            EXPECT_EQ(answer.status, c.status);
            EXPECT_EQ(answer.body, "refused");
        } catch (const HttpError &e) {
            EXPECT_FALSE(c.answer);
            EXPECT_EQ(e.kind(), HttpError::Kind::status);
            // The thrown error still carries the status, so a caller can tell a 409 from a 500.
            EXPECT_EQ(e.status(), c.status);
        }
    }
}

TEST_F(HttpClientTest, Redirect_IsAnAnswerAndNeverFollowed)
{
    // The target is on the storage host, so a followed redirect would leave a request in that
    // host's log, which the last check expects to be empty.
    const std::string target = standin.storageBase() + "/blobs/u/o?sig=x";
    givenFault({{"path", "/api/v1/profile/"}, {"status", 302}, {"headers", {{"Location", target}}}});
    HttpClient client(optionsWith(HttpStatusRule::everyStatus));

    const HttpResponse answer = runTask(client.get(apiUrl("/profile/"), {{"Authorization", "Bearer t"}}));

    EXPECT_EQ(answer.status, 302);
    // Sent as "Location" and looked up in lower case: header names do not depend on case.
    EXPECT_EQ(answer.header("location"), QByteArray::fromStdString(target));
    EXPECT_TRUE(requestsTo("/blobs/u/o", "storage").empty());
}

TEST_F(HttpClientTest, DroppedConnection_IsATransportErrorEvenAfterAStatus)
{
    RawServer hangUp(RawServer::Mode::hangUp);
    // The 200 has arrived, but the body of 15 bytes breaks off after 4. Half an answer must not
    // pass as one.
    givenFault({{"path", "/api/v1/events/"}, {"status", 200}, {"body", R"({"accepted": 1})"}, {"abort_after_bytes", 4}});
    // Qt itself reports this one (headers, then the close before the 2 declared bytes) as complete.
    givenFault({{"path", "/api/v1/profile/"}, {"status", 201}, {"body", "{}"}, {"abort_after_bytes", 0}});
    // The connection breaks at three points: before any answer, within the body, and right after
    // the headers.
    const QUrl urls[] = {QUrl(hangUp.address("http")), apiUrl("/events/"), apiUrl("/profile/")};
    for (const QUrl &url : urls) {
        SCOPED_TRACE(url.toString().toStdString());
        HttpClient client(optionsWith(HttpStatusRule::everyStatus));
        try {
            runTask(client.postJson(url, Json{{"events", Json::array()}}));
            ADD_FAILURE() << "no error";
        } catch (const HttpError &e) {
            // everyStatus is in force, yet the status already received does not turn the broken
            // transfer into an answer.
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
        // Only the phase under test gets 150 ms, the others 60 s. If the client charged the wait
        // to another phase, the test would hang for a minute and then find the wrong name in the
        // message.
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

// Qt may report an error on a reply and leave it unfinished (an answer whose gzip body does not
// inflate, its connection kept open): the request fails at once with Qt's reason, not at its
// receive time-out, and nothing is aborted twice (Qt would warn). A silent server still times
// out in the phase it hangs in, with no warning either.
TEST_F(HttpClientTest, QtReportedError_FailsAtOnceWithQtsReasonAndAbortsNothingTwice)
{
    // The length 10 is passed because the literal contains zero bytes, at which a plain C string
    // would end.
    const auto notInflating = [](std::size_t bytes) {
        HostileHttpServer::Answer answer =
            HostileHttpServer::exactly(std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10) + std::string(bytes, '\xde'),
                                       "Content-Encoding: gzip\r\n");
        // With the connection held open, the server's hang-up cannot be what ends the request; the
        // client has to act on Qt's error itself.
        answer.holdOpen = true;
        return answer;
    };
    struct Case {
        const char *name;
        HostileHttpServer::Answer answer;
        bool toFile;
        HttpTimeouts timeouts;
        HttpError::Kind kind;
        const char *says;
    };
    // The receive time-out is 120 s where Qt reports the error, so a client that ignored the
    // report would end with the kind timeout, not connection. Only the silent server gets a short
    // one, 300 ms.
    const Case cases[] = {
        {"1 MiB that does not inflate", notInflating(1 << 20), false, {5s, 5s, 120s}, HttpError::Kind::connection, "Decompression failed"},
        {"the same into a file", notInflating(1 << 20), true, {5s, 5s, 120s}, HttpError::Kind::connection, "Decompression failed"},
        {"a few bytes that do not inflate", notInflating(256), false, {5s, 5s, 120s}, HttpError::Kind::connection, "Decompression failed"},
        {"silence", HostileHttpServer::silent(), false, {5s, 5s, 300ms}, HttpError::Kind::timeout, "receive time-out"},
    };
    const QString path = dirs.root() + "/answer.part";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HostileHttpServer server(c.answer);
        HttpClientOptions options = optionsWith(HttpStatusRule::everyStatus);
        options.timeouts = c.timeouts;
        HttpClient client(options);
        const QUrl url(QString::fromStdString(server.base()) + "/api/v1/sync/?user_id=secret-id");
        // Qt's warnings go to stderr, which is held back until GetCapturedStderr below. Nothing in
        // between may leave the loop body early, since a capture left open breaks the next one;
        // hence no ASSERT here.
        testing::internal::CaptureStderr();
        try {
            if (c.toFile) {
                runTask(client.getToFile(url, path));
            } else {
                runTask(client.get(url));
            }
            ADD_FAILURE() << "no error";
        } catch (const HttpError &e) {
            EXPECT_EQ(int(e.kind()), int(c.kind)) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
            EXPECT_EQ(std::string(e.what()).find("secret-id"), std::string::npos) << e.what();
        }
        // The reply's end reaches Qt's own handlers on a later turn.
        pumpUntil([&] { return server.open() == 0; });
        const std::string log = testing::internal::GetCapturedStderr();
        // Part of the warning Qt prints when a reply is ended twice.
        EXPECT_EQ(log.find("must only be called once"), std::string::npos) << log;
        EXPECT_EQ(server.open(), 0) << "the client hung up";
        // Holds for both ways of reading: a failed download leaves no partial file behind.
        EXPECT_FALSE(QFileInfo::exists(path));
    }
}

TEST_F(HttpClientTest, PutFile_StreamsTheFileWithItsLength)
{
    const QByteArray bytes = QByteArray("VEOP") + QByteArray(300000, 'x');
    const QString path = writeFile("clip.opus", bytes);
    HttpClient api(optionsWith(HttpStatusRule::everyStatus));
    // The presign request declares 300004 bytes, the 4 of the prefix and 300000 more, and the
    // upload below must send just as many.
    const HttpResponse presign = runTask(api.postJson(apiUrl("/voice/presign/"),
                                                      Json{{"user_id", "u1"}, {"observation_id", "o1"}, {"content_type", "audio/opus"}, {"bytes", bytes.size()}}));
    const QUrl url(QString::fromStdString((*presign.json())["url"].get<std::string>()));

    // A second client for the storage host, with only the content type as its header.
    HttpClient storage(optionsWith(HttpStatusRule::everyStatus));
    const HttpResponse put = runTask(storage.putFile(url, path, bytes.size(), {{"content-type", "audio/opus"}}));

    EXPECT_EQ(put.status, 200);
    const Json blobs = standin.state()["blobs"];
    ASSERT_EQ(blobs.size(), 1u);
    EXPECT_EQ(blobs[0]["size"], bytes.size());
    EXPECT_EQ(blobs[0]["sha256"], sha256Hex(bytes).toStdString());
    EXPECT_EQ(blobs[0]["content_type"], "audio/opus");
    // The header is logged as text. Its presence shows that the length was declared up front and
    // the body not sent in chunks.
    EXPECT_EQ(blobs[0]["content_length_header"], std::to_string(bytes.size()));
}

// A server that refuses a PUT before its body is in and hangs up: its status when the answer
// was read, else what broke, never Qt's bare "Unknown error".
TEST_F(HttpClientTest, PutFile_EarlyRefusalIsItsStatusOrSaysWhatBroke)
{
    const QString path = writeFile("big.opus", QByteArray("VEOP") + QByteArray(3 << 20, 'x'));
    HostileHttpServer::Answer refusal;
    refusal.status = 500;
    // Declared and sent length are both 4, the length of "boom", so the refusal itself is a
    // complete answer.
    refusal.contentLength = refusal.bodyBytes = 4;
    refusal.prefix = "boom";
    HostileHttpServer server(refusal);
    HttpClient client(optionsWith(HttpStatusRule::everyStatus));
    // Whether the client reads the 500 before the broken connection stops its upload is a matter
    // of timing, so either end is accepted and several attempts are made.
    for (int attempt = 0; attempt < 3; ++attempt) {
        try {
            // (3 << 20) + 4 is the exact file size, 3145732. Any other length would fail as a file
            // error before the server is asked.
            EXPECT_EQ(runTask(client.putFile(QUrl(QString::fromStdString(server.base())), path, (3 << 20) + 4)).status, 500);
        } catch (const HttpError &e) {
            const std::string message = e.what();
            EXPECT_EQ(message.find("Unknown error"), std::string::npos) << message;
            EXPECT_NE(message.find("bytes of the request body sent"), std::string::npos) << message;
        }
    }
}

TEST_F(HttpClientTest, PutFile_RefusesALengthThatIsNotTheFiles)
{
    const QString path = writeFile("clip.wav", QByteArray(10, 'x'));
    HttpClient client(optionsWith(HttpStatusRule::everyStatus));
    try {
        // The file has 10 bytes and 11 are announced. The mismatch is found before anything is
        // sent, as the empty storage log confirms; otherwise the server would wait for a byte that
        // never comes.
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
    // Asks the API for a new download URL on each call; `api` and the seeded blob must exist by
    // then.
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
    // Closed before the cases below remove the file and download to the same path.
    file.close();

    struct Case {
        const char *name;
        Json fault;
        HttpStatusRule rule;
        bool fileKept;
    };
    // The rule decides about a complete 403: thrown and its file removed under only2xx, returned
    // and its file kept under everyStatus. A body cut after 1000 of 5000 bytes is removed even
    // under everyStatus.
    const Case cases[] = {
        {"dropped mid-body", {{"host", "storage"}, {"status", 200}, {"body", std::string(5000, 'p')}, {"abort_after_bytes", 1000}}, HttpStatusRule::everyStatus, false},
        {"refused status", {{"host", "storage"}, {"status", 403}, {"body", "denied"}}, HttpStatusRule::only2xx, false},
        {"status kept for the caller", {{"host", "storage"}, {"status", 403}, {"body", "denied"}}, HttpStatusRule::everyStatus, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The URL is fetched before the fault is set, so the fault can only meet the download.
        const QUrl url = presignedUrl();
        givenFault(c.fault);
        HttpClient client(optionsWith(c.rule));
        QFile::remove(path);  // the file must be new
        try {
            const HttpResponse answer = runTask(client.getToFile(url, path));
            EXPECT_TRUE(c.fileKept);
            // Only the last case returns normally, so 403 is the one status expected here.
            EXPECT_EQ(answer.status, 403);
        } catch (const HttpError &) {
            EXPECT_FALSE(c.fileKept);
        }
        EXPECT_EQ(QFileInfo::exists(path), c.fileKept);
    }
}

TEST_F(HttpClientTest, UrlWithQuery_PercentEncodesEveryReservedCharacter)
{
    // A bare "+" in a query is commonly read as a space, which would spoil the time zone offset.
    // In the user below, "&" would start a new parameter and cut the value to "a".
    const QString since = QStringLiteral("2026-03-01T23:30:00.000+01:00");
    const QString user = QStringLiteral("a&b=c d/é?");
    HttpClient client(optionsWith(HttpStatusRule::everyStatus));
    runTask(client.get(urlWithQuery(apiBase() + "/sync/", {{"user_id", user}, {"since", since}, {"limit", "200"}})));

    const Json logged = requestsTo("/api/v1/sync/");
    ASSERT_EQ(logged.size(), 1u);
    // The server's decoded values equal the originals, so nothing was lost, split or encoded
    // twice.
    EXPECT_EQ(logged[0]["query"]["user_id"], user.toStdString());
    EXPECT_EQ(logged[0]["query"]["since"], since.toStdString());
    // The redacted form drops the whole query, not just the values.
    EXPECT_EQ(redactedUrl(urlWithQuery(apiBase() + "/sync/", {{"user_id", user}})), apiBase() + "/sync/");
}

// Every way a server can make an answer cost without end is cut off by a bound: the body that
// was written is gone, and the server sees the client hang up long before it is done.
TEST_F(HttpClientTest, Bounds_GiveUpHugeEndlessAndDrippingAnswers)
{
    HostileHttpServer::Answer trickle;  // chunked, well above the rate floor, never done
    // 8192 bytes every 50 ms come to at most about 655360 in 4 s, below the 1048576 bytes at which
    // the endless answer is cut. So it is the limit on the total time that ends this one.
    trickle.piece = 8192;
    trickle.pause = 50ms;
    struct Case {
        const char *name;
        HostileHttpServer::Answer answer;
        bool toFile;
        HttpError::Kind kind;
        const char *says;
    };
    std::vector<Case> cases{
        {"endless, held", HostileHttpServer::endlessChunked(), false, HttpError::Kind::tooLarge, "runs past the 1048576 bytes"},
        {"a steady trickle", trickle, true, HttpError::Kind::timeout, "took longer than 4000 ms"},
    };
    // The shared answers all go to a file. One that pauses between pieces is expected to run out
    // of time, one that does not to run out of size.
    for (const HostileCase &c : kHostileAnswers)
        cases.push_back({c.name, c.answer, true, c.answer.pause.count() > 0 ? HttpError::Kind::timeout : HttpError::Kind::tooLarge, c.says});
    const QString path = dirs.root() + "/clip.part";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HostileHttpServer server(c.answer);
        HttpClientOptions options = optionsWith(HttpStatusRule::everyStatus);
        // Small limits let each case end within seconds.
        options.bounds = kSmallBounds;
        HttpClient client(options);
        const QUrl url(QString::fromStdString(server.base()) + "/blobs/u/o?sig=secret-id");
        try {
            if (c.toFile) {
                runTask(client.getToFile(url, path));
            } else {
                runTask(client.get(url));
            }
            ADD_FAILURE() << "no error";
        } catch (const HttpError &e) {
            EXPECT_EQ(int(e.kind()), int(c.kind)) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
            EXPECT_EQ(std::string(e.what()).find("secret-id"), std::string::npos) << e.what();
        }
        EXPECT_FALSE(QFileInfo::exists(path));
        // The exception can arrive before the server has noticed the closed connection, so its
        // count is waited for.
        EXPECT_TRUE(pumpUntil([&] { return server.open() == 0; })) << "the client hung up";
        // The server may have sent more than the client accepted, since socket buffers fill ahead
        // of the reader. 64 MiB leaves room for that and still shows that sending stopped.
        EXPECT_LT(server.bytesSent(), 64u << 20);
    }
}

// However large a download, only a buffer of it is in memory at any time.
TEST_F(HttpClientTest, GetToFile_HoldsLittleOfALargeAnswerInMemory)
{
    constexpr std::uint64_t kBytes = 160u << 20;
    HostileHttpServer server(HostileHttpServer::hugeLength(kBytes));
    HttpClientOptions options = optionsWith(HttpStatusRule::everyStatus);
    // The size limit equals the length of the answer, so this also checks that an answer exactly
    // at the limit is accepted.
    options.bounds = HttpBounds{qint64(kBytes), 60s, std::nullopt};
    HttpClient client(options);
    const QString path = dirs.root() + "/large.part";
    // Earlier tests in this process may have raised the peak. It is reset before the baseline is
    // read, so the difference covers this download alone.
    resetPeakRss();
    const double before = rssMiB("VmRSS:");

    EXPECT_EQ(runTask(client.getToFile(QUrl(QString::fromStdString(server.base())), path)).status, 200);

    // Holding the whole body would add 160 MiB; 48 leaves room for buffers and the allocator.
    EXPECT_LT(rssMiB("VmHWM:") - before, 48.0);
    EXPECT_EQ(QFileInfo(path).size(), qint64(kBytes));
    QFile::remove(path);
}

TEST_F(HttpClientTest, CancelAll_EndsTheRequestsUnderWay)
{
    HostileHttpServer server(HostileHttpServer::drip(100ms));
    HttpClient client(optionsWith(HttpStatusRule::everyStatus));
    // Written by the coroutine through a reference, so the test must not return normally before it
    // has a value.
    std::optional<HttpError::Kind> kind;
    // The lambda captures nothing and takes everything as parameters: the lambda object is gone
    // once this statement ends, while the coroutine runs on. Parameters live in the coroutine's
    // frame; captures would dangle.
    spawn([](HttpClient &c, QUrl url, std::optional<HttpError::Kind> &seen) -> QCoro::Task<> {
        try {
            co_await c.get(url);
        } catch (const HttpError &e) {
            seen = e.kind();
        }
    }(client, QUrl(QString::fromStdString(server.base())), kind),
          "get");
    // Once bytes have been sent the request is truly under way; cancelling earlier could miss it
    // or test another path.
    ASSERT_TRUE(pumpUntil([&] { return server.bytesSent() > 0; }));
    client.cancelAll();
    ASSERT_TRUE(pumpUntil([&] { return kind.has_value(); }));
    // Cancelling has a kind of its own, so callers can tell it from a broken connection or a
    // time-out.
    EXPECT_EQ(int(*kind), int(HttpError::Kind::cancelled));
}
