#pragma once
// The server's network face: HTTP/1.1 on libmicrohttpd's event loop. One thread
// polls every connection, so a client that sends slowly or not at all holds no
// worker; a request is handed to a small pool of worker threads only once it has
// arrived whole, and its reply goes back through the event loop.
//
// Limits (all from ServerConfig): header bytes (431), body bytes counted as they
// arrive whatever the transfer encoding (413 as soon as the count passes the limit),
// the Content-Encoding (gzip and deflate only, 415 otherwise), the time a request may
// take to arrive, the time a connection may sit idle, connections in total and from
// one client address (closed unanswered), and the listen backlog. Replies to refused
// requests are made by the owner's Refuse callback and close the connection. What
// libmicrohttpd refuses by itself (headers past the connection's buffer, broken
// framing, its own connection limit and timeout) is counted in the metrics too.

#include "server/ServerConfig.h"
#include "server/ServiceMetrics.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace slingcell::server {

struct HttpRequest {
    std::string Method;           // "POST"
    std::string Path;             // "/Client/LoginWithCustomID", without the query
    std::string ClientAddress;    // "127.0.0.1", for logs
    std::string ContentType;      // header values, "" when absent
    std::string ContentEncoding;  // "", "gzip" or "deflate" (lower case); see InflateBody
    std::string Authorization;    // X-Authorization
    bool ReportErrorAsSuccess = false;  // X-ReportErrorAsSuccess: true
    std::string Body;             // as received (still compressed when ContentEncoding is set)
    std::chrono::steady_clock::time_point Arrived;  // when its first line arrived
};

struct HttpReply {
    int Status = 200;
    std::string Body;
    std::string ContentType = "application/json; charset=utf-8";
    bool Close = false;  // close the connection after this reply
};

enum class InflateResult { Ok, TooLarge, Broken };

// Replaces request.Body by its decoded form when ContentEncoding is gzip or deflate,
// stopping as soon as the output would pass limitBytes (a small bomb costs no memory).
InflateResult InflateBody(HttpRequest& request, size_t limitBytes);

struct HttpFrontDef {
    std::string Host = "127.0.0.1";
    int Port = 0;  // 0 = any free port
    ServerConfig Limits;
    // Runs on a worker thread with a request that has arrived whole.
    std::function<HttpReply(HttpRequest&)> Handle;
    // Makes the reply to a refused request (BodyTooLarge, HeadersTooLarge,
    // UnsupportedEncoding, ShuttingDown); runs on the event loop, so it must be quick.
    std::function<HttpReply(Refusal, const HttpRequest&)> Refuse;
    ServiceMetrics* Metrics = nullptr;  // optional
};

class HttpFront {
public:
    explicit HttpFront(HttpFrontDef def);
    ~HttpFront();  // Stop()
    HttpFront(const HttpFront&) = delete;
    HttpFront& operator=(const HttpFront&) = delete;

    // Binds and starts serving; false with a sentence in error when it cannot.
    bool Start(std::string& error);
    // Stops accepting, lets the requests already handed to workers finish and be
    // answered, then closes every connection. Idempotent.
    void Stop();

    [[nodiscard]] bool IsRunning() const;
    [[nodiscard]] int Port() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

}  // namespace slingcell::server
