// SPDX-License-Identifier: MIT
#include "cloud_standin.h"

#include <httplib.h>

#include <QByteArray>
#include <QCryptographicHash>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <map>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

using Json = CloudStandin::Json;

namespace {

// Written without a final slash. Routes append "/sync/" and the like, and the prefix tests in
// setupApi() append "/" first, so a path such as "/api/v10/x" is not taken for one of these.
constexpr const char *kApiPrefix = "/api/v1";
constexpr int kWorkerThreads = 24;  // delayed faults hold a worker while they wait

// One injected answer. applyFault() takes the first entry in the order of adding whose host,
// method and path all fit, so a broad fault added early hides a narrower one added later.
struct Fault {
    std::string host;    // "api", "storage" or empty (any)
    std::string method;  // empty: any
    // An empty prefix fits every path of the chosen host.
    std::string path;    // prefix of the request path
    int status = 0;      // 0 with no abort: delay only, then the normal answer
    std::string body;
    // Names mapped to values; a value that is not a string is sent as its JSON text. A
    // "Content-Type" here replaces the default application/json.
    Json headers = Json::object();
    int delayMs = 0;
    // Below zero means no abort. Zero sends the headers and then drops the connection before any
    // byte of the body.
    long abortAfterBytes = -1;
    int times = 1;  // 0: always
};

// A clip as it was uploaded. The header text is kept beside the bytes so that a test can compare
// what the client declared with what arrived; a seeded blob gets its own size there.
struct Blob {
    std::string contentType;
    std::string bytes;
    std::string contentLengthHeader;
};

// A person known by email. A verify adds the installs that signed in to linkedIds, without
// repeats, and familyOf() uses the list to treat their data as one person's.
struct Account {
    std::string email;
    std::string userId;
    std::vector<std::string> linkedIds;
};

// Everything reset() throws away, save the last stamp. Documents, blobs and profiles stay filed
// under the id they were sent with, even after that id is linked to an account; the joining
// happens on reading, through familyOf().
struct Store {
    std::map<std::pair<std::string, std::string>, Json> documents;  // (user, _id) -> doc
    std::map<std::pair<std::string, std::string>, Blob> blobs;      // (user, uuid)
    // A signature stays usable until a reset, for upload and download alike, since neither use
    // removes it.
    std::map<std::string, std::pair<std::string, std::string>> signatures;  // sig -> (user, uuid)
    std::map<std::string, Json> profiles;
    // One code for each email: a second request replaces the first, and a successful verify
    // removes it.
    std::map<std::string, std::string> codes;  // email -> code
    std::vector<Account> accounts;
    // Several tokens may name one account, because each verify adds another and leaves the earlier
    // ones working.
    std::map<std::string, std::string> tokens;  // token -> account user id
    Json events = Json::array();
    Json waitlist = Json::array();
    Json deletions = Json::array();
    // currentLogIndex points into this array, so entries are appended and not removed one by one;
    // a reset empties it as a whole.
    Json requests = Json::array();
    Json violations = Json::array();
    std::vector<Fault> faults;
    // Settings merged in by setConfig(). A handler reads its key at each request and falls back to
    // a default when it is absent, so a change takes effect with the next request.
    Json config = Json::object();
    // The last time handed out by nextStamp(), in milliseconds since the epoch.
    std::int64_t lastStampMs = 0;
};

// Fixed-width UTC text, so that comparing two stamps as strings orders them by time, which the
// sync pages rely on. 1500 gives "1970-01-01T00:00:01.500Z". The value must not be negative.
std::string formatStamp(std::int64_t ms)
{
    const std::time_t seconds = std::time_t(ms / 1000);
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, int(ms % 1000));
    return text;
}

// Returns two digits for each byte asked for. The generator is shared by all threads, hence its
// own lock; that lock is taken while Impl's mutex is held in places, and nothing here takes
// another, so the two cannot block each other.
std::string randomHex(std::size_t bytes)
{
    static std::mutex mutex;
    static std::mt19937_64 rng{std::random_device{}()};
    std::lock_guard lock(mutex);
    static const char *digits = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < bytes; ++i) {
        const auto b = unsigned(rng() & 0xFF);
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::string randomUuid()
{
    std::string h = randomHex(16);
    // Digit 12 carries the UUID's version and digit 16 its variant, which must be one of 8, 9, a
    // or b. An 'e' there has the character code 101, and 101 % 4 is 1, so it becomes '9'.
    h[12] = '4';
    h[16] = "89ab"[h[16] % 4];
    return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) + "-" + h.substr(20);
}

// Two hex digits make one decimal digit: "1f" is 31 and gives '1'. Six digits use up 12 of the 16
// hex digits drawn, and a leading zero is kept because the code is text.
std::string sixDigits()
{
    std::string code = randomHex(8);
    std::string out;
    for (int i = 0; i < 6; ++i) out += char('0' + (std::stoi(code.substr(i * 2, 2), nullptr, 16) % 10));
    return out;
}

// Keeps an id with a space, '?' or '&' from breaking the URL it is put into: "a b" becomes
// "a%20b".
std::string percentEncode(const std::string &text)
{
    return QByteArray::fromStdString(text).toPercentEncoding().toStdString();
}

std::string sha256Hex(const std::string &bytes)
{
    return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256).toHex().toStdString();
}

} // namespace

// The mutex guards the store and stopRequested, and it is not recursive. The small helpers down to
// storeDocument(), and logRequest(), expect the caller to hold it; applyFault(), stateJson(),
// code(), addFault(), clearFaults(), setConfig(), seed() and reset() take it themselves, so
// calling one of those from a handler that already holds it would deadlock.
struct CloudStandin::Impl {
    Options options;
    mutable std::mutex mutex;
    Store store;
    httplib::Server api;
    httplib::Server storage;
    std::thread apiThread;
    std::thread storageThread;
    // The ports really bound, 0 until start() has run. They are written before the server threads
    // exist, so handlers read them without the lock.
    int apiPort = 0;
    int storagePort = 0;
    bool running = false;
    // Wakes the workers that are sitting out a fault's delay when stop() sets the flag below.
    std::condition_variable stopping;
    bool stopRequested = false;

