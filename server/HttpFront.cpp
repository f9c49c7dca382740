#include "server/HttpFront.h"

#include <microhttpd.h>
#include <spdlog/spdlog.h>
#include <zlib.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstdarg>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <vector>

namespace slingcell::server {

namespace {

using Clock = std::chrono::steady_clock;

int64_t NowNs() { return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count(); }

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// The key that per-address limits count by: the IPv4 address, or the /64 of an IPv6
// one (a single client is usually given a whole /64).
std::string AddressKey(const sockaddr* addr) {
    if (!addr) return {};
    if (addr->sa_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(addr);
        return std::string(reinterpret_cast<const char*>(&v4->sin_addr), 4);
    }
    if (addr->sa_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(addr);
        const auto* bytes = reinterpret_cast<const char*>(&v6->sin6_addr);
        if (IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr)) return std::string(bytes + 12, 4);
        return std::string(bytes, 8);
    }
    return {};
}

std::string AddressText(const sockaddr* addr) {
    char text[INET6_ADDRSTRLEN] = "?";
    if (addr && addr->sa_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(addr)->sin_addr, text, sizeof text);
    else if (addr && addr->sa_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(addr)->sin6_addr, text, sizeof text);
    return text;
}

// Where a connection is in its current exchange.
enum class Phase : int {
    Idle,        // open, no request line yet (new, or after a reply)
    Receiving,   // request line seen, headers or body still arriving
    Processing,  // handed to a worker: the connection is suspended
    Sending,     // reply queued
};

}  // namespace

namespace {

// Inflates in into out, stopping as soon as out would pass limit.
InflateResult Inflate(const std::string& in, int windowBits, size_t limit, std::string& out) {
    z_stream z{};
    if (inflateInit2(&z, windowBits) != Z_OK) return InflateResult::Broken;
    out.assign(std::min<size_t>(limit + 1, 16 * 1024), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    size_t produced = 0;
    int status = Z_OK;
    while (status == Z_OK && produced <= limit) {
        if (produced == out.size()) out.resize(std::min(limit + 1, out.size() * 2));
        z.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
        z.avail_out = static_cast<uInt>(out.size() - produced);
        status = inflate(&z, Z_NO_FLUSH);
        produced = out.size() - z.avail_out;
        if (status == Z_OK && z.avail_in == 0 && z.avail_out != 0) break;  // the input ended early
    }
    const bool whole = status == Z_STREAM_END && z.avail_in == 0;
    inflateEnd(&z);
    if (produced > limit) return InflateResult::TooLarge;
    if (!whole) return InflateResult::Broken;
    out.resize(produced);
    return InflateResult::Ok;
}

}  // namespace

InflateResult InflateBody(HttpRequest& request, size_t limitBytes) {
    if (request.ContentEncoding.empty())
        return request.Body.size() > limitBytes ? InflateResult::TooLarge : InflateResult::Ok;
    std::string out;
    InflateResult result = InflateResult::Broken;
    if (request.ContentEncoding == "gzip") {
        result = Inflate(request.Body, 15 + 16, limitBytes, out);
    } else if (request.ContentEncoding == "deflate") {
        result = Inflate(request.Body, 15, limitBytes, out);
        // "deflate" in the wild is sometimes raw deflate without the zlib header.
        if (result == InflateResult::Broken) result = Inflate(request.Body, -15, limitBytes, out);
    }
    if (result == InflateResult::Ok) {
        request.Body = std::move(out);
        request.ContentEncoding.clear();
    }
    return result;
}

struct HttpFront::Impl {
    explicit Impl(HttpFrontDef d) : def(std::move(d)) {}

    // One client connection (MHD's socket context).
    struct Conn {
        int fd = -1;
        std::string addressKey;
        std::string addressText;
        std::atomic<Phase> phase{Phase::Idle};
        std::atomic<int64_t> sinceNs{0};
        bool cut = false;  // guarded by connMutex
    };

