/*
 * Sends HTTP POSTs from a pool of worker threads and hands the replies to a MainThreadQueue, whose
 * closures call the caller's callback. Post queues a job, a worker takes it and performs it with a
 * blocking httplib call, and the reply goes to the queue as a ReplyRecord under the ticket drawn
 * in Post. A watchdog thread enforces the deadline of each request in progress by closing its
 * socket, and closes sockets the same way on shutdown. One mutex in State guards the job queue,
 * the list of running requests, the count and the stop flag. In replay mode no job is queued: the
 * callback waits for a recorded reply instead.
 */
#include "engine/net/HttpClient.h"

#include "engine/core/MainThreadQueue.h"

#include <httplib.h>
#include <openssl/x509.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <list>
#include <mutex>
#include <thread>

namespace engine {

namespace {

using Clock = std::chrono::steady_clock;

struct Job {
    uint64_t ticket = 0;
    std::string url;
    HttpHeaders headers;
    std::string body;
    std::string contentType;
    HttpClient::Callback callback;
};

// One request on a worker, visible to the watchdog and the destructor so that they
// can close its socket.
struct Running {
    // Points at a local of Perform, so it is valid only while this entry is in State::running. The
    // worker takes the entry out under the mutex before the client is destroyed.
    httplib::Client* client = nullptr;
    Clock::time_point deadline;
    bool timedOut = false;   // the watchdog cancelled it
    bool cancelled = false;  // the client is being destroyed
};

struct SplitUrl {
    std::string schemeHostPort;  // "https://host:port"
    // Taken from the URL with its port, if it has one; used in error sentences.
    std::string host;
    std::string path;            // "/Client/X?sdk=..." (at least "/")
    bool https = false;
};

// Splits scheme://host[:port][/path]; returns an error sentence or "".
std::string Split(const std::string& url, SplitUrl& out) {
    const auto schemeEnd = url.find("://");
    if (schemeEnd == std::string::npos) return "the URL \"" + url + "\" has no scheme (http:// or https://)";
    std::string scheme = url.substr(0, schemeEnd);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (scheme != "http" && scheme != "https")
        return "the URL scheme \"" + scheme + "\" is not supported (http or https only)";
    const auto authorityStart = schemeEnd + 3;
    auto pathStart = url.find_first_of("/?", authorityStart);
    std::string authority = url.substr(authorityStart, pathStart == std::string::npos
                                                           ? std::string::npos
                                                           : pathStart - authorityStart);
    if (authority.empty()) return "the URL \"" + url + "\" has no host";
    // An "@" would mean a user name or password in front of the host, which is refused here rather
    // than passed on as part of the host name.
    if (authority.find_first_of(" \t\r\n@") != std::string::npos)
        return "the URL \"" + url + "\" has an unusable host part";
    out.https = scheme == "https";
    out.schemeHostPort = scheme + "://" + authority;
    out.host = authority;
    out.path = pathStart == std::string::npos ? "/" : url.substr(pathStart);
    if (out.path.front() == '?') out.path.insert(out.path.begin(), '/');
    // A space or line break here would end the request target early and corrupt the request line.
    if (out.path.find_first_of(" \r\n") != std::string::npos)
        return "the URL \"" + url + "\" has white space in its path";
    return {};
}

// verifyResult is OpenSSL's verification code and is read only for SSLServerVerification, where it
// gives the reason in brackets.
std::string Describe(httplib::Error error, const SplitUrl& url, long verifyResult) {
    const std::string where = url.host;
    switch (error) {
    case httplib::Error::Connection:
        return "could not connect to " + where + " (connection refused or host unreachable)";
    case httplib::Error::ConnectionTimeout:
        return "connecting to " + where + " timed out";
    case httplib::Error::BindIPAddress:
        return "could not bind a local address to reach " + where;
    case httplib::Error::Read:
        return "the connection to " + where + " failed while reading the reply";
    case httplib::Error::Write:
        return "the connection to " + where + " failed while sending the request";
    case httplib::Error::SSLConnection:
        return "the TLS handshake with " + where + " failed";
    case httplib::Error::SSLLoadingCerts:
        return "the CA certificates for https could not be loaded";
    case httplib::Error::SSLServerVerification:
        return "the certificate of " + where + " could not be verified (" +
               X509_verify_cert_error_string(verifyResult) + ")";
    case httplib::Error::Canceled:
        return "the request to " + where + " was cancelled";
    default:
        return "the request to " + where + " failed (" + httplib::to_string(error) + ")";
    }
}

// The CA bundle Debian (and most Linux systems) install; httplib then checks the
// server certificate against it. Android will set its own path in the definition.
const char* SystemCaFile() {
    static const char* const candidates[] = {"/etc/ssl/certs/ca-certificates.crt",
                                             "/etc/pki/tls/certs/ca-bundle.crt"};
    for (const char* path : candidates) {
        // With an error code exists() does not throw; a path that cannot be examined counts as
        // absent and the next one is tried.
        std::error_code ec;
        if (std::filesystem::exists(path, ec)) return path;
    }
    return nullptr;
}

// The call a request is filed under: the last part of the URL's path.
std::string CallOf(const std::string& url) {
    const auto schemeEnd = url.find("://");
    std::string path = url.substr(schemeEnd == std::string::npos ? 0 : schemeEnd + 3);
    path = path.substr(0, path.find('?'));
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(slash + 1);
}

// A record has no place for the response headers; WorkerLoop carries them beside it, and a
// replayed response has none.
ReplyRecord ToRecord(uint64_t ticket, const std::string& url, const HttpResponse& response) {
    ReplyRecord r;
    r.Ticket = ticket;
    r.Call = CallOf(url);
    r.Status = response.Status;
    r.Body = response.Body;
    r.Error = response.TransportError;
    r.TimedOut = response.TimedOut;
    return r;
}

HttpResponse FromRecord(const ReplyRecord& r) {
    HttpResponse response;
    response.Status = r.Status;
    response.Body = r.Body;
    response.TransportError = r.Error;
    response.TimedOut = r.TimedOut;
    return response;
}

}  // namespace

struct HttpClient::State {
    State(MainThreadQueue& q, HttpClientDef d) : queue(q), def(std::move(d)) {}