    // The log entry of the request this worker thread is answering, filled in by the logger.
    static thread_local long currentLogIndex;

    // Built from the bound port, so it is meaningful once start() has bound the server.
    std::string siteBase() const { return "http://" + options.apiHost + ":" + std::to_string(apiPort); }
    std::string storageBase() const { return "http://" + options.storageHost + ":" + std::to_string(storagePort); }

    std::string nextStamp()
    {
        const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
        // Stamps strictly increase even within one millisecond or when the system clock steps
        // back: two calls at 1000 give 1000 and 1001. Each document thus has a time of its own,
        // and a client can resume from the last one it saw without missing any.
        store.lastStampMs = std::max<std::int64_t>(now, store.lastStampMs + 1);
        return formatStamp(store.lastStampMs);
    }

    // Notes a broken client rule for the test to read in the state. It does not refuse the
    // request; whatever answer follows is up to the handler.
    void violation(const std::string &rule, Json detail)
    {
        store.violations.push_back(Json{{"rule", rule}, {"detail", std::move(detail)}});
    }

    // "absent", "valid" or "invalid", and the account user id of a valid bearer.
    std::pair<std::string, std::string> bearerOf(const httplib::Request &req) const
    {
        if (!req.has_header("Authorization")) return {"absent", {}};
        const std::string value = req.get_header_value("Authorization");
        const std::string prefix = "Bearer ";
        // The scheme must match exactly, with its one space. Another scheme, or a token that is
        // unknown or was removed with its account, counts as "invalid" and not as "absent", and on
        // the API's own paths that difference decides between a 401 and an anonymous request.
        if (value.rfind(prefix, 0) != 0) return {"invalid", {}};
        const auto it = store.tokens.find(value.substr(prefix.size()));
        if (it == store.tokens.end()) return {"invalid", {}};
        return {"valid", it->second};
    }

    // The pointer leads into the accounts vector, so it must not outlive the lock or be used after
    // an account is added or removed.
    const Account *accountByUserId(const std::string &userId) const
    {
        for (const Account &a : store.accounts)
            if (a.userId == userId) return &a;
        return nullptr;
    }

    // True for the account's own id and for an install linked to it. Handlers ask this for a valid
    // bearer and record a violation on false; the request still goes on.
    bool ownedBy(const std::string &accountUserId, const std::string &userId) const
    {
        if (accountUserId == userId) return true;
        const Account *account = accountByUserId(accountUserId);
        return account && std::find(account->linkedIds.begin(), account->linkedIds.end(), userId) != account->linkedIds.end();
    }

    // The ids whose data is one person's: an account's own id and every install id linked to
    // it by a verify, whichever of them is named; any other id stands alone. The named id
    // comes first, then the account's, then the linked ones in the order they were linked.
    std::vector<std::string> familyOf(const std::string &userId) const
    {
        std::vector<std::string> ids{userId};
        for (const Account &a : store.accounts) {
            const bool linked = std::find(a.linkedIds.begin(), a.linkedIds.end(), userId) != a.linkedIds.end();
            if (a.userId != userId && !linked) continue;
            std::vector<std::string> all{a.userId};
            all.insert(all.end(), a.linkedIds.begin(), a.linkedIds.end());
            for (const std::string &id : all)
                if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
            // The first matching account decides. An install that signed in with two emails is
            // linked to both accounts, and without this stop one person's data would run into the
            // other's. For an account A linked to i1 and i2, asking for i2 gives i2, A, i1.
            break;
        }
        return ids;
    }

    bool inFamily(const std::vector<std::string> &family, const std::string &id) const
    {
        return std::find(family.begin(), family.end(), id) != family.end();
    }

    // Looks through the whole family, so a verify that has just linked an install also counts what
    // that install had synced before signing in.
    bool hasCloudData(const std::string &userId) const
    {
        const auto family = familyOf(userId);
        for (const auto &[key, doc] : store.documents)
            if (inFamily(family, key.first)) return true;
        for (const auto &[key, blob] : store.blobs)
            if (inFamily(family, key.first)) return true;
        for (const std::string &id : family)
            if (store.profiles.count(id)) return true;
        return false;
    }

    std::string blobUrl(const std::string &user, const std::string &uuid)
    {
        // Each call makes a new signature bound to this one (user, uuid) pair, and storage accepts
        // it for that pair alone. Whether the blob exists is not checked here, since uploads need
        // a URL before there is one.
        const std::string sig = randomHex(12);
        store.signatures[sig] = {user, uuid};
        return storageBase() + "/blobs/" + percentEncode(user) + "/" + percentEncode(uuid) + "?sig=" + sig;
    }

    // Replaces the whole document of the same user and id, with no merging of fields. The caller
    // must have checked that "_id" is a string. A client's own "updated_at" is overwritten,
    // because the sync order rests on the server's stamps.
    void storeDocument(const std::string &user, Json doc)
    {
        const std::string id = doc["_id"].get<std::string>();
        doc["updated_at"] = nextStamp();
        store.documents[{user, id}] = std::move(doc);
    }