    // One request on a connection (MHD's per-request context).
    struct Exchange {
        Impl* front = nullptr;
        MHD_Connection* connection = nullptr;
        Conn* conn = nullptr;
        HttpRequest request;
        bool headersChecked = false;
        bool dispatched = false;
        bool bodyStarted = false;
        bool refused = false;  // a refusal was sent; the rest of the body is dropped
        size_t lingerBytes = 0;  // body bytes dropped since the refusal
        Clock::time_point lingerUntil;
        std::atomic<bool> ready{false};
        Clock::time_point queued;  // handed to the workers
        HttpReply reply;
    };

    HttpFrontDef def;
    MHD_Daemon* daemon = nullptr;
    int listenFd = -1;
    std::atomic<int> port{0};
    std::atomic<bool> stopping{false};

    // Connections, and their counts per address (the event loop admits them).
    std::mutex connMutex;
    std::unordered_set<Conn*> conns;
    std::map<std::string, int> perAddress;
    int effectiveMaxConnections = 0;

    // Workers.
    std::mutex jobMutex;
    std::condition_variable jobReady;
    std::deque<Exchange*> jobs;
    std::vector<std::thread> workers;
    bool workersStop = false;

    // Connections whose reply is ready, for the resumer.
    std::mutex resumeMutex;
    std::condition_variable resumeReady;
    std::vector<MHD_Connection*> toResume;
    bool resumeStop = false;
    std::thread resumer;

    // The reaper closes connections that outstay the request and idle limits.
    std::mutex reaperMutex;
    std::condition_variable reaperWake;
    bool reaperStop = false;
    std::thread reaper;

    void Count(Refusal kind) {
        if (def.Metrics) def.Metrics->Refused(kind);
    }

    // ---- MHD callbacks (all on the event loop thread) ----

    static MHD_Result AcceptPolicy(void* cls, const sockaddr* addr, socklen_t) {
        auto* self = static_cast<Impl*>(cls);
        std::lock_guard lock(self->connMutex);
        if (static_cast<int>(self->conns.size()) >= self->effectiveMaxConnections) {
            self->Count(Refusal::Connections);
            return MHD_NO;
        }
        const auto it = self->perAddress.find(AddressKey(addr));
        if (it != self->perAddress.end() && it->second >= self->def.Limits.MaxConnectionsPerAddress) {
            self->Count(Refusal::ConnectionsPerAddress);
            return MHD_NO;
        }
        return MHD_YES;
    }

    static void NotifyConnection(void* cls, MHD_Connection* connection, void** socketContext,
                                 enum MHD_ConnectionNotificationCode code) {
        auto* self = static_cast<Impl*>(cls);
        if (code == MHD_CONNECTION_NOTIFY_STARTED) {
            auto* conn = new Conn;
            const auto* fdInfo = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
            conn->fd = fdInfo ? fdInfo->connect_fd : -1;
            const auto* addrInfo = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
            const sockaddr* addr = addrInfo ? addrInfo->client_addr : nullptr;
            conn->addressKey = AddressKey(addr);
            conn->addressText = AddressText(addr);
            conn->sinceNs = NowNs();
            {
                std::lock_guard lock(self->connMutex);
                self->conns.insert(conn);
                ++self->perAddress[conn->addressKey];
            }
            if (self->def.Metrics) self->def.Metrics->ConnectionOpened();
            *socketContext = conn;
        } else if (code == MHD_CONNECTION_NOTIFY_CLOSED) {
            auto* conn = static_cast<Conn*>(*socketContext);
            if (!conn) return;
            {
                // Under the lock, so the reaper never touches a descriptor MHD has
                // closed (and the system may have given to someone else).
                std::lock_guard lock(self->connMutex);
                self->conns.erase(conn);
                auto it = self->perAddress.find(conn->addressKey);
                if (it != self->perAddress.end() && --it->second <= 0) self->perAddress.erase(it);
            }
            if (self->def.Metrics) self->def.Metrics->ConnectionClosed();
            delete conn;
            *socketContext = nullptr;
        }
    }