    MainThreadQueue& queue;
    const HttpClientDef def;
    // Read by posted closures on the main thread: false once the client is gone.
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);

    // Guards jobs, running, inFlight and stopping, and the flags of each Running while it is
    // listed. def is const, so the workers read it without the lock.
    mutable std::mutex mutex;
    std::condition_variable jobsChanged;
    std::condition_variable runningChanged;
    std::deque<Job> jobs;
    std::list<Running*> running;
    // Jobs waiting plus jobs being performed.
    size_t inFlight = 0;
    bool stopping = false;

    std::vector<std::thread> workers;
    std::thread watchdog;

    void WorkerLoop();
    void WatchdogLoop();
    HttpResponse Perform(Job& job, bool& cancelled);
};

void HttpClient::State::WorkerLoop() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex);
            // stopping is tested first after the wait, so a worker leaves even when jobs are still
            // queued.
            jobsChanged.wait(lock, [&] { return stopping || !jobs.empty(); });
            if (stopping) return;
            job = std::move(jobs.front());
            jobs.pop_front();
        }
        bool cancelled = false;
        HttpResponse response = Perform(job, cancelled);
        ReplyRecord reply = ToRecord(job.ticket, job.url, response);
        // The copy meant for the recording. The filter changes only this one; the callback gets
        // the unfiltered body. It stays empty outside record mode.
        ReplyRecord kept;
        if (queue.GetReplyMode() == MainThreadQueue::ReplyMode::Record) {
            kept = reply;
            if (def.RecordFilter && !kept.Body.empty()) def.RecordFilter(kept.Body);
        }
        // Held through PostReply, so the destructor cannot set stopping between the check below
        // and the post.
        std::lock_guard lock(mutex);
        --inFlight;
        // After the destructor has begun nothing more is posted: the queue may be
        // about to go away with the client's owner.
        if (cancelled || stopping) continue;
        queue.PostReply(std::move(reply), std::move(kept),
                        [alive = alive, callback = std::move(job.callback), headers = std::move(response.Headers)](
                            const ReplyRecord& r) {
                            if (!alive->load() || !callback) return;
                            HttpResponse delivered = FromRecord(r);
                            delivered.Headers = headers;
                            callback(delivered);
                        });
    }
}