    // Sends the fault's answer; true when the request was answered by it.
    bool applyFault(const std::string &host, const httplib::Request &req, httplib::Response &res)
    {
        // A copy, because the entry may be erased and other threads may change the list once the
        // lock is released.
        Fault fault;
        {
            std::lock_guard lock(mutex);
            auto it = std::find_if(store.faults.begin(), store.faults.end(), [&](const Fault &f) {
                return (f.host.empty() || f.host == host) && (f.method.empty() || f.method == req.method) &&
                       req.path.rfind(f.path, 0) == 0;
            });
            if (it == store.faults.end()) return false;
            fault = *it;
            // The use is counted before any delay, so requests arriving at the same moment each
            // take their own. With times 2, the first match leaves 1 and the second erases the
            // entry; at 0 the entry is not counted and stays until it is cleared.
            if (it->times > 0 && --it->times == 0) store.faults.erase(it);
        }
        if (fault.delayMs > 0) {
            std::unique_lock lock(mutex);
            // Waiting releases the mutex, so other requests are answered meanwhile. stop() ends
            // the wait early; otherwise shutting down would take as long as the longest delay.
            stopping.wait_for(lock, std::chrono::milliseconds(fault.delayMs), [this] { return stopRequested; });
        }
        // A fault that just delays lets the request go on to its normal route.
        if (fault.status == 0 && fault.abortAfterBytes < 0) return false;
        res.status = fault.status > 0 ? fault.status : 200;
        for (const auto &[name, value] : fault.headers.items())
            res.set_header(name, value.is_string() ? value.get<std::string>() : value.dump());
        const std::string contentType = res.has_header("Content-Type") ? res.get_header_value("Content-Type")
                                                                       : std::string("application/json");
        if (fault.abortAfterBytes >= 0) {
            const std::size_t sendBytes = std::size_t(fault.abortAfterBytes);
            // The declared length must exceed what is sent, or the client would see a complete
            // body. With a 3-byte body and an abort after 10, the length is 11, the body is padded
            // with spaces, and 10 bytes go out. With a 100-byte body the length stays 100.
            const std::size_t declared = std::max(fault.body.size(), sendBytes + 1);
            std::string body = fault.body;
            body.resize(declared, ' ');
            // The provider runs after this method has returned, so it captures the body by value
            // and not by reference.
            res.set_content_provider(declared, contentType,
                                     [body, sendBytes](size_t offset, size_t, httplib::DataSink &sink) {
                                         if (offset < sendBytes) sink.write(body.data() + offset, sendBytes - offset);
                                         return false;  // drops the connection
                                     });
        } else {
            res.set_content(fault.body, contentType);
        }
        return true;
    }

    // The status stays null until the server's logger fills it in, so a null in the log marks a
    // request whose answer was not yet recorded. "bearer_valid" is null, and not false, when no
    // header was sent.
    void logRequest(const std::string &host, const httplib::Request &req, const std::string &bearer)
    {
        Json query = Json::object();
        for (const auto &[key, value] : req.params) query[key] = value;
        store.requests.push_back(Json{{"host", host}, {"method", req.method}, {"path", req.path}, {"query", query}, {"status", nullptr}, {"bearer", bearer != "absent"}, {"bearer_valid", bearer == "absent" ? Json(nullptr) : Json(bearer == "valid")}, {"content_type", req.get_header_value("Content-Type")}});
        currentLogIndex = long(store.requests.size()) - 1;
    }

    void setupApi();
    void setupStorage();
    Json stateJson() const;
    std::optional<std::string> code(const std::string &email) const;
    void addFault(const Json &faultJson);
    void clearFaults();
    void setConfig(const Json &config);
    void seed(const Json &data);
    void reset();
};

// -1 means that there is no entry to complete. Being per thread it needs no lock, and it relies on
// one worker carrying a request from the pre-routing handler through to the logger.
thread_local long CloudStandin::Impl::currentLogIndex = -1;

