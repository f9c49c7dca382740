// The deployment recipe as docs/deploy.md gives it: Debian's nginx with
// deploy/nginx-slingcell.conf terminates TLS on loopback in front of two
// slingcell-server replicas sharing one PostgreSQL database.

#include "tests/server/ServerHarness.h"
#include "tests/support/TestCertificate.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <thread>

namespace {

using namespace std::chrono_literals;
using slingcell::test::ChildProcess;
using slingcell::test::ReadFile;
using slingcell::test::json;
using slingcell::test::TempDir;

constexpr const char* NGINX = "/usr/sbin/nginx";

// Binding to port 0 lets the kernel choose a free port, and getsockname reads the number back. The
// socket is closed again so that nginx can bind the port itself; its configuration needs the
// number before it starts.
int FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t size = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size);
    ::close(fd);
    return ntohs(addr.sin_port);
}

// A completed connect proves that something accepts on the port. The probe connection is closed at
// once without sending anything.
bool Listening(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

// Changes the first occurrence only. Text that is not found records a test failure and leaves the
// input as it was, so an edited recipe shows up by the name of the missing piece instead of as an
// nginx error.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << "the recipe no longer has: " << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

struct Replica {
    std::unique_ptr<ChildProcess> process;
    int port = 0;
};

Replica StartReplica(const std::string& url) {
    Replica r;
    r.process = std::make_unique<ChildProcess>(std::vector<std::string>{
        SLINGCELL_SERVER_BINARY, "--listen", "127.0.0.1:0", "--db", url, "--max-connections-per-address", "4096"});
    const std::string line = r.process->ReadLine();
    const std::string prefix = "listening on http://127.0.0.1:";
    if (line.rfind(prefix, 0) == 0) r.port = std::stoi(line.substr(prefix.size()));
    return r;
}

// Returns -1 when the replica does not answer and 0 when it has no line for the operation, so a
// check for more than 0 fails in both cases.
int MetricsCount(int port, const std::string& operation) {
    httplib::Client client("127.0.0.1", port);
    auto r = client.Get("/metrics");
    if (!r) return -1;
    std::smatch m;
    const std::regex line("slingcell_request_duration_seconds_count\\{operation=\"" + operation + "\"\\} ([0-9]+)");
    return std::regex_search(r->body, m, line) ? std::stoi(m[1]) : 0;
}

TEST(ReverseProxy, NginxServesTwoReplicasOverTlsAndSkipsOneThatIsDown) {
    if (::access(NGINX, X_OK) != 0) GTEST_SKIP() << "nginx is not installed (scripts/setup installs it)";
    std::string database;
    const std::string url = slingcell::test::CreatePostgresDatabase(database);
    TempDir dir;
    Replica a = StartReplica(url), b = StartReplica(url);
    ASSERT_NE(a.port, 0);
    ASSERT_NE(b.port, 0);

    // The self-signed certificate serves two roles: nginx presents it, and the client below loads
    // it as its trusted root, so verification can stay on.
    const auto cert = slingcell::test::MakeSelfSignedCertificate(dir.Path());
    const int port = FreePort();
    std::string site = ReadFile(SLINGCELL_SOURCE_DIR "/deploy/nginx-slingcell.conf");
    // The recipe's public listeners become one loopback port, and the IPv6 listener is removed.
    // The upstream addresses then point at the ports the two replicas reported.
    site = Replace(site, "listen 443 ssl;", "listen 127.0.0.1:" + std::to_string(port) + " ssl;");
    site = Replace(site, "listen [::]:443 ssl;", "");
    site = Replace(site, "server 127.0.0.1:7351", "server 127.0.0.1:" + std::to_string(a.port));
    site = Replace(site, "server 127.0.0.1:7352", "server 127.0.0.1:" + std::to_string(b.port));
    site = Replace(site, "/etc/letsencrypt/live/play.example.org/fullchain.pem", cert.CertFile.string());
    site = Replace(site, "/etc/letsencrypt/live/play.example.org/privkey.pem", cert.KeyFile.string());
    std::ofstream(dir / "site.conf") << site;
    const std::string d = dir.Path().string();
    // Started as root, nginx would switch its workers to an unprivileged account, which may have
    // no access to this temporary directory; "user root" prevents that. All logs, temporary paths
    // and the pid file go into the same directory, so the run needs no system directories.
    std::ofstream(dir / "nginx.conf") << (::geteuid() == 0 ? "user root;\n" : "") << "worker_processes 1;\n"
                                      << "pid " << d << "/nginx.pid;\nerror_log " << d << "/error.log;\n"
                                      << "events { worker_connections 256; }\n"
                                      << "http {\n  access_log off;\n"
                                      << "  client_body_temp_path " << d << "/body;\n  proxy_temp_path " << d
                                      << "/proxy;\n  fastcgi_temp_path " << d << "/fcgi;\n  uwsgi_temp_path " << d
                                      << "/uwsgi;\n  scgi_temp_path " << d << "/scgi;\n"
                                      << "  include " << d << "/site.conf;\n}\n";
    // With "daemon off" nginx stays in the foreground, so the process held here is the nginx
    // master and not a launcher that exits. The -e option sets the error log before the
    // configuration is read.
    ChildProcess nginx({NGINX, "-p", d, "-e", d + "/error.log", "-c", d + "/nginx.conf", "-g", "daemon off;"});
    ASSERT_TRUE(nginx.Started());
    // Polls up to 100 times with 50 ms pauses, about 5 seconds of waiting, and stops at the first
    // successful connect.
    for (int i = 0; i < 100 && !Listening(port); ++i) std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(Listening(port)) << "nginx did not start:\n" << ReadFile(d + "/error.log");

    httplib::SSLClient client("127.0.0.1", port);
    client.set_ca_cert_path(cert.CertFile.string());
    client.enable_server_certificate_verification(true);
    client.set_read_timeout(10s);
    auto login = client.Post("/Client/LoginWithCustomID",
                             json{{"TitleId", "SLINGCELL"}, {"CustomId", "proxied"}, {"CreateAccount", true}}.dump(),
                             "application/json");
    ASSERT_TRUE(login) << httplib::to_string(login.error());
    ASSERT_EQ(login->status, 200) << login->body;
    const httplib::Headers auth = {{"X-Authorization", json::parse(login->body)["data"]["SessionTicket"]}};
    // Six writes give both replicas a chance to be chosen. The last one leaves level at "5", the
    // value the reads at the end expect.
    for (int i = 0; i < 6; ++i) {
        auto save = client.Post("/Client/UpdateUserData", auth, json{{"Data", {{"level", std::to_string(i)}}}}.dump(),
                                "application/json");
        ASSERT_TRUE(save && save->status == 200) << (save ? save->body : httplib::to_string(save.error()));
    }
    // The counters are fetched from each replica's own port, past nginx, because they have to show
    // which replica handled the requests.
    EXPECT_GT(MetricsCount(a.port, "UpdateUserData"), 0) << "the first replica got no request";
    EXPECT_GT(MetricsCount(b.port, "UpdateUserData"), 0) << "the second replica got no request";

    auto health = client.Get("/health");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200);
    auto metrics = client.Get("/metrics");
    ASSERT_TRUE(metrics);
    // The same path answers on a replica's own port, as used above, but must be hidden through the
    // proxy.
    EXPECT_EQ(metrics->status, 404) << "the metrics must not be public";
    // A body of 102400 bytes must be turned down with 413, and the reply must still be JSON
    // carrying error code 1068, not only a bare status.
    auto large = client.Post("/Client/UpdateUserData", auth, std::string(100 * 1024, ' '), "application/json");
    ASSERT_TRUE(large);
    EXPECT_EQ(large->status, 413);
    EXPECT_EQ(json::parse(large->body, nullptr, false).value("errorCode", 0), 1068) << large->body;

    // One replica down: every request still gets an answer from the other.
    a.process->Kill();
    // Waiting for the exit makes sure the replica is gone before the next request is sent.
    a.process->Wait();
    for (int i = 0; i < 6; ++i) {
        auto read = client.Post("/Client/GetUserData", auth, "{}", "application/json");
        ASSERT_TRUE(read) << httplib::to_string(read.error());
        EXPECT_EQ(read->status, 200) << read->body;
        // The body is parsed only after a 200, so another status is reported by the check above
        // without a JSON exception on top.
        if (read->status == 200) {
            EXPECT_EQ(json::parse(read->body)["data"]["Data"]["level"]["Value"], "5");
        }
    }
    // The remaining replica is ended before its database is dropped.
    b.process.reset();
    slingcell::test::DropPostgresDatabase(database);
}

}  // namespace
