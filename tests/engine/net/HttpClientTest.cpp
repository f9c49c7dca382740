// engine::HttpClient against loopback servers of the test's own: results arrive on
// the main thread, transport failures and timeouts are reported without hanging, and
// a destroyed client never calls back.

#include "engine/core/MainThreadQueue.h"
#include "engine/net/HttpClient.h"
#include "tests/support/TestCertificate.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace {

using namespace std::chrono_literals;
using slingcell::test::ClosedPort;
using slingcell::test::PumpFor;
using slingcell::test::PumpUntil;

// A loopback server whose "/slow" handler waits until the test releases it (or 10 s),
// so a slow reply never outlives the test by long.
class TestServer {
public:
    // Passing a server, such as a TLS one, makes this class borrow it, so it must outlive this
    // object; with none, the class makes and owns a plain one. The handlers are registered before
    // the listener starts, and the constructor returns only once the server is running, so a
    // test's first request meets a live listener.
    explicit TestServer(httplib::Server* server = nullptr)
        : owned(server ? nullptr : std::make_unique<httplib::Server>()), svr(server ? *server : *owned) {
        svr.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
            // A status other than the usual 200 shows that the client passes on what the server
            // sent.
            res.status = 201;
            res.set_header("X-Echo-Header", req.get_header_value("X-Test"));
            // Joining body, content type and target lets one string comparison check three parts
            // of the request.
            res.set_content(req.body + "|" + req.get_header_value("Content-Type") + "|" + req.target,
                            "text/plain");
        });
        svr.Post("/slow", [this](const httplib::Request&, httplib::Response& res) {
            std::unique_lock lock(mutex);
            // Counted and announced before the wait, so WaitEntered can tell that a request is
            // being held. The wait gives up the mutex, which lets Release and WaitEntered take it
            // meanwhile.
            ++entered;
            changed.notify_all();
            changed.wait_for(lock, 10s, [&] { return released; });
            res.set_content("late", "text/plain");
        });
        // Binding happens here rather than on the thread, so the port is known before Url can be
        // called.
        port = svr.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { svr.listen_after_bind(); });
        while (!svr.is_running()) std::this_thread::sleep_for(1ms);
    }
    ~TestServer() {
        // Must come before the stop: a held "/slow" handler would otherwise keep the listener
        // thread, and so the join, waiting for the rest of its 10 s.
        Release();
        svr.stop();
        thread.join();
    }
    void Release() {
        std::lock_guard lock(mutex);
        // Never set back to false, so a "/slow" request that arrives later is answered at once.
        released = true;
        changed.notify_all();
    }
    // Counts requests that have ever entered "/slow", not those held now. Returns false if the
    // count is not reached within 5 s, so a test fails instead of hanging.
    bool WaitEntered(int count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 5s, [&] { return entered >= count; });
    }
    std::string Url(const std::string& path, const std::string& scheme = "http") const {
        return scheme + "://127.0.0.1:" + std::to_string(port) + path;
    }

private:
    // Declared before svr because svr may bind to the object this pointer holds, and members are
    // initialised in declaration order.
    std::unique_ptr<httplib::Server> owned;
    httplib::Server& svr;
    int port = 0;
    // The mutex and condition variable below are destroyed before this member, so the join in the
    // destructor body is what keeps handlers from using them after their end.
    std::thread thread;
    std::mutex mutex;
    std::condition_variable changed;
    int entered = 0;
    bool released = false;
};

// What a callback saw. There is no lock, because the tests read it on the same thread that pumps
// the queue and expect the callback there. While calls is 0, response is empty and must not be
// dereferenced.
struct Outcome {
    std::optional<engine::HttpResponse> response;
    std::thread::id thread;
    int calls = 0;
};

// The callback holds a reference, so the Outcome must live for as long as the callback can still
// run. Counting calls, rather than setting a flag, lets a test notice a second delivery.
engine::HttpClient::Callback Record(Outcome& out) {
    return [&out](const engine::HttpResponse& r) {
        out.response = r;
        out.thread = std::this_thread::get_id();
        ++out.calls;
    };
}

TEST(HttpClient, DeliversTheReplyOnTheMainThread) {
    TestServer server;
    engine::MainThreadQueue queue;
    engine::HttpClient client(queue);
    Outcome out;
    client.Post(server.Url("/echo?sdk=1"), {{"X-Test", "hello"}}, "{\"a\":1}", "application/json", Record(out));
    // An ASSERT, since the lines below dereference the optional response.
    ASSERT_TRUE(PumpUntil(queue, [&] { return out.calls > 0; }));
    ASSERT_TRUE(out.response->HasReply()) << out.response->TransportError;
    EXPECT_EQ(out.thread, std::this_thread::get_id());
    EXPECT_EQ(out.response->Status, 201);
    EXPECT_EQ(out.response->Body, "{\"a\":1}|application/json|/echo?sdk=1");
    bool sawHeader = false;
    // The name is compared with its exact case, and sawHeader becomes true only if the value came
    // back unchanged too.
    for (const auto& [name, value] : out.response->Headers)
        if (name == "X-Echo-Header") sawHeader = value == "hello";
    EXPECT_TRUE(sawHeader);
    // Pumps on after the first delivery so that a duplicate callback would have time to show up in
    // the count.
    PumpFor(queue, 50ms);
    EXPECT_EQ(out.calls, 1);
}