namespace {

// Text that does not parse and JSON that is not an object both give nothing, so a handler needs a
// single test before answering 400 and may then look up keys freely.
std::optional<Json> jsonBody(const httplib::Request &req)
{
    try {
        Json body = Json::parse(req.body);
        if (body.is_object()) return body;
    } catch (const Json::exception &) {
    }
    return std::nullopt;
}

// Returns void so that a handler can write `return reply(...)` and leave in one statement.
void reply(httplib::Response &res, int status, const Json &body)
{
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

bool isText(const Json &body, const char *key)
{
    // The presence test must come first: operator[] on a const Json does not create a missing key
    // and may not be used on one.
    return body.contains(key) && body[key].is_string();
}

} // namespace

// Registers handlers and starts nothing. A request passes the pre-routing handler (log, faults,
// token check), then its route, then the logger, which completes the log entry. Handlers check the
// body before they take the mutex, and hold it from there to their reply.
void CloudStandin::Impl::setupApi()
{
    api.new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
    // One request per connection: an idle kept-alive connection would hold stop() for its
    // whole keep-alive time-out.
    api.set_keep_alive_max_count(1);

    api.set_pre_routing_handler([this](const httplib::Request &req, httplib::Response &res) {
        // Worker threads are reused, so the index of an earlier request must not linger; the
        // logger would write this status into the wrong entry.
        currentLogIndex = -1;
        // Answered before the server reads a body, so a reset needs none (a POST without
        // "Content-Length" never reaches a route).
        if (req.path == "/__admin/reset" && req.method == "POST") {
            reset();
            reply(res, 200, Json{{"ok", true}});
            return httplib::Server::HandlerResponse::Handled;
        }
        // Admin requests skip the log, the faults and the token check, so a test can still clear a
        // fault that fits every path, and its own calls do not show up among the client's.
        if (req.path.rfind("/__admin/", 0) == 0) return httplib::Server::HandlerResponse::Unhandled;
        std::string bearer;
        {
            // This block ends before applyFault() is called, because that method locks the same
            // mutex.
            std::lock_guard lock(mutex);
            bearer = bearerOf(req).first;
            logRequest("api", req, bearer);
            const bool signIn = req.path.rfind(std::string(kApiPrefix) + "/auth/", 0) == 0;
            const bool waitlist = req.path.rfind("/api/waitlist", 0) == 0;
            if ((signIn || waitlist) && bearer != "absent") violation("bearer_on_unauthenticated_endpoint", req.path);
        }
        // Faults come before the token check, so an injected answer is given even to a request
        // that would otherwise get a 401.
        if (applyFault("api", req, res)) return httplib::Server::HandlerResponse::Handled;
        const bool apiPath = req.path.rfind(std::string(kApiPrefix) + "/", 0) == 0;
        const bool signIn = req.path.rfind(std::string(kApiPrefix) + "/auth/", 0) == 0;
        // Just a bad token is turned away. A request with no Authorization header goes on, since
        // sync and the other routes also serve installs that have not signed in; sign-in paths are
        // exempt and had their violation recorded above.
        if (apiPath && !signIn && bearer == "invalid") {
            reply(res, 401, Json{{"error", "invalid token"}});
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    api.set_logger([this](const httplib::Request &, const httplib::Response &res) {
        if (currentLogIndex < 0) return;
        std::lock_guard lock(mutex);
        // A reset may have emptied the log while this request was being answered; the bounds test
        // drops the status then instead of writing past the end.
        if (currentLogIndex < long(store.requests.size())) store.requests[currentLogIndex]["status"] = res.status;
        currentLogIndex = -1;
    });

    const std::string p = kApiPrefix;

    api.Post(p + "/auth/request/", [this](const httplib::Request &req, httplib::Response &res) {
        const auto body = jsonBody(req);
        if (!body || !isText(*body, "email") || (*body)["email"].get<std::string>().find('@') == std::string::npos)
            return reply(res, 400, Json{{"error", "email required"}});
        std::lock_guard lock(mutex);
        const std::string email = (*body)["email"];
        // With "fixed_code" set, each email gets that code. The reply leaves the code out; a test
        // reads it through /__admin/code or code().
        store.codes[email] = store.config.value("fixed_code", sixDigits());
        reply(res, 200, Json{{"sent", true}});
    });

    api.Post(p + "/auth/verify/", [this](const httplib::Request &req, httplib::Response &res) {
        const auto body = jsonBody(req);
        if (!body || !isText(*body, "email") || !isText(*body, "code"))
            return reply(res, 400, Json{{"error", "email and code required"}});
        std::lock_guard lock(mutex);
        const std::string email = (*body)["email"];
        const auto code = store.codes.find(email);
        if (code == store.codes.end() || code->second != (*body)["code"].get<std::string>())
            return reply(res, 400, Json{{"error", "invalid code"}});
        // A code works once. A wrong attempt returns before this line and leaves it in place for
        // another try.
        store.codes.erase(code);
        auto account = std::find_if(store.accounts.begin(), store.accounts.end(),
                                    [&](const Account &a) { return a.email == email; });
        if (account == store.accounts.end()) {
            store.accounts.push_back(Account{email, randomUuid(), {}});
            // Adding to the vector may move its elements, so the iterator is taken again instead
            // of keeping the old end().
            account = store.accounts.end() - 1;
        }
        if (isText(*body, "local_user_id")) {
            const std::string local = (*body)["local_user_id"];
            // Another account's own id is no install of this one.
            if (!local.empty() && local != account->userId && !accountByUserId(local) &&
                std::find(account->linkedIds.begin(), account->linkedIds.end(), local) == account->linkedIds.end())
                account->linkedIds.push_back(local);
        }
        const std::string token = randomHex(24);
        store.tokens[token] = account->userId;
        // Asked after the linking above, so the answer covers the data of the install that is
        // signing in.
        reply(res, 200, Json{{"token", token}, {"user_id", account->userId}, {"has_cloud_data", hasCloudData(account->userId)}});
    });

    api.Post("/api/waitlist(/?)", [this](const httplib::Request &req, httplib::Response &res) {
        const auto body = jsonBody(req);
        if (!body || !isText(*body, "email")) return reply(res, 400, Json{{"error", "email required"}});
        std::lock_guard lock(mutex);
        // A repeated email is answered with 200 and not stored again; a new one gets 201. Each
        // stored entry has passed the text check on "email", so the lookup in the comparison finds
        // its key.
        const bool known = std::any_of(store.waitlist.begin(), store.waitlist.end(),
                                       [&](const Json &entry) { return entry["email"] == (*body)["email"]; });
        if (!known) store.waitlist.push_back(*body);
        reply(res, known ? 200 : 201, Json{{"ok", true}});
    });

    api.Post(p + "/sync/", [this](const httplib::Request &req, httplib::Response &res) {
        const auto body = jsonBody(req);
        if (!body || !isText(*body, "user_id") || !body->contains("observations") || !(*body)["observations"].is_array())
            return reply(res, 400, Json{{"error", "user_id and observations required"}});
        std::lock_guard lock(mutex);
        const std::string user = (*body)["user_id"];
        const auto [bearer, owner] = bearerOf(req);
        if (bearer == "valid" && !ownedBy(owner, user)) violation("user_id_not_owned_by_bearer", Json{{"path", req.path}, {"user_id", user}});
        const Json &docs = (*body)["observations"];
        // Too large a batch is noted but still stored. Refusing is a separate setting: with
        // max_sync_batch at 50, a batch of 51 gets a 413 before any document is stored, while 50
        // pass. The default 0 turns that limit off.
        if (docs.size() > 200) violation("sync_batch_over_200", Json{{"count", docs.size()}});
        if (const int most = store.config.value("max_sync_batch", 0); most > 0 && docs.size() > std::size_t(most))
            return reply(res, 413, Json{{"error", "batch too large"}});
        int accepted = 0;
        // A document without a text "_id" is skipped and the rest go on, so "accepted" may be
        // smaller than the number sent.
        for (const Json &doc : docs) {
            if (!doc.is_object() || !isText(doc, "_id")) {
                violation("sync_document_without_id", doc);
                continue;
            }
            storeDocument(user, doc);
            ++accepted;
        }
        reply(res, 200, Json{{"accepted", accepted}, {"server_now", nextStamp()}});
    });

    api.Get(p + "/sync/", [this](const httplib::Request &req, httplib::Response &res) {
        if (!req.has_param("user_id")) return reply(res, 400, Json{{"error", "user_id required"}});
        std::lock_guard lock(mutex);
        const std::string user = req.get_param_value("user_id");
        const auto [bearer, owner] = bearerOf(req);
        if (bearer == "valid" && !ownedBy(owner, user)) violation("user_id_not_owned_by_bearer", Json{{"path", req.path}, {"user_id", user}});
        // Without "since" the pages start at the epoch, and so with the oldest document.
        const std::string since = req.has_param("since") ? req.get_param_value("since") : formatStamp(0);
        const std::string afterId = req.get_param_value("after_id");
        const int maxPage = store.config.value("max_page", 500);
        int limit = 200;
        try {
            if (req.has_param("limit")) limit = std::stoi(req.get_param_value("limit"));
        } catch (const std::exception &) {
            return reply(res, 400, Json{{"error", "bad limit"}});
        }
        // A limit of 0 becomes 1 and 9999 becomes 500 under the default max_page. A configured
        // max_page must be at least 1, as clamp() needs its bounds in order.
        limit = std::clamp(limit, 1, maxPage);
        // The documents of every id of the person; of two copies of one "_id" the newer counts.
        const auto family = familyOf(user);
        // Keyed by "_id" alone, so copies held under several ids of the person fall together. The
        // pointers lead into the store and hold while the mutex does.
        std::map<std::string, const Json *> newest;
        for (const auto &[key, doc] : store.documents) {
            if (!inFamily(family, key.first)) continue;
            const Json *&kept = newest[key.second];
            if (!kept || (*kept)["updated_at"].get<std::string>() < doc["updated_at"].get<std::string>()) kept = &doc;
        }
        std::vector<const Json *> page;
        for (const auto &[id, doc] : newest) {
            const std::string updated = (*doc)["updated_at"];
            // The cursor is the pair (since, after_id). With after_id "b", documents stamped
            // exactly `since` are passed over up to "b" and taken from "c" on. Without after_id,
            // anything stamped exactly `since` is left out.
            if (updated > since || (updated == since && !afterId.empty() && id > afterId)) page.push_back(doc);
        }
        // Ordered by the same pair as the cursor. The last document of a page can then serve as
        // the next cursor without gaps or repeats.
        std::sort(page.begin(), page.end(), [](const Json *a, const Json *b) {
            return std::make_pair((*a)["updated_at"].get<std::string>(), (*a)["_id"].get<std::string>()) <
                   std::make_pair((*b)["updated_at"].get<std::string>(), (*b)["_id"].get<std::string>());
        });
        // Counted before the page is cut: with a limit of 200, 201 matches give true and 200 give
        // false, which spares the client an empty last request.
        const bool hasMore = page.size() > std::size_t(limit);
        Json observations = Json::array();
        for (std::size_t i = 0; i < page.size() && i < std::size_t(limit); ++i) observations.push_back(*page[i]);
        // Every page carries the service's time of the answer, later than every document still
        // to come on the pages after it.
        reply(res, 200, Json{{"observations", observations}, {"server_now", nextStamp()}, {"has_more", hasMore}});
    });

    api.Post(p + "/voice/presign/", [this](const httplib::Request &req, httplib::Response &res) {
        const auto body = jsonBody(req);
        if (!body || !isText(*body, "user_id") || !isText(*body, "observation_id") || !isText(*body, "content_type") ||
            !body->contains("bytes") || !(*body)["bytes"].is_number_integer())
            return reply(res, 400, Json{{"error", "user_id, observation_id, content_type and bytes required"}});
        std::lock_guard lock(mutex);
        const std::string user = (*body)["user_id"];
        const auto [bearer, owner] = bearerOf(req);
        if (bearer == "valid" && !ownedBy(owner, user)) violation("user_id_not_owned_by_bearer", Json{{"path", req.path}, {"user_id", user}});
        // "presign_content_type" makes the answer name another type than the one asked for, so a
        // test can see which of the two the client sends with its upload.
        const Json type = store.config.contains("presign_content_type") ? store.config["presign_content_type"] : (*body)["content_type"];
        // The URL is for the id named in the request, not for the family, so the upload is filed
        // under exactly that id.
        reply(res, 200, Json{{"url", blobUrl(user, (*body)["observation_id"])}, {"content_type", type}});
    });

    api.Post(p + "/voice/presign-batch/", [this](const httplib::Request &req, httplib::Response &res) {
        const auto body = jsonBody(req);
        if (!body || !isText(*body, "user_id") || !body->contains("observation_ids") || !(*body)["observation_ids"].is_array())
            return reply(res, 400, Json{{"error", "user_id and observation_ids required"}});
        std::lock_guard lock(mutex);
        const std::string user = (*body)["user_id"];
        const auto [bearer, owner] = bearerOf(req);
        if (bearer == "valid" && !ownedBy(owner, user)) violation("user_id_not_owned_by_bearer", Json{{"path", req.path}, {"user_id", user}});
        const Json &ids = (*body)["observation_ids"];
        if (ids.size() > 100) violation("presign_batch_over_100", Json{{"count", ids.size()}});
        Json urls = Json::object();
        const auto family = familyOf(user);
        for (const Json &id : ids) {
            if (!id.is_string()) continue;
            // The clip may lie under any id of the person; the first holder in family order wins,
            // starting with the named id. The URL has to be signed for that holder, since the blob
            // is filed under it. An id without a blob is left out of "urls".
            for (const std::string &holder : family) {
                if (!store.blobs.count({holder, id.get<std::string>()})) continue;
                urls[id.get<std::string>()] = blobUrl(holder, id);
                break;
            }
        }
        reply(res, 200, Json{{"urls", urls}});
    });

    api.Get(p + "/profile/", [this](const httplib::Request &req, httplib::Response &res) {
        std::lock_guard lock(mutex);
        const std::string user = req.get_param_value("user_id");
        // The named id's own profile comes first, then the account's and the linked ones. The
        // answer repeats the id that was asked for, even when the voiceprint was found under
        // another.
        for (const std::string &id : familyOf(user)) {
            const auto it = store.profiles.find(id);
            if (it != store.profiles.end()) return reply(res, 200, Json{{"user_id", user}, {"voiceprint", it->second}});
        }
        reply(res, 404, Json{{"error", "no profile"}});
    });

    api.Put(p + "/profile/", [this](const httplib::Request &req, httplib::Response &res) {
        const auto body = jsonBody(req);
        if (!body || !isText(*body, "user_id") || !body->contains("voiceprint") || !(*body)["voiceprint"].is_array())
            return reply(res, 400, Json{{"error", "user_id and voiceprint required"}});
        std::lock_guard lock(mutex);
        const Json &voiceprint = (*body)["voiceprint"];
        const bool numbers = std::all_of(voiceprint.begin(), voiceprint.end(), [](const Json &v) { return v.is_number(); });
        // A voiceprint of another length or with non-numbers is recorded as a violation and stored
        // all the same, so later reads return exactly what was sent.
        if (voiceprint.size() != 192 || !numbers) violation("voiceprint_not_192_numbers", Json{{"count", voiceprint.size()}});
        store.profiles[(*body)["user_id"]] = voiceprint;
        reply(res, 200, Json{{"ok", true}});
    });

    api.Post(p + "/account/delete/", [this](const httplib::Request &req, httplib::Response &res) {
        const auto body = jsonBody(req);
        if (!body || !isText(*body, "user_id")) return reply(res, 400, Json{{"error", "user_id required"}});
        std::lock_guard lock(mutex);
        const std::string user = (*body)["user_id"];
        const auto [bearer, owner] = bearerOf(req);
        // Logged before anything is removed, and also for an id that holds no data, so each
        // well-formed request leaves a trace and is answered as deleted.
        store.deletions.push_back(Json{{"user_id", user}, {"bearer", bearer != "absent"}, {"bearer_valid", bearer == "absent" ? Json(nullptr) : Json(bearer == "valid")}});
        // An account's id takes the data of its linked installs with it; an install id alone
        // takes only its own.
        const bool account = accountByUserId(user) != nullptr;
        // Worked out before the account is erased below, because familyOf() reads the linked ids
        // from it. For an account A linked to i1, deleting A clears both ids, while deleting i1
        // clears i1 and leaves A's data.
        const std::vector<std::string> gone = account ? familyOf(user) : std::vector<std::string>{user};
        std::erase_if(store.documents, [&](const auto &entry) { return inFamily(gone, entry.first.first); });
        std::erase_if(store.blobs, [&](const auto &entry) { return inFamily(gone, entry.first.first); });
        for (const std::string &id : gone) store.profiles.erase(id);
        Json events = Json::array();
        // Events that name no user cannot be tied to the person and are kept. The survivors are
        // moved into a new array, which then replaces the old one.
        for (Json &event : store.events)
            if (!event.is_object() || !isText(event, "user_id") || !inFamily(gone, event["user_id"].get<std::string>()))
                events.push_back(std::move(event));
        store.events = std::move(events);
        // Without its tokens the client's next API request with the old bearer gets a 401.
        std::erase_if(store.tokens, [&](const auto &entry) { return entry.second == user; });
        std::erase_if(store.accounts, [&](const Account &a) { return a.userId == user; });
        reply(res, 200, Json{{"deleted", true}});
    });

    api.Post(p + "/events/", [this](const httplib::Request &req, httplib::Response &res) {
        const auto body = jsonBody(req);
        if (!body || !body->contains("events") || !(*body)["events"].is_array())
            return reply(res, 400, Json{{"error", "events required"}});
        std::lock_guard lock(mutex);
        const Json &events = (*body)["events"];
        if (events.size() > 100) violation("events_batch_over_100", Json{{"count", events.size()}});
        // The count is written before a configured refusal, so a test can see how many events each
        // attempt carried, even when none were stored.
        if (currentLogIndex >= 0 && currentLogIndex < long(store.requests.size()))
            store.requests[currentLogIndex]["event_count"] = events.size();
        // A refusing service that still reads what it was sent.
        if (const int refuse = store.config.value("events_status", 0); refuse != 0)
            return reply(res, refuse, Json{{"error", "refused"}});
        for (const Json &event : events) store.events.push_back(event);
        reply(res, 200, Json{{"accepted", events.size()}});
    });

    api.Get("/downloads/mac/appcast.xml", [this](const httplib::Request &, httplib::Response &res) {
        std::lock_guard lock(mutex);
        // Setting "update_version" changes the version the feed offers; otherwise it offers 1.0.0.
        const std::string version = store.config.value("update_version", "1.0.0");
        const std::string url = siteBase() + "/downloads/mac/Velsa-" + version + ".zip";
        res.set_content("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                        "<rss version=\"2.0\" xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\">\n"
                        "  <channel>\n    <title>Velsa</title>\n    <item>\n"
                        "      <title>Version " +
                            version + "</title>\n"
                                      "      <sparkle:version>" +
                            version + "</sparkle:version>\n"
                                      "      <enclosure url=\"" +
                            url + "\" type=\"application/octet-stream\"/>\n"
                                  "    </item>\n  </channel>\n</rss>\n",
                        "application/rss+xml");
    });

    // Admin API.
    api.Get("/__admin/state", [this](const httplib::Request &, httplib::Response &res) { reply(res, 200, stateJson()); });
    api.Get("/__admin/code", [this](const httplib::Request &req, httplib::Response &res) {
        const std::string email = req.get_param_value("email");
        const auto found = code(email);
        if (!found) return reply(res, 404, Json{{"error", "no code"}});
        reply(res, 200, Json{{"email", email}, {"code", *found}});
    });
    // Wraps an admin action: an empty body is read as {}, and an exception from parsing or from
    // the action becomes a 400 with its message. Actions therefore report bad input by throwing,
    // and must take the mutex themselves.
    auto withBody = [](std::function<void(const Json &)> apply) {
        return [apply](const httplib::Request &req, httplib::Response &res) {
            Json body;
            try {
                body = Json::parse(req.body.empty() ? std::string("{}") : req.body);
                apply(body);
            } catch (const std::exception &e) {
                return reply(res, 400, Json{{"error", e.what()}});
            }
            reply(res, 200, Json{{"ok", true}});
        };
    };
    api.Post("/__admin/fault", withBody([this](const Json &body) {
                 if (body.is_array()) {
                     // Faults are added one at a time, so those before a malformed entry stay in
                     // force although the request is answered with 400.
                     for (const Json &fault : body) addFault(fault);
                 } else {
                     addFault(body);
                 }
             }));
    api.Delete("/__admin/fault", [this](const httplib::Request &, httplib::Response &res) {
        clearFaults();
        reply(res, 200, Json{{"ok", true}});
    });
    api.Post("/__admin/config", withBody([this](const Json &body) { setConfig(body); }));
    api.Post("/__admin/seed", withBody([this](const Json &body) { seed(body); }));
}

Json CloudStandin::Impl::stateJson() const
{
    // One lock for the whole copy, so its parts belong to the same moment. Codes, tokens, faults
    // and settings are left out, and blobs are given by size and hash instead of their bytes.
    std::lock_guard lock(mutex);
    Json documents = Json::array();
    for (const auto &[key, doc] : store.documents) documents.push_back(Json{{"user_id", key.first}, {"doc", doc}});
    Json blobs = Json::array();
    for (const auto &[key, blob] : store.blobs)
        blobs.push_back(Json{{"user_id", key.first}, {"observation_id", key.second}, {"content_type", blob.contentType}, {"size", blob.bytes.size()}, {"sha256", sha256Hex(blob.bytes)}, {"content_length_header", blob.contentLengthHeader}});
    Json profiles = Json::object();
    for (const auto &[user, voiceprint] : store.profiles) profiles[user] = voiceprint;
    Json accounts = Json::array();
    for (const Account &a : store.accounts)
        accounts.push_back(Json{{"email", a.email}, {"user_id", a.userId}, {"linked_user_ids", a.linkedIds}});
    return Json{{"documents", documents}, {"blobs", blobs}, {"profiles", profiles}, {"accounts", accounts}, {"events", store.events}, {"waitlist", store.waitlist}, {"deletions", store.deletions}, {"requests", store.requests}, {"violations", store.violations}};
}

std::optional<std::string> CloudStandin::Impl::code(const std::string &email) const
{
    std::lock_guard lock(mutex);
    const auto it = store.codes.find(email);
    if (it == store.codes.end()) return std::nullopt;
    return it->second;
}

void CloudStandin::Impl::addFault(const Json &faultJson)
{
    // A field of the wrong type also throws, from value(). Both happen before the fault is added,
    // so a bad description leaves the list as it was.
    if (!faultJson.is_object()) throw std::runtime_error("a fault is a JSON object");
    Fault fault;
    fault.host = faultJson.value("host", "");
    fault.method = faultJson.value("method", "");
    fault.path = faultJson.value("path", "");
    fault.status = faultJson.value("status", 0);
    // A body given as JSON is sent as its text, so a test can write an object directly instead of
    // quoting it.
    if (faultJson.contains("body")) fault.body = faultJson["body"].is_string() ? faultJson["body"].get<std::string>() : faultJson["body"].dump();
    fault.headers = faultJson.value("headers", Json::object());
    fault.delayMs = faultJson.value("delay_ms", 0);
    // The suffix matters: value() takes its return type from the default, here the long of the
    // field.
    fault.abortAfterBytes = faultJson.value("abort_after_bytes", -1L);
    fault.times = faultJson.value("times", 1);
    std::lock_guard lock(mutex);
    store.faults.push_back(std::move(fault));
}

void CloudStandin::Impl::clearFaults()
{
    std::lock_guard lock(mutex);
    store.faults.clear();
}

void CloudStandin::Impl::setConfig(const Json &config)
{
    if (!config.is_object()) throw std::runtime_error("config is a JSON object");
    std::lock_guard lock(mutex);
    // Merges key by key: settings not named keep their values, and a reset is what clears them.
    for (const auto &[key, value] : config.items()) store.config[key] = value;
}

void CloudStandin::Impl::seed(const Json &data)
{
    if (!data.is_object()) throw std::runtime_error("seed data is a JSON object");
    // Held for the whole seed, so a request sees either none of it or all that was stored. An
    // error stops at the faulty entry and keeps the entries before it.
    std::lock_guard lock(mutex);
    for (const Json &doc : data.value("documents", Json::array())) {
        if (!doc.is_object() || !isText(doc, "_id") || !isText(doc, "user_id"))
            throw std::runtime_error("a seeded document needs \"_id\" and \"user_id\"");
        // Seeded documents are stamped in the order of the list, and an "updated_at" of their own
        // is replaced, so that order is the order of the sync pages.
        storeDocument(doc["user_id"], doc);
    }
    for (const Json &blob : data.value("blobs", Json::array())) {
        std::string bytes = blob.value("data", "");
        // "base64" is for binary clips and wins over "data" when both are given.
        if (blob.contains("base64"))
            bytes = QByteArray::fromBase64(QByteArray::fromStdString(blob["base64"].get<std::string>())).toStdString();
        store.blobs[{blob.at("user_id").get<std::string>(), blob.at("observation_id").get<std::string>()}] =
            Blob{blob.value("content_type", "application/octet-stream"), bytes, std::to_string(bytes.size())};
    }
    for (const Json &profile : data.value("profiles", Json::array()))
        store.profiles[profile.at("user_id").get<std::string>()] = profile.at("voiceprint");
    for (const Json &account : data.value("accounts", Json::array())) {
        Account a{account.at("email").get<std::string>(), account.value("user_id", randomUuid()), {}};
        // A seeded token signs the account in without the request and verify steps. It must be
        // filed before the next line, which moves the account and its id away.
        if (account.contains("token")) store.tokens[account["token"].get<std::string>()] = a.userId;
        store.accounts.push_back(std::move(a));
    }
}

void CloudStandin::Impl::reset()
{
    std::lock_guard lock(mutex);
    const std::int64_t lastStamp = store.lastStampMs;  // server time never goes back
    // Replacing the whole struct means a field added to Store is reset without a change here.
    // Settings and faults go too. Keeping the stamp lets a client's old cursor stay earlier than
    // anything stored afterwards.
    store = Store{};
    store.lastStampMs = lastStamp;
}

// Routes are registered here, before any server thread exists; the servers begin to listen in
// start().
CloudStandin::CloudStandin(Options options) : _impl(std::make_unique<Impl>())
{
    _impl->options = std::move(options);
    _impl->setupApi();
    _impl->setupStorage();
}

CloudStandin::~CloudStandin()
{
    // The server threads use Impl and must be joined before it goes; destroying a thread that can
    // still be joined would end the program.
    stop();
}

void CloudStandin::start()
{
    Impl &d = *_impl;
    if (d.running) return;
    // Port 0 asks the system for a free port and returns the one chosen. A failure gives a value
    // that is not positive, which the callers test for.
    auto bind = [](httplib::Server &server, const std::string &host, int port) {
        if (port == 0) return server.bind_to_any_port(host);
        return server.bind_to_port(host, port) ? port : -1;
    };
    // Binding happens on the caller's thread, so a taken port throws from start() and the ports
    // are known before a request can need them for a URL.
    d.apiPort = bind(d.api, d.options.apiHost, d.options.apiPort);
    if (d.apiPort <= 0) throw std::runtime_error("cannot listen on " + d.options.apiHost + ":" + std::to_string(d.options.apiPort));
    d.storagePort = bind(d.storage, d.options.storageHost, d.options.storagePort);
    if (d.storagePort <= 0) {
        d.api.stop();
        throw std::runtime_error("cannot listen on " + d.options.storageHost + ":" + std::to_string(d.options.storagePort));
    }
    // Cleared so that after an earlier stop() the delays of faults are waited out again.
    d.stopRequested = false;
    d.apiThread = std::thread([&d] { d.api.listen_after_bind(); });
    d.storageThread = std::thread([&d] { d.storage.listen_after_bind(); });
    // httplib's stop() does nothing before its accept loop runs: wait until both loops are up.
    d.running = true;
    // Waits about ten seconds at most, checking each millisecond.
    for (int i = 0; i < 10000 && !(d.api.is_running() && d.storage.is_running()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!d.api.is_running() || !d.storage.is_running()) {
        // `running` is already true here, so stop() does not return early and joins both threads
        // before the exception leaves.
        stop();
        throw std::runtime_error("the stand-in's servers did not start");
    }
}

void CloudStandin::stop()
{
    Impl &d = *_impl;
    if (!d.running) return;
    {
        // The flag is set under the mutex so that a worker between testing it and going to sleep
        // cannot miss the wake-up.
        std::lock_guard lock(d.mutex);
        d.stopRequested = true;
    }
    // The waiting workers are released before the servers are stopped, since the joins below would
    // otherwise wait for their delays. A call when nothing runs returns at once, so the destructor
    // may follow an explicit stop().
    d.stopping.notify_all();
    d.api.stop();
    d.storage.stop();
    if (d.apiThread.joinable()) d.apiThread.join();
    if (d.storageThread.joinable()) d.storageThread.join();
    d.running = false;
}

// The port in use, which differs from the one in the options when that is 0.
int CloudStandin::apiPort() const { return _impl->apiPort; }
int CloudStandin::storagePort() const { return _impl->storagePort; }
std::string CloudStandin::siteBase() const { return _impl->siteBase(); }
// The address to give a client as its API base: the site's address with the prefix, without a
// final slash.
std::string CloudStandin::apiBase() const { return _impl->siteBase() + kApiPrefix; }
std::string CloudStandin::storageBase() const { return _impl->storageBase(); }
Json CloudStandin::state() const { return _impl->stateJson(); }
std::optional<std::string> CloudStandin::code(const std::string &email) const { return _impl->code(email); }
void CloudStandin::addFault(const Json &fault) { _impl->addFault(fault); }
void CloudStandin::clearFaults() { _impl->clearFaults(); }
void CloudStandin::setConfig(const Json &config) { _impl->setConfig(config); }
void CloudStandin::seed(const Json &data) { _impl->seed(data); }
void CloudStandin::reset() { _impl->reset(); }

// Follows the same path as setupApi() with its own log label, and shares the store, so a signature
// issued by the API is honoured here.
void CloudStandin::Impl::setupStorage()
{
    storage.new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
    storage.set_keep_alive_max_count(1);
    storage.set_pre_routing_handler([this](const httplib::Request &req, httplib::Response &res) {
        {
            std::lock_guard lock(mutex);
            // The signature in the URL is what grants access here, so no token is looked up: any
            // Authorization header counts as "invalid" and is recorded as sent to the wrong host.
            const std::string bearer = req.has_header("Authorization") ? "invalid" : "absent";
            logRequest("storage", req, bearer);
            if (bearer != "absent") violation("bearer_on_storage_host", req.path);
        }
        return applyFault("storage", req, res) ? httplib::Server::HandlerResponse::Handled
                                               : httplib::Server::HandlerResponse::Unhandled;
    });
    storage.set_logger([this](const httplib::Request &, const httplib::Response &res) {
        if (currentLogIndex < 0) return;
        std::lock_guard lock(mutex);
        // As on the API server, a reset during the request may have shortened the log.
        if (currentLogIndex < long(store.requests.size())) store.requests[currentLogIndex]["status"] = res.status;
        currentLogIndex = -1;
    });
    auto signedKey = [this](const httplib::Request &req) -> std::optional<std::pair<std::string, std::string>> {
        const auto it = store.signatures.find(req.get_param_value("sig"));
        const std::pair<std::string, std::string> key{req.matches[1], req.matches[2]};
        // The signature must have been issued for the very user and clip in the path, so one
        // clip's signature does not open another. The caller holds the mutex.
        if (it == store.signatures.end() || it->second != key) return std::nullopt;
        return key;
    };
    storage.Put(R"(/blobs/([^/]+)/([^/]+))", [this, signedKey](const httplib::Request &req, httplib::Response &res) {
        std::lock_guard lock(mutex);
        const auto key = signedKey(req);
        if (!key) return reply(res, 403, Json{{"error", "bad signature"}});
        const std::string length = req.get_header_value("Content-Length");
        // The upload is stored even so; the violation is the sole trace of the missing header.
        if (length.empty()) violation("put_without_content_length", req.path);
        // A second upload to the same key replaces the blob with its type and length.
        store.blobs[*key] = Blob{req.get_header_value("Content-Type"), req.body, length};
        res.status = 200;
    });
    storage.Get(R"(/blobs/([^/]+)/([^/]+))", [this, signedKey](const httplib::Request &req, httplib::Response &res) {
        std::lock_guard lock(mutex);
        const auto key = signedKey(req);
        if (!key) return reply(res, 403, Json{{"error", "bad signature"}});
        const auto it = store.blobs.find(*key);
        // Reached with a good signature alone, so a 404 means the clip was not uploaded or has
        // been deleted, while a bad or foreign signature gives 403.
        if (it == store.blobs.end()) return reply(res, 404, Json{{"error", "no such blob"}});
        // An upload without a "Content-Type" left the type empty; it is then served as plain
        // bytes.
        res.set_content(it->second.bytes, it->second.contentType.empty() ? "application/octet-stream" : it->second.contentType);
    });
}