    static Conn* ConnOf(MHD_Connection* connection) {
        const auto* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
        return info ? static_cast<Conn*>(info->socket_context) : nullptr;
    }

    // The request line has arrived: the request's clock starts.
    static void* UriLog(void* cls, const char*, MHD_Connection* connection) {
        auto* ex = new Exchange;
        ex->front = static_cast<Impl*>(cls);
        ex->connection = connection;
        ex->conn = ConnOf(connection);
        ex->request.Arrived = Clock::now();
        if (ex->conn) {
            ex->conn->sinceNs = NowNs();
            ex->conn->phase = Phase::Receiving;
        }
        return ex;
    }

    static void Completed(void* cls, MHD_Connection*, void** requestContext, enum MHD_RequestTerminationCode why) {
        auto* ex = static_cast<Exchange*>(*requestContext);
        if (!ex) return;
        // The reaper closes slow requests and stalled replies first; the library's own
        // connection timeout is the backstop, and counted when it fires.
        if (why == MHD_REQUEST_TERMINATED_TIMEOUT_REACHED)
            static_cast<Impl*>(cls)->Count(ex->conn && ex->conn->phase == Phase::Receiving ? Refusal::RequestTimeout
                                                                                           : Refusal::IdleTimeout);
        if (ex->conn) {
            ex->conn->sinceNs = NowNs();
            ex->conn->phase = Phase::Idle;
        }
        delete ex;
        *requestContext = nullptr;
    }

    static MHD_Result Queue(Exchange* ex, const HttpReply& reply) {
        MHD_Response* response = MHD_create_response_from_buffer(
            reply.Body.size(), const_cast<char*>(reply.Body.data()), MHD_RESPMEM_MUST_COPY);
        if (!response) return MHD_NO;
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, reply.ContentType.c_str());
        if (reply.Close) MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
        const MHD_Result queued = MHD_queue_response(ex->connection, static_cast<unsigned>(reply.Status), response);
        MHD_destroy_response(response);
        if (ex->conn) {
            ex->conn->sinceNs = NowNs();
            ex->conn->phase = Phase::Sending;
        }
        return queued;
    }

    MHD_Result Refuse(Exchange* ex, Refusal kind) {
        Count(kind);
        ex->refused = true;
        HttpReply reply = def.Refuse ? def.Refuse(kind, ex->request) : HttpReply{500, "", "text/plain", true};
        reply.Close = true;
        if (!ex->request.Body.empty() || ex->bodyStarted) return SendWhileReceiving(ex, reply);
        return Queue(ex, reply);
    }

    // libmicrohttpd queues no reply while a body is still arriving, so a body that
    // passes the limit is answered on the socket directly and the connection is
    // closed once the client has had a moment to read it: the rest of the body is
    // read and dropped for up to LINGER_BYTES or LINGER_TIME, so that closing with
    // unread data (a reset) does not destroy the reply before the client sees it.
    static constexpr size_t LINGER_BYTES = 1024 * 1024;
    static constexpr std::chrono::milliseconds LINGER_TIME{1000};

    MHD_Result SendWhileReceiving(Exchange* ex, const HttpReply& reply) {
        if (!ex->conn || ex->conn->fd < 0) return MHD_NO;
        std::string wire = "HTTP/1.1 " + std::to_string(reply.Status) + " " + Reason(reply.Status) +
                           "\r\nContent-Type: " + reply.ContentType +
                           "\r\nContent-Length: " + std::to_string(reply.Body.size()) +
                           "\r\nConnection: close\r\n\r\n" + reply.Body;
        // A few hundred bytes: they fit the socket's send buffer, so this never waits.
        const ssize_t sent = ::send(ex->conn->fd, wire.data(), wire.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent != static_cast<ssize_t>(wire.size())) return MHD_NO;
        ::shutdown(ex->conn->fd, SHUT_WR);
        ex->lingerUntil = Clock::now() + LINGER_TIME;
        ex->conn->sinceNs = NowNs();
        ex->conn->phase = Phase::Sending;
        return MHD_YES;
    }

