// The network face under hostile or heavy traffic: slow and silent connections hold
// no one up, bodies are bounded whatever their transfer or content encoding, many
// connections at once are all answered, and every limit closes or refuses what it
// must while the next client is served.

#include "tests/server/RawConnection.h"
#include "tests/server/ServerHarness.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <sys/socket.h>

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using slingcell::test::json;
using slingcell::test::PostRequest;
using slingcell::test::RawConnection;
using slingcell::test::RawReply;
using slingcell::test::ServerHarness;

int PortOf(const ServerHarness& server) {
    const std::string url = server.BaseUrl();
    return std::stoi(url.substr(url.rfind(':') + 1));
}

std::string LoginBody(const std::string& customId) {
    return json{{"TitleId", "SLINGCELL"}, {"CustomId", customId}, {"CreateAccount", true}}.dump();
}

// One login on a fresh connection; the reply must come within the timeout.
bool ProbeLogin(int port, const std::string& customId, std::chrono::milliseconds timeout) {
    RawConnection probe(port);
    if (!probe.Open() || !probe.Send(PostRequest("LoginWithCustomID", LoginBody(customId)))) return false;
    const auto reply = probe.ReadReply(timeout);
    return reply && reply->Status == 200;
}

std::string Compress(const std::string& data, int windowBits) {
    z_stream z{};
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 9, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, data.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

std::string Chunk(const std::string& data) {
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", data.size());
    return size + data + "\r\n";
}

slingcell::server::ServerConfig Roomy() {
    slingcell::server::ServerConfig config;
    config.MaxConnectionsPerAddress = 2000;  // every test client comes from 127.0.0.1
    return config;
}

TEST(NetworkFace, SlowAndSilentConnectionsHoldNoOneUp) {
    ServerHarness server(Roomy());
    const int port = PortOf(server);
    std::vector<RawConnection> slow, silent;
    for (int i = 0; i < 40; ++i) {
        slow.emplace_back(port);
        ASSERT_TRUE(slow.back().Open());
        ASSERT_TRUE(slow.back().Send("POST /Client/LoginWithCustomID HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
    }
    for (int i = 0; i < 200; ++i) {
        silent.emplace_back(port);
        ASSERT_TRUE(silent.back().Open());
    }
    std::atomic<bool> done{false};
    std::thread dribbler([&] {
        for (int line = 0; !done; ++line) {
            for (auto& c : slow) c.Send("X-Slow-" + std::to_string(line) + ": y\r\n");
            std::this_thread::sleep_for(200ms);
        }
    });
    // The game gives up on a login after 15 s; these must answer well within that.
    int answered = 0;
    for (int i = 0; i < 4; ++i) answered += ProbeLogin(port, "probe" + std::to_string(i), 5s) ? 1 : 0;
    done = true;
    dribbler.join();
    EXPECT_EQ(answered, 4) << "slow or silent connections kept other players from signing in";
}

TEST(NetworkFace, ManyConnectionsAtOnceAreAllAnswered) {
    ServerHarness server(Roomy());
    const int port = PortOf(server);
    // The game opens a connection per request and keeps it alive; 300 arrive at once.
    std::vector<RawConnection> clients;
    for (int i = 0; i < 300; ++i) {
        clients.emplace_back(port);
        ASSERT_TRUE(clients.back().Open()) << "connection " << i << " was not accepted";
    }
    for (auto& c : clients) ASSERT_TRUE(c.Send(PostRequest("GetUserData", "{}")));
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    int answered = 0;
    for (auto& c : clients) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        const auto reply = c.ReadReply(std::max(left, 1ms));
        if (reply && reply->Status == 401) ++answered;
    }
    EXPECT_EQ(answered, 300);
}

// Sends body (already framed) in pieces, watching for an early reply; returns the
// reply and how many bytes went out before it came.
std::optional<RawReply> SendWatching(RawConnection& c, const std::string& head,
                                     const std::function<std::string(size_t)>& piece, size_t pieces,
                                     size_t& sentBytes) {
    sentBytes = 0;
    if (!c.Send(head)) return std::nullopt;
    for (size_t i = 0; i < pieces; ++i) {
        if (auto early = c.ReadReply(0ms)) return early;
        const std::string p = piece(i);
        if (!c.Send(p)) break;
        sentBytes += p.size();
    }
    return c.ReadReply(3s);
}

TEST(NetworkFace, BodiesAreBoundedWhateverTheirEncoding) {
    slingcell::server::ServerConfig config;
    config.MaxBodyBytes = 64 * 1024;
    ServerHarness server(config);
    const int port = PortOf(server);
    const auto player = server.Login("sender");
    const std::string auth = "X-Authorization: " + player.Ticket + "\r\n";

    {   // A declared length over the limit is refused before the body is sent.
        RawConnection c(port);
        ASSERT_TRUE(c.Send("POST /Client/UpdateUserData HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                           "Content-Length: 104857600\r\n\r\n"));
        const auto reply = c.ReadReply(3s);
        ASSERT_TRUE(reply) << "no reply to a declared 100 MiB body";
        EXPECT_EQ(reply->Status, 413);
        EXPECT_EQ(json::parse(reply->Body, nullptr, false).value("errorCode", 0), 1068) << reply->Body;
    }
    {   // A chunked body is counted as it arrives: 64 MiB in 16 KiB chunks is refused
        // near the limit, not read whole. What the sender gets off its hands before the
        // refusal reaches it includes what both ends' socket buffers hold (several MiB
        // on loopback, more when the server is slow to be scheduled), so the bound is
        // far above the limit and far below the whole body.
        RawConnection c(port);
        size_t sent = 0;
        const std::string head = "POST /Client/UpdateUserData HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                                 "Transfer-Encoding: chunked\r\n\r\n";
        const auto reply = SendWatching(
            c, head, [](size_t) { return Chunk(std::string(16 * 1024, 'x')); }, 4096, sent);
        ASSERT_TRUE(reply) << "no reply to an endless chunked body";
        EXPECT_EQ(reply->Status, 413);
        EXPECT_EQ(json::parse(reply->Body, nullptr, false).value("errorCode", 0), 1068) << reply->Body;
        EXPECT_LT(sent, 16u * 1024 * 1024) << "the body was read far past the limit";
    }
    {   // A chunked body within the limit is an ordinary request.
        RawConnection c(port);
        const std::string body = json{{"Data", {{"level", "12"}}}}.dump();
        ASSERT_TRUE(c.Send("POST /Client/UpdateUserData HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n" + auth +
                           "Transfer-Encoding: chunked\r\n\r\n" + Chunk(body.substr(0, 5)) + Chunk(body.substr(5)) +
                           "0\r\n\r\n"));
        const auto reply = c.ReadReply(3s);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->Status, 200) << reply->Body;
    }
    const std::string bomb = "{\"Data\": {\"level\": \"" + std::string(60 * 1024 * 1024, '9') + "\"}}";
    const std::string small = json{{"Data", {{"level", "13"}}}}.dump();
    const struct {
        const char* what;
        std::string encoding;
        std::string body;
        int status;
        int errorCode;
    } compressed[] = {
        {"gzip inflating to 60 MiB", "gzip", Compress(bomb, 15 + 16), 413, 1068},
        {"deflate inflating to 60 MiB", "deflate", Compress(bomb, 15), 413, 1068},
        {"gzip within the limit", "gzip", Compress(small, 15 + 16), 200, 0},
        {"broken gzip", "gzip", "not gzip at all", 400, 1071},
        {"an unknown encoding", "zstd", small, 415, 1144},
    };
    for (const auto& k : compressed) {
        RawConnection c(port);
        ASSERT_LT(k.body.size(), config.MaxBodyBytes) << k.what;
        ASSERT_TRUE(c.Send(PostRequest("UpdateUserData", k.body, auth + "Content-Encoding: " + k.encoding + "\r\n")));
        const auto reply = c.ReadReply(5s);
        ASSERT_TRUE(reply) << k.what;
        EXPECT_EQ(reply->Status, k.status) << k.what << ": " << reply->Body;
        if (k.errorCode) {
            EXPECT_EQ(json::parse(reply->Body, nullptr, false).value("errorCode", 0), k.errorCode) << k.what;
        }
    }
    const auto data = server.Call("GetUserData", json::object(), player.Ticket);
    EXPECT_EQ(data.Data().at("Data").at("level").at("Value"), "13");
}

TEST(NetworkFace, ConnectionLimitsCloseTheExtraConnectionAndFreeUpAgain) {
    const struct {
        const char* what;
        int total;
        int perAddress;
    } limits[] = {
        {"per address", 100, 4},
        {"in total", 4, 100},
    };
    for (const auto& l : limits) {
        slingcell::server::ServerConfig config;
        config.MaxConnections = l.total;
        config.MaxConnectionsPerAddress = l.perAddress;
        ServerHarness server(config);
        const int port = PortOf(server);
        std::vector<RawConnection> held;
        for (int i = 0; i < 4; ++i) {
            held.emplace_back(port);
            ASSERT_TRUE(held.back().Send(PostRequest("GetUserData", "{}")));
            ASSERT_TRUE(held.back().ReadReply(3s)) << l.what << ": connection " << i << " within the limit";
        }
        RawConnection extra(port);
        extra.Send(PostRequest("GetUserData", "{}"));
        EXPECT_TRUE(extra.ClosedWithin(3s)) << l.what << ": the connection over the limit was served";
        held.front().Close();
        bool servedAgain = false;
        for (int attempt = 0; attempt < 30 && !servedAgain; ++attempt) {
            RawConnection next(port);
            servedAgain = next.Send(PostRequest("GetUserData", "{}")) && next.ReadReply(1s).has_value();
            if (!servedAgain) std::this_thread::sleep_for(100ms);
        }
        EXPECT_TRUE(servedAgain) << l.what << ": a freed place was not given to the next connection";
    }
}

// The value of slingcell_refused_total{limit="<limit>"} in the server's /metrics.
long RefusedCount(int port, const std::string& limit) {
    RawConnection c(port);
    c.Send("GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    const auto reply = c.ReadReply(3s);
    if (!reply || reply->Status != 200) return -1;
    const std::string key = "slingcell_refused_total{limit=\"" + limit + "\"} ";
    const auto at = reply->Body.find(key);
    return at == std::string::npos ? -1 : std::stol(reply->Body.substr(at + key.size()));
}

TEST(NetworkFace, SlowRequestsAndIdleConnectionsAreClosed) {
    slingcell::server::ServerConfig config = Roomy();
    config.RequestTimeout = 1s;
    config.IdleTimeout = 1s;
    ServerHarness server(config);
    const int port = PortOf(server);

    RawConnection silent(port), afterReply(port), dribbling(port), slowLine(port), notReading(port);
    {   // Asks for far more replies than the sockets between them hold, and reads none.
        const int small = 4096;
        ::setsockopt(notReading.Fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        std::string requests;
        for (int i = 0; i < 4000; ++i) requests += "GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n";
        ASSERT_TRUE(notReading.Send(requests));
    }
    ASSERT_TRUE(afterReply.Send(PostRequest("GetUserData", "{}")));
    ASSERT_TRUE(afterReply.ReadReply(3s));
    dribbling.Send("POST /Client/GetUserData HTTP/1.1\r\n");
    std::atomic<bool> done{false};
    std::thread dribbler([&] {
        const std::string line = "GET /health HTTP/1.1\r\n";
        for (size_t i = 0; !done; ++i) {
            dribbling.Send("X-" + std::to_string(i) + ": y\r\n");
            slowLine.Send(std::string(1, line[i % line.size()]));
            std::this_thread::sleep_for(100ms);
        }
    });
    EXPECT_TRUE(silent.ClosedWithin(5s)) << "a connection that never spoke stayed open";
    EXPECT_TRUE(afterReply.ClosedWithin(5s)) << "an idle keep-alive connection stayed open";
    EXPECT_TRUE(dribbling.ClosedWithin(5s)) << "a request sent a header line at a time was never cut off";
    EXPECT_TRUE(slowLine.ClosedWithin(5s)) << "a request line sent a byte at a time was never cut off";
    done = true;
    dribbler.join();
    // Each closing is counted: the silent, idle, dribbled-line and unread-reply
    // connections by the idle limit, the dribbled headers by the request limit.
    for (int wait = 0; wait < 50 && RefusedCount(port, "idle_time") < 4; ++wait) std::this_thread::sleep_for(100ms);
    EXPECT_EQ(RefusedCount(port, "idle_time"), 4);
    EXPECT_EQ(RefusedCount(port, "request_time"), 1);
    EXPECT_TRUE(notReading.ClosedWithin(5s)) << "a connection that stopped reading its replies stayed open";
    EXPECT_TRUE(ProbeLogin(port, "after", 3s));
}

TEST(NetworkFace, OversizedHeadersAreRefused) {
    ServerHarness server;
    const int port = PortOf(server);
    RawConnection c(port);
    ASSERT_TRUE(c.Send(PostRequest("GetUserData", "{}", "X-Padding: " + std::string(64 * 1024, 'p') + "\r\n")));
    const auto reply = c.ReadReply(3s);
    if (reply) {
        EXPECT_EQ(reply->Status, 431) << reply->Body;
    }
    EXPECT_TRUE(c.ClosedWithin(3s));
    EXPECT_TRUE(ProbeLogin(port, "next", 3s));
}

// Requests that libmicrohttpd turns away itself, before any of the server's code
// sees them (headers past its buffer, a request line longer than that, broken
// framing), are refused and counted like the server's own refusals.
TEST(NetworkFace, RefusalsMadeInsideTheHttpLibraryAreCounted) {
    ServerHarness server;
    const int port = PortOf(server);
    const std::string big(64 * 1024, 'p');
    const struct {
        const char* what;
        std::string request;
        int status;  // 0: closed without a reply
        const char* limit;
    } cases[] = {
        {"a header past the library's buffer", PostRequest("GetUserData", "{}", "X-Padding: " + big + "\r\n"), 431,
         "header_size"},
        {"many headers past the library's buffer",
         PostRequest("GetUserData", "{}", [] {
             std::string lines;
             for (int i = 0; i < 4000; ++i) lines += "X-H" + std::to_string(i) + ": v\r\n";
             return lines;
         }()),
         431, "header_size"},
        {"a request line past the library's buffer",
         "POST /Client/" + big + " HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\n{}", 414, "header_size"},
        {"a broken chunk size",
         "POST /Client/GetUserData HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n{}\r\n0\r\n\r\n",
         400, "malformed"},
        {"a Content-Length that is no number",
         "POST /Client/GetUserData HTTP/1.1\r\nHost: x\r\nContent-Length: abc\r\n\r\n{}", 400, "malformed"},
        {"an HTTP version the server does not speak",
         "POST /Client/GetUserData HTTP/3.7\r\nHost: x\r\nContent-Length: 2\r\n\r\n{}", 505, "malformed"},
    };
    for (const auto& c : cases) {
        const long before = RefusedCount(port, c.limit);
        ASSERT_GE(before, 0) << "no " << c.limit << " counter in /metrics";
        RawConnection raw(port);
        raw.Send(c.request);
        const auto reply = raw.ReadReply(3s);
        ASSERT_TRUE(reply) << c.what << ": no reply";
        EXPECT_EQ(reply->Status, c.status) << c.what;
        EXPECT_TRUE(raw.ClosedWithin(3s)) << c.what << ": the connection stayed open";
        EXPECT_EQ(RefusedCount(port, c.limit), before + 1) << c.what << ": not counted as " << c.limit;
    }
    EXPECT_TRUE(ProbeLogin(port, "after-refusals", 3s));
}

// GET /health and GET /metrics, as a load balancer and Prometheus read them.
TEST(NetworkFace, HealthAndMetricsDescribeTheTraffic) {
    slingcell::server::ServerConfig config;
    config.MaxBodyBytes = 4096;
    ServerHarness server(config);
    const int port = PortOf(server);
    auto get = [&](const std::string& path) {
        RawConnection c(port);
        c.Send("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        return c.ReadReply(3s).value_or(RawReply{});
    };
    const RawReply health = get("/health");
    EXPECT_EQ(health.Status, 200);
    EXPECT_EQ(json::parse(health.Body, nullptr, false).value("status", ""), "ok");

    server.Login("counted");
    server.Login("counted");
    server.Post("UpdateUserData", std::string(5000, ' '));
    server.Post("NoSuchCall", "{}");
    RawConnection held(port);  // one more connection, open while the metrics are read
    ASSERT_TRUE(held.Send(PostRequest("GetUserData", "{}")));
    ASSERT_TRUE(held.ReadReply(3s));

    const RawReply metrics = get("/metrics");
    ASSERT_EQ(metrics.Status, 200);
    EXPECT_NE(metrics.Headers.find("content-type: text/plain; version=0.0.4"), std::string::npos) << metrics.Headers;
    const std::string& text = metrics.Body;
    for (const char* line : {
             "slingcell_requests_total{operation=\"LoginWithCustomID\",status=\"200\"} 2\n",
             "slingcell_requests_total{operation=\"GetUserData\",status=\"401\"} 1\n",
             "slingcell_requests_total{operation=\"other\",status=\"404\"} 1\n",
             "slingcell_request_errors_total{operation=\"GetUserData\"} 1\n",
             "slingcell_request_errors_total{operation=\"LoginWithCustomID\"} 0\n",
             "slingcell_request_duration_seconds_count{operation=\"LoginWithCustomID\"} 2\n",
             "slingcell_request_duration_seconds_bucket{operation=\"LoginWithCustomID\",le=\"+Inf\"} 2\n",
             "slingcell_refused_total{limit=\"body_size\"} 1\n",
             "slingcell_refused_total{limit=\"connections_per_address\"} 0\n",
             "# TYPE slingcell_request_duration_seconds histogram\n",
         })
        EXPECT_NE(text.find(line), std::string::npos) << "missing: " << line << "in\n" << text;
    // The held connection and the one reading the metrics.
    EXPECT_NE(text.find("slingcell_open_connections 2\n"), std::string::npos) << text;
    // Every request that reached a worker is in the wait histogram (the health check,
    // two logins, the unknown call, the held read and this one; not the body refused
    // on arrival), and the one reading the metrics is running now.
    EXPECT_NE(text.find("slingcell_worker_threads " + std::to_string(config.ThreadCount) + "\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("slingcell_workers_busy 1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("slingcell_worker_wait_seconds_count 6\n"), std::string::npos) << text;
}

}  // namespace