void HttpClient::State::WatchdogLoop() {
    // The lock is held except during the waits, so no worker can remove its entry, and destroy its
    // client, while the loop is using it.
    std::unique_lock lock(mutex);
    for (;;) {
        // Stopping alone is not enough: requests still running need their sockets closed before
        // the workers can be joined.
        if (stopping && running.empty()) return;
        auto wakeAt = Clock::time_point::max();
        const auto now = Clock::now();
        for (Running* r : running) {
            if (!r->timedOut && !r->cancelled && r->deadline <= now) r->timedOut = true;
            if (r->timedOut || r->cancelled) {
                // stop() closes the socket of a request in progress; a request still
                // resolving or connecting has no socket yet, so keep closing until
                // the worker has let go of it.
                r->client->stop();
                wakeAt = std::min(wakeAt, now + std::chrono::milliseconds(20));
            } else {
                // The earliest deadline wins: with requests due in 5 s and 8 s the thread wakes in
                // 5 s, then every 20 ms until the late one is gone, while the other keeps its 8 s.
                wakeAt = std::min(wakeAt, r->deadline);
            }
        }
        // No running request means no deadline, so it sleeps until a worker registers one or the
        // destructor wakes it.
        if (wakeAt == Clock::time_point::max())
            runningChanged.wait(lock);
        else
            runningChanged.wait_until(lock, wakeAt);
    }
}

HttpResponse HttpClient::State::Perform(Job& job, bool& cancelled) {
    HttpResponse response;
    SplitUrl url;
    if (std::string problem = Split(job.url, url); !problem.empty()) {
        response.TransportError = problem;
        return response;
    }
    httplib::Client client(url.schemeHostPort);
    if (!client.is_valid()) {
        response.TransportError = "the URL \"" + job.url + "\" cannot be used";
        return response;
    }
    client.set_connection_timeout(def.ConnectTimeout);
    // The watchdog ends the request at its deadline. httplib's own read and write
    // timeouts are a backstop a little later, so the deadline is what callers see.
    const auto backstop = def.RequestTimeout + std::chrono::seconds(1);
    client.set_read_timeout(backstop);
    client.set_write_timeout(backstop);
    // Each job builds its own client, so there is no later request to reuse the connection.
    client.set_keep_alive(false);
    client.set_tcp_nodelay(true);  // headers and body go out as separate writes
    if (url.https) {
        client.enable_server_certificate_verification(true);
        if (!def.CaCertFile.empty())
            client.set_ca_cert_path(def.CaCertFile);
        else if (const char* system = SystemCaFile())
            client.set_ca_cert_path(system);
    }

    Running self;
    self.client = &client;
    // The clock starts when a worker takes the job; time spent waiting in jobs does not count.
    self.deadline = Clock::now() + def.RequestTimeout;
    {
        std::lock_guard lock(mutex);
        // The destructor marks only requests already listed. One arriving later must see stopping
        // itself, under the same lock that lists it, or nothing would cancel it.
        if (stopping) {
            cancelled = true;
            return response;
        }
        running.push_back(&self);
    }
    // Wakes the watchdog to work out its next wake-up with this deadline included.
    runningChanged.notify_all();

    httplib::Headers headers;
    // httplib::Headers is a multimap, so a name given twice is sent twice.
    for (const auto& [name, value] : job.headers) headers.emplace(name, value);
    auto result = client.Post(url.path, headers, job.body, job.contentType);

    {
        std::lock_guard lock(mutex);
        running.remove(&self);
        cancelled = self.cancelled;
    }
    runningChanged.notify_all();

    // self is off the list, so no other thread can touch it and no lock is needed. A request
    // marked by the watchdog is a timeout even if a reply came in at the last moment; a failure
    // past the deadline counts as one even if the watchdog had not yet marked it.
    if (self.timedOut || (!result && Clock::now() >= self.deadline)) {
        response.TimedOut = true;
        response.TransportError = "the request to " + url.host + " timed out after " +
                                  std::to_string(def.RequestTimeout.count()) + " ms";
        return response;
    }
    if (!result) {
        // A connect timeout may come before the overall deadline; it is flagged as timed out too,
        // but keeps its own sentence.
        response.TimedOut = result.error() == httplib::Error::ConnectionTimeout;
        response.TransportError = Describe(result.error(), url, client.get_openssl_verify_result());
        return response;
    }
    response.Status = result->status;
    response.Body = std::move(result->body);
    for (const auto& [name, value] : result->headers) response.Headers.emplace_back(name, value);
    return response;
}

