#pragma once
// An asynchronous HTTP client: requests run on a small pool of worker threads and
// their results come back as callbacks run on the main thread.
//
// Post() returns at once. The request is made on a worker; its HttpResponse is then
// posted to the MainThreadQueue given at construction, so the callback runs inside
// that queue's Drain() (the frame loop), never on a worker. http:// and https:// URLs
// are accepted; https verifies the server's certificate against the system's CA store
// (or the CA file named in the definition). Every request is bounded by the connect
// timeout and by a deadline for the whole request, after which it is cancelled and
// reported with TimedOut set.
//
// Each request takes a ticket from the queue (MainThreadQueue::NewTicket) and its reply
// goes through MainThreadQueue::PostReply, so a recording can keep it; when the queue
// replays a recording nothing is sent, and the recorded reply is delivered on the
// frame it was delivered when recorded. The call a reply is filed under is the last
// part of the URL's path ("LoginWithCustomID").
//
// Lifetime: construct and destroy on the main thread; the queue must outlive the
// client. Destroying the client drops requests that have not started, cancels the
// ones in flight (closing their sockets), waits for the workers, and guarantees that
// no callback of this client runs afterwards, even one already posted to the queue.

#include "engine/net/HttpResponse.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace engine {

class MainThreadQueue;

struct HttpClientDef {
    int WorkerCount = 2;                                  // worker threads, at least 1
    std::chrono::milliseconds ConnectTimeout{5000};       // TCP (and TLS) connect
    std::chrono::milliseconds RequestTimeout{15000};      // whole request, from its start on a worker
    std::string CaCertFile;                               // PEM bundle for https; empty = system store
    // What a recording must not keep of a reply body (a session ticket): called on a
    // worker, before the reply is recorded (the queue's Record mode); the callback
    // still gets the body as received. Must be safe to call from any thread.
    std::function<void(std::string& body)> RecordFilter;
};

class HttpClient {
public:
    using Callback = std::function<void(const HttpResponse&)>;

    explicit HttpClient(MainThreadQueue& queue, HttpClientDef def = {});
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Thread-safe, returns at once. POSTs body to url (scheme://host[:port][/path]
    // [?query]) with the given headers; contentType becomes the Content-Type header.
    // callback (may be empty) runs once on the main thread with the result; a URL that
    // cannot be used is reported the same way, as a TransportError. Main thread when the
    // queue records or replays (tickets follow the order of the calls).
    void Post(const std::string& url, const HttpHeaders& headers, std::string body,
              std::string contentType, Callback callback);

    // Thread-safe. Requests accepted and not yet finished on a worker.
    [[nodiscard]] size_t InFlight() const;

private:
    struct State;
    std::shared_ptr<State> state;
};

}  // namespace engine