TEST(HttpClient, ReportsUnusableUrlsAndRefusedConnections) {
    engine::MainThreadQueue queue;
    engine::HttpClient client(queue);
    const std::string refused = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/x";
    // The first three rows fail on the text of the URL itself; the last is well formed and fails
    // only when connecting. The second string must appear somewhere in the transport error.
    const struct {
        std::string url;
        std::string mentions;
    } cases[] = {
        {"ftp://127.0.0.1/x", "scheme"},
        {"127.0.0.1/x", "no scheme"},
        {"http:///x", "no host"},
        {refused, "could not connect"},
    };
    // One client serves the four cases in turn, so a failed request must leave it able to take the
    // next. Even a URL that can't be used is reported through the queue, on this thread.
    for (const auto& c : cases) {
        Outcome out;
        client.Post(c.url, {}, "{}", "application/json", Record(out));
        ASSERT_TRUE(PumpUntil(queue, [&] { return out.calls > 0; })) << c.url;
        EXPECT_FALSE(out.response->HasReply()) << c.url;
        EXPECT_EQ(out.response->Status, 0) << c.url;
        EXPECT_NE(out.response->TransportError.find(c.mentions), std::string::npos)
            << c.url << ": " << out.response->TransportError;
        EXPECT_EQ(out.thread, std::this_thread::get_id());
    }
}

TEST(HttpClient, ASlowServerTimesOutAtTheRequestDeadline) {
    TestServer server;
    engine::MainThreadQueue queue;
    // The limits are staggered: 300 ms for the client, 4 s for the pump and 10 s for the server. A
    // callback within the pump's limit therefore can't come from the server's late reply.
    engine::HttpClient client(queue, {.RequestTimeout = 300ms});
    Outcome out;
    client.Post(server.Url("/slow"), {}, "{}", "application/json", Record(out));
    // The server holds the reply for up to 10 s; the client must give up long before.
    ASSERT_TRUE(PumpUntil(queue, [&] { return out.calls > 0; }, 4000ms));
    EXPECT_TRUE(out.response->TimedOut);
    EXPECT_NE(out.response->TransportError.find("timed out"), std::string::npos) << out.response->TransportError;
}

TEST(HttpClient, DestroyingTheClientCancelsRequestsAndDropsTheirCallbacks) {
    TestServer server;
    engine::MainThreadQueue queue;
    // One Outcome for each stage a request can be in: running, waiting for a worker, and finished
    // but not delivered. They are declared outside the blocks so that a callback after the
    // client's end would still be counted.
    Outcome slow, queued, posted;
    {
        // The 20 s timeout is longer than the server's 10 s hold, so a timeout can't be what ends
        // the slow request.
        auto client = std::make_unique<engine::HttpClient>(
            queue, engine::HttpClientDef{.WorkerCount = 1, .RequestTimeout = 20000ms});
        client->Post(server.Url("/slow"), {}, "{}", "application/json", Record(slow));
        // Waits behind the slow one on the only worker, so it has not started.
        client->Post(server.Url("/echo"), {}, "{}", "application/json", Record(queued));
        // Makes sure the request has reached the server; otherwise the client could be destroyed
        // before there was an open exchange to cancel.
        ASSERT_TRUE(server.WaitEntered(1));
        const auto start = std::chrono::steady_clock::now();
        client.reset();
        // The server would hold the reply for 10 s; destruction closes the socket instead.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    }
    {
        // A reply already posted to the queue but not yet drained is dropped too.
        engine::HttpClient client(queue);
        client.Post(server.Url("/echo"), {}, "{}", "application/json", Record(posted));
        // Sleeps instead of pumping, because pumping would deliver the reply that has to stay in
        // the queue.
        const auto end = std::chrono::steady_clock::now() + 5s;
        while (queue.Pending() == 0 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
        // Without a pending entry, the zero count for this request at the end would prove nothing.
        ASSERT_GT(queue.Pending(), 0u);
    }
    // The queue outlives both clients, so draining it now would run a leftover callback if one had
    // not been dropped.
    PumpFor(queue, 100ms);
    EXPECT_EQ(slow.calls, 0);
    EXPECT_EQ(queued.calls, 0);
    EXPECT_EQ(posted.calls, 0);
}

TEST(HttpClient, HttpsVerifiesTheServerCertificate) {
    slingcell::test::TempDir dir;
    const auto cert = slingcell::test::MakeSelfSignedCertificate(dir.Path());
    httplib::SSLServer tls(cert.CertFile.c_str(), cert.KeyFile.c_str());
    // Checked before the server is wrapped, because TestServer's constructor waits for it to run
    // with no time limit.
    ASSERT_TRUE(tls.is_valid());
    // Declared after tls and so destroyed first, which stops the listener while the borrowed
    // server still exists.
    TestServer server(&tls);
    engine::MainThreadQueue queue;

    Outcome untrusted;
    // Both clients talk to the same server and differ only in the CA file, so the certificate
    // check alone explains the different results.
    engine::HttpClient systemStore(queue);
    systemStore.Post(server.Url("/echo", "https"), {}, "x", "text/plain", Record(untrusted));
    ASSERT_TRUE(PumpUntil(queue, [&] { return untrusted.calls > 0; }));
    EXPECT_FALSE(untrusted.response->HasReply());
    EXPECT_NE(untrusted.response->TransportError.find("could not be verified"), std::string::npos)
        << untrusted.response->TransportError;

    Outcome trusted;
    // A self-signed certificate is its own issuer, so naming it as the CA file is enough to
    // complete the chain.
    engine::HttpClient withCa(queue, {.CaCertFile = cert.CertFile.string()});
    withCa.Post(server.Url("/echo", "https"), {}, "x", "text/plain", Record(trusted));
    ASSERT_TRUE(PumpUntil(queue, [&] { return trusted.calls > 0; }));
    ASSERT_TRUE(trusted.response->HasReply()) << trusted.response->TransportError;
    EXPECT_EQ(trusted.response->Status, 201);
}

}  // namespace