    static const char* Reason(int status) {
        switch (status) {
        case 200: return "OK";
        case 400: return "Bad Request";
        case 413: return "Payload Too Large";
        case 415: return "Unsupported Media Type";
        case 431: return "Request Header Fields Too Large";
        case 503: return "Service Unavailable";
        default: return "Error";
        }
    }

    static MHD_Result SumHeader(void* cls, enum MHD_ValueKind, const char* key, const char* value) {
        *static_cast<size_t*>(cls) += std::strlen(key) + (value ? std::strlen(value) : 0) + 4;
        return MHD_YES;
    }

    static std::string Header(MHD_Connection* connection, const char* name) {
        const char* value = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, name);
        return value ? value : "";
    }

    // The first call for a request: headers are in, no body yet.
    MHD_Result BeginRequest(Exchange* ex, const char* url, const char* method) {
        HttpRequest& r = ex->request;
        MHD_Connection* c = ex->connection;
        r.Method = method;
        r.Path = url;
        if (const auto q = r.Path.find('?'); q != std::string::npos) r.Path.resize(q);
        r.ClientAddress = ex->conn ? ex->conn->addressText : "";
        r.ContentType = Header(c, MHD_HTTP_HEADER_CONTENT_TYPE);
        r.Authorization = Header(c, "X-Authorization");
        r.ReportErrorAsSuccess = Lower(Trim(Header(c, "X-ReportErrorAsSuccess"))) == "true";

        size_t headerBytes = std::strlen(url) + std::strlen(method) + 12;
        MHD_get_connection_values(c, MHD_HEADER_KIND, &SumHeader, &headerBytes);
        if (headerBytes > def.Limits.MaxHeaderBytes) return Refuse(ex, Refusal::HeadersTooLarge);

        const std::string length = Header(c, MHD_HTTP_HEADER_CONTENT_LENGTH);
        if (!length.empty()) {
            errno = 0;
            char* end = nullptr;
            const unsigned long long declared = std::strtoull(length.c_str(), &end, 10);
            if (errno == ERANGE || declared > def.Limits.MaxBodyBytes) return Refuse(ex, Refusal::BodyTooLarge);
        }
        const std::string encoding = Lower(Trim(Header(c, MHD_HTTP_HEADER_CONTENT_ENCODING)));
        if (encoding == "gzip" || encoding == "x-gzip") {
            r.ContentEncoding = "gzip";
        } else if (encoding == "deflate") {
            r.ContentEncoding = "deflate";
        } else if (!encoding.empty() && encoding != "identity") {
            return Refuse(ex, Refusal::UnsupportedEncoding);
        }
        return MHD_YES;
    }

    static MHD_Result Access(void* cls, MHD_Connection* connection, const char* url, const char* method,
                             const char*, const char* uploadData, size_t* uploadSize, void** requestContext) {
        auto* self = static_cast<Impl*>(cls);
        auto* ex = static_cast<Exchange*>(*requestContext);
        if (!ex) {  // no request-line callback (should not happen): make the context now
            ex = static_cast<Exchange*>(UriLog(self, url, connection));
            *requestContext = ex;
        }
        if (!ex->headersChecked) {
            ex->headersChecked = true;
            return self->BeginRequest(ex, url, method);
        }
        if (*uploadSize > 0) {
            const size_t n = *uploadSize;
            *uploadSize = 0;
            ex->bodyStarted = true;
            if (ex->refused) {  // answered already: drop the rest for a while, then close
                ex->lingerBytes += n;
                return ex->lingerBytes > LINGER_BYTES || Clock::now() > ex->lingerUntil ? MHD_NO : MHD_YES;
            }
            // A chunked body has no declared length: it is counted as it arrives.
            if (ex->request.Body.size() + n > self->def.Limits.MaxBodyBytes) {
                ex->request.Body.clear();
                ex->request.Body.shrink_to_fit();
                return self->Refuse(ex, Refusal::BodyTooLarge);
            }
            ex->request.Body.append(uploadData, n);
            return MHD_YES;
        }
        if (ex->refused) return ex->bodyStarted ? MHD_NO : MHD_YES;
        if (ex->ready.load(std::memory_order_acquire)) return Queue(ex, ex->reply);
        if (ex->dispatched) return MHD_YES;  // spurious call while suspended
        if (self->stopping) return self->Refuse(ex, Refusal::ShuttingDown);
        ex->dispatched = true;
        if (ex->conn) ex->conn->phase = Phase::Processing;
        MHD_suspend_connection(connection);
        ex->queued = Clock::now();
        {
            std::lock_guard lock(self->jobMutex);
            self->jobs.push_back(ex);
        }
        self->jobReady.notify_one();
        return MHD_YES;
    }

    // libmicrohttpd answers some requests itself before any callback sees them
    // (headers or a request line past the connection's buffer, broken framing, an
    // HTTP version it does not speak) and closes connections over its own limit; its
    // log is the only place that says so, so the refusals are counted from there.
    static constexpr std::string_view ERROR_REPLY = "Error processing request (HTTP response code is ";
    static constexpr std::string_view CONNECTION_LIMIT = "Server reached connection limit";
    static constexpr std::string_view RESOURCE_LIMIT = "Hit process or system resource limit";

    static void MhdLog(void* cls, const char* format, va_list ap) {
        auto* self = static_cast<Impl*>(cls);
        char text[512];
        std::vsnprintf(text, sizeof text, format, ap);
        std::string_view line = text;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
        if (line.substr(0, ERROR_REPLY.size()) == ERROR_REPLY) {
            self->Count(LibraryRefusal(std::atoi(text + ERROR_REPLY.size())));
            // The rest of the line is the library's HTML page: the status says it all.
            line = line.substr(0, ERROR_REPLY.size() + 3);
            spdlog::debug("http: the library refused a request: {})", line);
            return;
        }
        if (line.substr(0, CONNECTION_LIMIT.size()) == CONNECTION_LIMIT) self->Count(Refusal::Connections);
        if (line.substr(0, RESOURCE_LIMIT.size()) == RESOURCE_LIMIT) {
            // Out of descriptors: connections wait in the backlog until some close.
            spdlog::warn("http: {}", line);
            return;
        }
        spdlog::debug("http: {}", line);
    }

    // The limit behind an error reply the library made itself.
    static Refusal LibraryRefusal(int status) {
        switch (status) {
        case 413: return Refusal::BodyTooLarge;         // a Content-Length past any number
        case 408: return Refusal::RequestTimeout;
        case 414:                                       // the request line alone fills the buffer
        case 431: return Refusal::HeadersTooLarge;
        default: return Refusal::Malformed;             // 400, 505, ...
        }
    }

    // ---- workers ----

    void Work() {
        while (true) {
            Exchange* ex = nullptr;
            {
                std::unique_lock lock(jobMutex);
                jobReady.wait(lock, [&] { return workersStop || !jobs.empty(); });
                if (jobs.empty()) return;  // stopping and drained
                ex = jobs.front();
                jobs.pop_front();
            }
            if (def.Metrics) {
                def.Metrics->WorkerWait(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - ex->queued));
                def.Metrics->WorkerBusy(true);
            }
            HttpReply reply;
            try {
                reply = def.Handle(ex->request);
            } catch (const std::exception& e) {
                spdlog::error("request failed: {}", e.what());
                reply = HttpReply{500, "", "text/plain", true};
            }
            if (def.Metrics) def.Metrics->WorkerBusy(false);
            ex->reply = std::move(reply);
            ex->ready.store(true, std::memory_order_release);
            {
                std::lock_guard lock(resumeMutex);
                toResume.push_back(ex->connection);
            }
            resumeReady.notify_one();
        }
    }

    // ---- the resumer ----

    // Answered connections go back to the event loop from this one thread. The
    // library takes a lock of its own to resume a connection, and its event loop
    // holds that lock while it looks through every suspended connection; with the
    // workers resuming their connections themselves, dozens of them at a time waited
    // there instead of taking the next request.
    void Resume() {
        std::vector<MHD_Connection*> batch;
        for (;;) {
            {
                std::unique_lock lock(resumeMutex);
                resumeReady.wait(lock, [&] { return resumeStop || !toResume.empty(); });
                if (toResume.empty()) return;  // stopping and drained
                batch.swap(toResume);
            }
            for (MHD_Connection* connection : batch) MHD_resume_connection(connection);
            batch.clear();
        }
    }

    // ---- the reaper ----

    void Reap() {
        const auto requestNs = std::chrono::duration_cast<std::chrono::nanoseconds>(def.Limits.RequestTimeout).count();
        const auto idleNs = std::chrono::duration_cast<std::chrono::nanoseconds>(def.Limits.IdleTimeout).count();
        const auto period = std::clamp(std::min(def.Limits.RequestTimeout, def.Limits.IdleTimeout) / 10,
                                       std::chrono::milliseconds(20), std::chrono::milliseconds(500));
        std::unique_lock wait(reaperMutex);
        while (!reaperWake.wait_for(wait, period, [&] { return reaperStop; })) {
            const int64_t now = NowNs();
            std::lock_guard lock(connMutex);
            for (Conn* conn : conns) {
                if (conn->cut || conn->fd < 0) continue;
                const Phase phase = conn->phase.load();
                const int64_t age = now - conn->sinceNs.load();
                Refusal why;
                if ((phase == Phase::Idle || phase == Phase::Sending) && age > idleNs) {
                    why = Refusal::IdleTimeout;  // no request, or a reply the client stopped reading
                } else if (phase == Phase::Receiving && age > requestNs) {
                    why = Refusal::RequestTimeout;
                } else {
                    continue;
                }
                // The event loop sees the end of the stream and closes the connection.
                conn->cut = true;
                ::shutdown(conn->fd, SHUT_RDWR);
                Count(why);
                spdlog::debug("closed a connection from {}: {}", conn->addressText, RefusalLabel(why));
            }
        }
    }

    bool Bind(std::string& error) {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
        addrinfo* found = nullptr;
        const std::string service = std::to_string(def.Port);
        const int status = getaddrinfo(def.Host.c_str(), service.c_str(), &hints, &found);
        if (status != 0 || !found) {
            error = "cannot listen on " + def.Host + ": " + gai_strerror(status);
            return false;
        }
        int lastErrno = 0;
        for (addrinfo* a = found; a; a = a->ai_next) {
            const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
            if (fd < 0) {
                lastErrno = errno;
                continue;
            }
            const int one = 1;
            ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
            if (a->ai_family == AF_INET6) ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
            if (::bind(fd, a->ai_addr, a->ai_addrlen) == 0 && ::listen(fd, std::max(16, def.Limits.ListenBacklog)) == 0) {
                sockaddr_storage bound{};
                socklen_t size = sizeof bound;
                ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &size);
                port = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                                         : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
                family = bound.ss_family;
                listenFd = fd;
                break;
            }
            lastErrno = errno;
            ::close(fd);
        }
        freeaddrinfo(found);
        if (listenFd < 0) {
            error = "cannot listen on " + def.Host + ":" + std::to_string(def.Port) + " (" + std::strerror(lastErrno) + ")";
            return false;
        }
        return true;
    }

    int family = AF_INET;
};