HttpClient::HttpClient(MainThreadQueue& queue, HttpClientDef def)
    : state(std::make_shared<State>(queue, std::move(def))) {
    // A WorkerCount of 0 or less still gives one worker, since otherwise queued jobs would never
    // run.
    const int count = std::max(1, state->def.WorkerCount);
    for (int i = 0; i < count; ++i) state->workers.emplace_back([s = state.get()] { s->WorkerLoop(); });
    state->watchdog = std::thread([s = state.get()] { s->WatchdogLoop(); });
}

HttpClient::~HttpClient() {
    // Takes over the waiting jobs so that their callbacks are destroyed outside the lock, without
    // being called.
    std::deque<Job> dropped;
    {
        std::lock_guard lock(state->mutex);
        state->stopping = true;
        dropped.swap(state->jobs);
        for (Running* r : state->running) r->cancelled = true;
    }
    state->jobsChanged.notify_all();
    state->runningChanged.notify_all();
    // The workers are joined before the watchdog because it is the one that closes the sockets
    // they may be blocked on.
    for (auto& worker : state->workers) worker.join();
    {
        std::lock_guard lock(state->mutex);
        state->running.clear();
    }
    state->runningChanged.notify_all();
    state->watchdog.join();
    // Closures already in the queue see this and drop their callbacks.
    state->alive->store(false);
}

void HttpClient::Post(const std::string& url, const HttpHeaders& headers, std::string body,
                      std::string contentType, Callback callback) {
    MainThreadQueue& queue = state->queue;
    // Drawn before the mode is looked at, so recording and replaying ask for tickets in the same
    // order of posts.
    const uint64_t ticket = queue.NewTicket();
    if (queue.GetReplyMode() == MainThreadQueue::ReplyMode::Replay) {
        // A replay asks nobody: the recording says what came back, and when.
        queue.AwaitReply(ticket, CallOf(url), [alive = state->alive, callback = std::move(callback)](const ReplyRecord& r) {
            if (alive->load() && callback) callback(FromRecord(r));
        });
        return;
    }
    {
        std::lock_guard lock(state->mutex);
        if (state->stopping) return;
        state->jobs.push_back(Job{ticket, url, headers, std::move(body), std::move(contentType),
                                  std::move(callback)});
        ++state->inFlight;
    }
    state->jobsChanged.notify_one();
}

// Drops when a worker finishes, before the callback has run, so 0 does not mean that every reply
// was delivered. Requests awaiting a replayed reply are not counted.
size_t HttpClient::InFlight() const {
    std::lock_guard lock(state->mutex);
    return state->inFlight;
}

}  // namespace engine