HttpFront::HttpFront(HttpFrontDef def) : impl(std::make_unique<Impl>(std::move(def))) {}

HttpFront::~HttpFront() { Stop(); }

bool HttpFront::Start(std::string& error) {
    if (impl->daemon) {
        error = "the server is already running";
        return false;
    }
    Impl& s = *impl;
    const ServerConfig& limits = s.def.Limits;
    if (!s.Bind(error)) return false;

    // Each connection needs a descriptor: stay below the process's limit, keeping
    // room for the database and the log.
    rlimit files{};
    s.effectiveMaxConnections = std::max(1, limits.MaxConnections);
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY) {
        const int room = static_cast<int>(std::min<rlim_t>(files.rlim_cur, 1 << 20)) - 64;
        if (room < s.effectiveMaxConnections) {
            spdlog::warn("the open-file limit ({}) allows only {} connections, not {}", files.rlim_cur,
                         std::max(1, room), s.effectiveMaxConnections);
            s.effectiveMaxConnections = std::max(1, room);
        }
    }
    s.stopping = false;
    s.workersStop = false;
    s.resumeStop = false;
    s.reaperStop = false;

    const auto idleSeconds = static_cast<unsigned>(
        std::chrono::duration_cast<std::chrono::seconds>(limits.IdleTimeout).count() + 1);
    const size_t memory = std::max<size_t>(32 * 1024, limits.MaxHeaderBytes + 16 * 1024);
    unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_AUTO | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ERROR_LOG;
    if (s.family == AF_INET6) flags |= MHD_USE_IPv6;
    s.daemon = MHD_start_daemon(
        flags, 0, &Impl::AcceptPolicy, &s, &Impl::Access, &s,
        // First, so that the library's messages about the other options reach it too.
        MHD_OPTION_EXTERNAL_LOGGER, &Impl::MhdLog, &s,
        MHD_OPTION_LISTEN_SOCKET, static_cast<MHD_socket>(s.listenFd),
        MHD_OPTION_CONNECTION_LIMIT, static_cast<unsigned>(s.effectiveMaxConnections + 16),
        MHD_OPTION_CONNECTION_TIMEOUT, idleSeconds,
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, memory,
        MHD_OPTION_NOTIFY_CONNECTION, &Impl::NotifyConnection, &s,
        MHD_OPTION_NOTIFY_COMPLETED, &Impl::Completed, &s,
        MHD_OPTION_URI_LOG_CALLBACK, &Impl::UriLog, &s,
        MHD_OPTION_END);
    if (!s.daemon) {
        ::close(s.listenFd);
        s.listenFd = -1;
        s.port = 0;
        error = "the HTTP server could not start on " + s.def.Host;
        return false;
    }
    const int threads = std::max(1, limits.ThreadCount);
    s.resumer = std::thread([&s] { s.Resume(); });
    for (int i = 0; i < threads; ++i) s.workers.emplace_back([&s] { s.Work(); });
    if (s.def.Metrics) s.def.Metrics->SetWorkers(threads);
    s.reaper = std::thread([&s] { s.Reap(); });
    return true;
}

void HttpFront::Stop() {
    Impl& s = *impl;
    if (!s.daemon) return;
    // No new connections; requests that arrive now on open ones are refused (503).
    const MHD_socket listening = MHD_quiesce_daemon(s.daemon);
    if (listening != MHD_INVALID_SOCKET) ::close(listening);
    s.stopping = true;
    {
        std::lock_guard lock(s.jobMutex);
        s.workersStop = true;
    }
    s.jobReady.notify_all();
    for (auto& w : s.workers) w.join();  // every handed-over request is answered
    s.workers.clear();
    {
        std::lock_guard lock(s.resumeMutex);
        s.resumeStop = true;
    }
    s.resumeReady.notify_all();
    if (s.resumer.joinable()) s.resumer.join();  // and its connection resumed
    {
        std::lock_guard lock(s.reaperMutex);
        s.reaperStop = true;
    }
    s.reaperWake.notify_all();
    if (s.reaper.joinable()) s.reaper.join();
    MHD_stop_daemon(s.daemon);
    s.daemon = nullptr;
    s.listenFd = -1;
    s.port = 0;
}

bool HttpFront::IsRunning() const { return impl->daemon != nullptr && !impl->stopping; }

int HttpFront::Port() const { return impl->port; }

}  // namespace slingcell::server
