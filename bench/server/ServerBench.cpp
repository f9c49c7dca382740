// Load on slingcell-server processes over loopback, as players and attackers send
// it. Not a test: it prints figures. Every run is bounded in time and count, and
// every connection goes to 127.0.0.0/8.
//
//   server_bench mix      [--clients 100] [--seconds 60] [--think-ms 100] [--slow 0] [--server-threads N]
//                         [--generator-threads N] [--connection-per-call 1] [--port PORT]
//   server_bench upload   [--mib 100]
//   server_bench figures  [--seconds 60] [--big-seconds 30]
//   server_bench board    [--players 10000] [--replicas 1,2,4] [--store sqlite|postgres] [--seconds 5] [--clients 32]
//                         [--think-ms 0] [--ops GetLeaderboard,GetLeaderboardAroundPlayer,UpdateUserData,...]
//                         [--pg-cpus 0-3] [--db-connections N] [--server-threads N] [--pg-statements 1]
//
// mix: the game's calls (a login, then saves, reads, boards, reports; see MIX) from
// --clients players, each waiting --think-ms on average between calls, each from an
// address of its own (127.1.x.y, as players behind their own connections); with
// --slow N, N more connections from 127.0.0.2-3 send a header line every 2 s
// (reconnecting when cut off) the whole time. The simulated players are spread over
// load threads, each with its own epoll and timers (--generator-threads; by default
// one per 100 players, or per 4 without think time, up to 8), and the generator prints the CPU it used, so a
// figure never measures the generator itself. --server-threads is the server's
// --threads; --port drives a server already running on 127.0.0.1 (under a profiler,
// say) instead of starting one. --connection-per-call 1 opens a new connection for
// every call and closes it after the reply, as the game's HTTP client does.
// upload: one 100 MiB chunked body; when the refusal came and the server's peak
// resident memory.
// figures: one run of what the server is judged by, each on a fresh server: the mix
// at 100 players for --seconds, the same beside 200 slow connections (p99 compared),
// the mix at 1,000 players for --big-seconds (kept-alive connections, then a
// connection per call), and the upload; with the load average
// of the machine before and after (on a busy machine, latency is its neighbours' too).
// board: GetLeaderboard (a random page), GetLeaderboardAroundPlayer (a ranked
// player's own place), UpdateUserData and UpdatePlayerStatistics (a ranked player
// reporting a new value) per second, closed loop,
// on a board of --players players, against --replicas servers on one PostgreSQL
// database (started in a temporary folder) or one server on SQLite. With --think-ms
// each client waits that long on average between calls (100 clients at 50 ms offer
// about 2,000 calls per second) instead of calling again at once. Each figure comes
// with the CPU time per call of the replicas, of PostgreSQL (every process of its
// cluster) and of the load generator, so the part that runs out first shows; with
// --pg-cpus PostgreSQL is kept to those cores (sched_setaffinity), to see how the
// figures follow the cores it has. With --pg-statements 1 PostgreSQL runs with
// pg_stat_statements, and each figure is followed by what PostgreSQL did per call:
// for each statement the replicas sent, its executions and planning per call, its
// mean planning and execution time, rows and shared blocks read per execution.

#include "server/RankBuckets.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <sys/resource.h>
#include <signal.h>
#include <spawn.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <map>
#include <queue>
#include <random>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

std::map<std::string, std::string> Args(int argc, char** argv, int from) {
    std::map<std::string, std::string> out;
    for (int i = from; i + 1 < argc; i += 2) out[argv[i]] = argv[i + 1];
    return out;
}

double Num(const std::map<std::string, std::string>& a, const char* key, double fallback) {
    auto it = a.find(key);
    return it == a.end() ? fallback : std::atof(it->second.c_str());
}

// ---- server processes ----

struct Server {
    pid_t pid = -1;
    int port = 0;
};

Server Spawn(const std::vector<std::string>& args) {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    Server s;
    if (posix_spawn(&s.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) s.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    std::string line;
    char c;
    pollfd p{fds[0], POLLIN, 0};
    while (::poll(&p, 1, 30000) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(fds[0]);
    const auto colon = line.rfind(':');
    if (line.rfind("listening on", 0) == 0 && colon != std::string::npos) s.port = std::atoi(line.c_str() + colon + 1);
    return s;
}

void Stop(Server& s) {
    if (s.pid <= 0) return;
    ::kill(s.pid, SIGTERM);
    int status = 0;
    ::waitpid(s.pid, &status, 0);
    s.pid = -1;
}

// User and system CPU time the process has used, in seconds.
double CpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');  // the command name may hold spaces
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i == 14 || i == 15) ticks += std::atof(field.c_str());
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

long PeakRssKiB(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

// The processes whose parent is pid (a PostgreSQL cluster's backends and workers).
std::vector<pid_t> ChildrenOf(pid_t pid) {
    std::vector<pid_t> out;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
        std::ifstream in(entry.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto close = text.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(text.substr(close + 2));
        std::string state;
        pid_t parent = 0;
        fields >> state >> parent;
        if (parent == pid) out.push_back(static_cast<pid_t>(std::atoi(name.c_str())));
    }
    return out;
}

// A PostgreSQL cluster's CPU: the postmaster and every process it started. Backends
// live as long as a replica's pooled connection, so a run's difference is the
// cluster's work for that run.
struct Cluster {
    pid_t postmaster = -1;
    [[nodiscard]] double UsedSeconds() const {
        if (postmaster <= 0) return 0;
        double total = CpuSeconds(postmaster);
        for (const pid_t child : ChildrenOf(postmaster)) total += CpuSeconds(child);
        return total;
    }
};

// "0-3,8": the cores listed.
bool ParseCpus(const std::string& list, cpu_set_t& set) {
    CPU_ZERO(&set);
    for (size_t at = 0; at < list.size();) {
        const size_t comma = std::min(list.find(',', at), list.size());
        const std::string part = list.substr(at, comma - at);
        const size_t dash = part.find('-');
        const int from = std::atoi(part.c_str());
        const int to = dash == std::string::npos ? from : std::atoi(part.c_str() + dash + 1);
        if (from < 0 || to < from || to >= CPU_SETSIZE) return false;
        for (int c = from; c <= to; ++c) CPU_SET(c, &set);
        at = comma + 1;
    }
    return CPU_COUNT(&set) > 0;
}

// ---- raw HTTP over non-blocking sockets ----

int Connect(int port, uint32_t sourceAddress) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (sourceAddress) {
        sockaddr_in src{};
        src.sin_family = AF_INET;
        src.sin_addr.s_addr = htonl(sourceAddress);
        ::bind(fd, reinterpret_cast<sockaddr*>(&src), sizeof src);
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 && errno != EINPROGRESS) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::string Post(const std::string& op, const std::string& body, const std::string& ticket, bool close = false) {
    return "POST /Client/" + op + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" +
           (ticket.empty() ? "" : "X-Authorization: " + ticket + "\r\n") + (close ? "Connection: close\r\n" : "") +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// A whole reply at the front of buffer: its length (0 = not yet), status and body.
size_t ParseReply(const std::string& buffer, int& status, std::string& body) {
    const auto end = buffer.find("\r\n\r\n");
    if (end == std::string::npos) return 0;
    status = std::atoi(buffer.c_str() + 9);
    size_t length = 0;
    const auto at = buffer.find("ontent-Length:");
    if (at != std::string::npos && at < end) length = std::strtoul(buffer.c_str() + at + 14, nullptr, 10);
    if (buffer.size() < end + 4 + length) return 0;
    body = buffer.substr(end + 4, length);
    return end + 4 + length;
}

struct OpStats {
    std::vector<double> latencyMs;
    long errors = 0;
};

double Pct(std::vector<double>& v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

// The game's calls in proportion: it saves at every map, reads its data and its best
// at sign-in, pages the board when the window opens, reports a time at the end.
const std::vector<std::pair<std::string, int>> MIX = {
    {"UpdateUserData", 40}, {"GetUserData", 10}, {"GetLeaderboard", 15}, {"GetLeaderboardAroundPlayer", 20},
    {"GetPlayerProfile", 10}, {"UpdatePlayerStatistics", 5},
};

std::string BodyFor(const std::string& op, std::mt19937& random, int players) {
    if (op == "UpdateUserData")
        return R"({"Data":{"level":")" + std::to_string(random() % 51 + 1) +
               R"(","chest":"False, True, False, False, False, False, False, False, False, False, False"}})";
    if (op == "GetLeaderboard")
        return R"({"StatisticName":"record","StartPosition":)" + std::to_string(random() % std::max(1, players)) +
               R"(,"MaxResultsCount":10})";
    if (op == "GetLeaderboardAroundPlayer") return R"({"StatisticName":"record","MaxResultsCount":1})";
    if (op == "UpdatePlayerStatistics")
        return R"({"Statistics":[{"StatisticName":"record","Value":-)" + std::to_string(random() % 600000 + 3000) + "}]}";
    if (op == "GetPlayerProfile") return R"({"ProfileConstraints":{"ShowDisplayName":true}})";
    return "{}";
}

struct LoadResult {
    std::map<std::string, OpStats> ops;
    double seconds = 0;
    long replies = 0, errors = 0;
    long timedOut = 0;               // calls that had no reply within REPLY_TIMEOUT (among errors)
    double generatorCpuSeconds = 0;  // what the load threads themselves used

    void Merge(LoadResult&& other) {
        for (auto& [op, s] : other.ops) {
            OpStats& mine = ops[op];
            mine.latencyMs.insert(mine.latencyMs.end(), s.latencyMs.begin(), s.latencyMs.end());
            mine.errors += s.errors;
        }
        replies += other.replies;
        errors += other.errors;
        timedOut += other.timedOut;
        generatorCpuSeconds += other.generatorCpuSeconds;
    }
};

// The game gives up on a call after 15 s; so does a simulated player.
constexpr auto REPLY_TIMEOUT = std::chrono::seconds(15);

// Threads the load is spread over: enough that the generator is never the limit
// (each thread keeps its clients on one epoll and needs a fraction of a core). With
// no think time every client calls again at once, so they get more threads.
int GeneratorThreads(int clients, double thinkMs) {
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const int most = std::max(1, std::min(8, cores / 2));
    return std::clamp(thinkMs > 0 ? clients / 100 : clients / 4, 1, most);
}

struct LoadPlan {
    std::vector<int> ports;
    int clients = 0;
    double thinkMs = 0;
    std::string only, idPrefix;
    int boardSize = 0;
    bool connectionPerCall = false;  // as the game calls: a new connection each time, closed after the reply
    Clock::time_point begin, end;
};

// One load thread: clients first, first + step, ... on one epoll, each with a timer
// for its next call.
void RunShard(const LoadPlan& plan, int first, int step, uint32_t seed, LoadResult& result) {
    struct Client {
        int fd = -1;
        int port = 0;
        uint32_t source = 0;
        std::string ticket, out, in, op;
        size_t sent = 0;
        Clock::time_point started;
        bool busy = false;
        int index = 0;  // among all clients: its custom ID and source address
    };
    const int ep = ::epoll_create1(EPOLL_CLOEXEC);
    std::vector<Client> all;
    std::mt19937 random(seed);
    std::vector<int> weights;
    for (auto& [op, w] : MIX) weights.push_back(w);
    std::discrete_distribution<int> pick(weights.begin(), weights.end());
    std::exponential_distribution<double> think(plan.thinkMs > 0 ? 1.0 / plan.thinkMs : 1.0);
    using Timer = std::pair<Clock::time_point, size_t>;
    std::priority_queue<Timer, std::vector<Timer>, std::greater<>> timers;

    auto watch = [&](Client& c, uint32_t events, int how) {
        epoll_event ev{};
        ev.events = events;
        ev.data.u32 = static_cast<uint32_t>(&c - all.data());
        ::epoll_ctl(ep, how, c.fd, &ev);
    };
    auto closeConnection = [&](Client& c) {
        if (c.fd >= 0) ::close(c.fd);
        c.fd = -1;
        c.in.clear();
    };
    auto fail = [&](Client& c, bool timedOut) {
        ++result.ops[c.op].errors;
        ++result.errors;
        if (timedOut) ++result.timedOut;
        closeConnection(c);
        c.busy = false;
        timers.emplace(Clock::now() + std::chrono::milliseconds(50), static_cast<size_t>(&c - all.data()));
    };
    auto issue = [&](Client& c) {
        if (c.ticket.empty()) {
            c.op = "LoginWithCustomID";
            c.out = Post(c.op, R"({"TitleId":"SLINGCELL","CreateAccount":true,"CustomId":")" + plan.idPrefix +
                                   std::to_string(c.index) + "\"}",
                         "", plan.connectionPerCall);
        } else {
            c.op = plan.only.empty() ? MIX[static_cast<size_t>(pick(random))].first : plan.only;
            c.out = Post(c.op, BodyFor(c.op, random, plan.boardSize), c.ticket, plan.connectionPerCall);
        }
        c.sent = 0;
        c.busy = true;
        c.started = Clock::now();
        if (c.fd < 0) {
            c.fd = Connect(c.port, c.source);
            if (c.fd < 0) {
                fail(c, false);
                return;
            }
            watch(c, EPOLLIN | EPOLLOUT, EPOLL_CTL_ADD);
        } else {
            watch(c, EPOLLIN | EPOLLOUT, EPOLL_CTL_MOD);
        }
    };
    for (int i = first; i < plan.clients; i += step) {
        Client& c = all.emplace_back();
        c.index = i;
        c.port = plan.ports[static_cast<size_t>(i) % plan.ports.size()];
        c.source = (127u << 24) | (1u << 16) | (static_cast<uint32_t>(i / 250) << 8) | static_cast<uint32_t>(i % 250 + 1);
    }
    for (size_t k = 0; k < all.size(); ++k) {
        // Logins spread over the first second, as players arrive.
        timers.emplace(plan.begin + std::chrono::microseconds(static_cast<long>(1e6 * all[k].index /
                                                                                 std::max(1, plan.clients))),
                       k);
    }
    std::vector<epoll_event> events(512);
    auto nextSweep = plan.begin;
    while (true) {
        auto now = Clock::now();
        if (now >= plan.end) break;
        while (!timers.empty() && timers.top().first <= now) {
            Client& c = all[timers.top().second];
            timers.pop();
            if (!c.busy) issue(c);
        }
        if (now >= nextSweep) {
            nextSweep = now + std::chrono::milliseconds(100);
            for (auto& c : all)
                if (c.busy && now - c.started > REPLY_TIMEOUT) fail(c, true);
        }
        int waitMs = 10;
        if (!timers.empty()) {
            const auto until = std::chrono::ceil<std::chrono::milliseconds>(timers.top().first - Clock::now()).count();
            waitMs = static_cast<int>(std::clamp<long long>(until, 0, 10));
        }
        const int n = ::epoll_wait(ep, events.data(), static_cast<int>(events.size()), waitMs);
        for (int e = 0; e < n; ++e) {
            const uint32_t flags = events[static_cast<size_t>(e)].events;
            Client& c = all[events[static_cast<size_t>(e)].data.u32];
            if (c.fd < 0) continue;
            if (!c.busy) {  // between calls: only the server closing the connection is news
                char b[256];
                if (::recv(c.fd, b, sizeof b, MSG_DONTWAIT) == 0 || (flags & (EPOLLERR | EPOLLHUP))) closeConnection(c);
                continue;
            }
            if (flags & (EPOLLERR | EPOLLHUP)) {
                fail(c, false);
                continue;
            }
            if (c.sent < c.out.size() && (flags & EPOLLOUT)) {
                const ssize_t w = ::send(c.fd, c.out.data() + c.sent, c.out.size() - c.sent, MSG_NOSIGNAL);
                if (w > 0) c.sent += static_cast<size_t>(w);
                else if (errno != EAGAIN) {
                    fail(c, false);
                    continue;
                }
                if (c.sent == c.out.size()) watch(c, EPOLLIN, EPOLL_CTL_MOD);
            }
            if (flags & EPOLLIN) {
                char buffer[16384];
                ssize_t r;
                while ((r = ::recv(c.fd, buffer, sizeof buffer, 0)) > 0) c.in.append(buffer, static_cast<size_t>(r));
                int status = 0;
                std::string body;
                const size_t used = ParseReply(c.in, status, body);
                if (used) {
                    c.in.erase(0, used);
                    now = Clock::now();
                    const double ms = std::chrono::duration<double, std::milli>(now - c.started).count();
                    OpStats& s = result.ops[c.op];
                    s.latencyMs.push_back(ms);
                    ++result.replies;
                    if (status != 200) {
                        ++s.errors;
                        ++result.errors;
                    } else if (c.op == "LoginWithCustomID") {
                        const auto at = body.find("\"SessionTicket\":\"");
                        if (at != std::string::npos)
                            c.ticket = body.substr(at + 17, body.find('"', at + 17) - at - 17);
                    }
                    c.busy = false;
                    if (plan.connectionPerCall) closeConnection(c);
                    const auto wait = std::chrono::microseconds(
                        static_cast<long>(plan.thinkMs > 0 ? think(random) * 1000 : 0));
                    timers.emplace(now + wait, static_cast<size_t>(&c - all.data()));
                } else if (r == 0) {
                    fail(c, false);
                }
            }
        }
    }
    for (auto& c : all)
        if (c.fd >= 0) ::close(c.fd);
    ::close(ep);
    rusage used{};
    ::getrusage(RUSAGE_THREAD, &used);
    result.generatorCpuSeconds = static_cast<double>(used.ru_utime.tv_sec + used.ru_stime.tv_sec) +
                                 static_cast<double>(used.ru_utime.tv_usec + used.ru_stime.tv_usec) / 1e6;
}

// Simulated players: each logs in, then calls the mix (or only the given operation)
// with think time between calls, spread over load threads.
LoadResult RunClients(const std::vector<int>& ports, int clients, double seconds, double thinkMs,
                      const std::string& only, const std::string& idPrefix, int boardSize, int threads = 0,
                      bool connectionPerCall = false) {
    if (threads <= 0) threads = GeneratorThreads(clients, thinkMs);
    threads = std::clamp(threads, 1, std::max(1, clients));
    LoadPlan plan;
    plan.ports = ports;
    plan.clients = clients;
    plan.thinkMs = thinkMs;
    plan.only = only;
    plan.idPrefix = idPrefix;
    plan.boardSize = boardSize;
    plan.connectionPerCall = connectionPerCall;
    plan.begin = Clock::now();
    plan.end = plan.begin + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    std::vector<LoadResult> parts(static_cast<size_t>(threads));
    std::vector<std::thread> running;
    for (int t = 0; t < threads; ++t)
        running.emplace_back([&, t] { RunShard(plan, t, threads, 12345u + static_cast<uint32_t>(t), parts[static_cast<size_t>(t)]); });
    for (auto& t : running) t.join();
    LoadResult result;
    for (auto& p : parts) result.Merge(std::move(p));
    result.seconds = std::chrono::duration<double>(Clock::now() - plan.begin).count();
    return result;
}

void PrintLoad(const char* title, LoadResult& r) {
    std::vector<double> all;
    for (auto& [op, s] : r.ops) all.insert(all.end(), s.latencyMs.begin(), s.latencyMs.end());
    std::printf("%s: %ld replies in %.1f s = %.0f replies/s, p50 %.2f ms, p99 %.2f ms, errors %ld (%ld unanswered "
                "after 15 s)\n",
                title, r.replies, r.seconds, static_cast<double>(r.replies) / r.seconds, Pct(all, 0.5), Pct(all, 0.99),
                r.errors, r.timedOut);
    std::printf("    load generator: %.1f CPU-seconds (%.0f%% of one core)\n", r.generatorCpuSeconds,
                100 * r.generatorCpuSeconds / r.seconds);
    for (auto& [op, s] : r.ops)
        std::printf("    %-28s %8zu  p50 %7.2f ms  p99 %7.2f ms  errors %ld\n", op.c_str(), s.latencyMs.size(),
                    Pct(s.latencyMs, 0.5), Pct(s.latencyMs, 0.99), s.errors);
}

// Connections that send a header line every 2 s, reconnecting when cut off.
void SlowConnections(int port, int count, std::atomic<bool>& stop, std::atomic<long>& cutOff) {
    std::vector<int> fds(static_cast<size_t>(count), -1);
    auto source = [](int i) { return (127u << 24) | static_cast<uint32_t>(2 + i % 2); };
    while (!stop) {
        for (int i = 0; i < count && !stop; ++i) {
            int& fd = fds[static_cast<size_t>(i)];
            if (fd >= 0) {
                char b[256];
                const ssize_t r = ::recv(fd, b, sizeof b, MSG_DONTWAIT);
                const std::string line = "X-Slow: y\r\n";
                if (r == 0 || (r < 0 && errno != EAGAIN) || ::send(fd, line.data(), line.size(), MSG_NOSIGNAL) < 0) {
                    ::close(fd);
                    fd = -1;
                    ++cutOff;
                }
            }
            if (fd < 0) {
                fd = Connect(port, source(i));
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                const std::string head = "POST /Client/LoginWithCustomID HTTP/1.1\r\nHost: x\r\n";
                if (fd >= 0) ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
            }
        }
        for (int t = 0; t < 20 && !stop; ++t) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    for (int fd : fds)
        if (fd >= 0) ::close(fd);
}

// SLINGCELL_BENCH_SERVER names another slingcell-server build to measure (for
// comparing two versions on the same machine at the same time).
std::string Binary() {
    const char* other = std::getenv("SLINGCELL_BENCH_SERVER");
    return other && *other ? other : SLINGCELL_SERVER_BINARY;
}

struct MixOutcome {
    int status = 1;  // 0 when the run took place
    double p99Ms = 0;
    long errors = 0;
};

MixOutcome RunMix(const std::map<std::string, std::string>& a) {
    const int clients = static_cast<int>(Num(a, "--clients", 100));
    const double seconds = std::min(600.0, Num(a, "--seconds", 60));
    const double thinkMs = Num(a, "--think-ms", 100);
    const int slow = static_cast<int>(Num(a, "--slow", 0));
    const int generatorThreads = static_cast<int>(Num(a, "--generator-threads", 0));
    const bool connectionPerCall = Num(a, "--connection-per-call", 0) != 0;
    const fs::path dir = fs::temp_directory_path() / ("slingcell-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::vector<std::string> command = {Binary(), "--listen", "127.0.0.1:0", "--db", (dir / "mix.db").string()};
    if (a.count("--server-threads")) command.insert(command.end(), {"--threads", a.at("--server-threads")});
    // --port: a server already running on this machine (its own figures are then
    // not read), for example under a profiler.
    Server s;
    if (a.count("--port")) s.port = std::atoi(a.at("--port").c_str());
    else s = Spawn(command);
    if (!s.port) return {};
    const double cpuBefore = s.pid > 0 ? CpuSeconds(s.pid) : 0;
    std::atomic<bool> stop{false};
    std::atomic<long> cutOff{0};
    std::thread attacker;
    if (slow > 0) attacker = std::thread([&] { SlowConnections(s.port, slow, stop, cutOff); });
    if (slow > 0) std::this_thread::sleep_for(std::chrono::seconds(1));
    LoadResult r = RunClients({s.port}, clients, seconds, thinkMs, "", "mix-", 1000, generatorThreads, connectionPerCall);
    const double serverCpu = s.pid > 0 ? CpuSeconds(s.pid) - cpuBefore : 0;
    stop = true;
    if (attacker.joinable()) attacker.join();
    char title[200];
    std::snprintf(title, sizeof title, "mix, %d clients, think %.0f ms, %s, %d slow connections (%ld cut off and reopened)",
                  clients, thinkMs, connectionPerCall ? "a connection per call" : "kept-alive connections", slow,
                  cutOff.load());
    PrintLoad(title, r);
    std::printf("    server: %.1f CPU-seconds (%.0f%% of one core), peak resident memory %ld KiB\n", serverCpu,
                100 * serverCpu / r.seconds, PeakRssKiB(s.pid));
    std::fflush(stdout);
    Stop(s);
    fs::remove_all(dir);
    std::vector<double> all;
    for (auto& [op, st] : r.ops) all.insert(all.end(), st.latencyMs.begin(), st.latencyMs.end());
    return {0, Pct(all, 0.99), r.errors};
}

int Mix(const std::map<std::string, std::string>& a) { return RunMix(a).status; }

std::string LoadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

int Upload(const std::map<std::string, std::string>& a);

// The figures the server is judged by, from one run: the call mix at 100 players,
// the same beside 200 slow connections, the mix at 1,000 players, a 100 MiB upload.
int Figures(const std::map<std::string, std::string>& a) {
    const std::string seconds = a.count("--seconds") ? a.at("--seconds") : "60";
    const std::string bigSeconds = a.count("--big-seconds") ? a.at("--big-seconds") : "30";
    std::printf("machine: %u cores, load average %s\n", std::thread::hardware_concurrency(), LoadAverage().c_str());
    std::fflush(stdout);
    const MixOutcome base = RunMix({{"--clients", "100"}, {"--seconds", seconds}});
    const MixOutcome slow = RunMix({{"--clients", "100"}, {"--seconds", seconds}, {"--slow", "200"}});
    if (base.status || slow.status) return 1;
    std::printf("=> 200 slow connections: p99 %.2f ms against %.2f ms without them (%.2fx; goal within 2x)\n",
                slow.p99Ms, base.p99Ms, base.p99Ms > 0 ? slow.p99Ms / base.p99Ms : 0.0);
    const MixOutcome big = RunMix({{"--clients", "1000"}, {"--seconds", bigSeconds}});
    if (big.status) return 1;
    std::printf("=> 1,000 players: p99 %.2f ms, %ld errors (goal: p99 under 50 ms, 0 errors)\n", big.p99Ms, big.errors);
    const MixOutcome fresh = RunMix({{"--clients", "1000"}, {"--seconds", bigSeconds}, {"--connection-per-call", "1"}});
    if (fresh.status) return 1;
    std::printf("=> 1,000 players opening a connection per call as the game does: p99 %.2f ms, %ld errors\n",
                fresh.p99Ms, fresh.errors);
    std::fflush(stdout);
    const int upload = Upload({});
    std::printf("machine: load average %s at the end\n", LoadAverage().c_str());
    return upload;
}

int Upload(const std::map<std::string, std::string>& a) {
    const long mib = static_cast<long>(Num(a, "--mib", 100));
    const fs::path dir = fs::temp_directory_path() / ("slingcell-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    Server s = Spawn({Binary(), "--listen", "127.0.0.1:0", "--db", (dir / "upload.db").string()});
    if (!s.port) return 1;
    const long before = PeakRssKiB(s.pid);
    const int fd = Connect(s.port, 0);
    pollfd p{fd, POLLOUT, 0};
    ::poll(&p, 1, 2000);
    const std::string head = "POST /Client/UpdateUserData HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                             "Transfer-Encoding: chunked\r\n\r\n";
    ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
    std::string chunk = "10000\r\n" + std::string(65536, 'x') + "\r\n";
    long sent = 0;
    std::string reply;
    const auto start = Clock::now();
    for (long i = 0; i < mib * 16 && reply.find("\r\n\r\n") == std::string::npos; ++i) {
        size_t off = 0;
        while (off < chunk.size()) {
            pollfd q{fd, POLLOUT | POLLIN, 0};
            if (::poll(&q, 1, 5000) <= 0) break;
            if (q.revents & POLLIN) {
                char b[4096];
                const ssize_t r = ::recv(fd, b, sizeof b, 0);
                if (r > 0) reply.append(b, static_cast<size_t>(r));
                if (r <= 0 || reply.find("\r\n\r\n") != std::string::npos) break;
            }
            if (q.revents & POLLOUT) {
                const ssize_t w = ::send(fd, chunk.data() + off, chunk.size() - off, MSG_NOSIGNAL | MSG_DONTWAIT);
                if (w < 0 && errno != EAGAIN) break;
                if (w > 0) {
                    off += static_cast<size_t>(w);
                    sent += w;
                }
            }
            if (q.revents & (POLLERR | POLLHUP)) break;
        }
        if (off < chunk.size()) break;
    }
    pollfd q{fd, POLLIN, 0};
    while (reply.find("\r\n\r\n") == std::string::npos && ::poll(&q, 1, 2000) > 0) {
        char b[4096];
        const ssize_t r = ::recv(fd, b, sizeof b, 0);
        if (r <= 0) break;
        reply.append(b, static_cast<size_t>(r));
    }
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    ::close(fd);
    std::printf("upload: %ld MiB chunked offered; %.2f MiB sent before the reply; reply: %s after %.0f ms\n", mib,
                static_cast<double>(sent) / (1 << 20),
                reply.empty() ? "(none: the connection was closed)" : reply.substr(0, reply.find("\r\n")).c_str(), ms);
    std::printf("    server peak resident memory %ld KiB (%ld KiB before)\n", PeakRssKiB(s.pid), before);
    Stop(s);
    fs::remove_all(dir);
    return 0;
}

// ---- board: bulk players, then closed-loop reads and writes ----

void ProvisionSqlite(const fs::path& file, int players) {
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_exec(db, "PRAGMA synchronous=OFF; BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* p = nullptr;
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO players(playfab_id, entity_id, custom_id, display_name, origination, created_ms) "
                       "VALUES (printf('%016X', ?1), printf('E%015X', ?1), 'board-' || ?1, 'p' || ?1, 'CustomId', 0)",
                       -1, &p, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO statistics(player_id, name, value, seq) VALUES (last_insert_rowid(), 'record', ?1, ?2)",
                       -1, &s, nullptr);
    std::mt19937 random(7);
    for (int i = 0; i < players; ++i) {
        sqlite3_bind_int64(p, 1, i + 1);
        sqlite3_step(p);
        sqlite3_reset(p);
        sqlite3_bind_int(s, 1, -static_cast<int>(random() % 600000) - 3000);
        sqlite3_bind_int(s, 2, i + 1);
        sqlite3_step(s);
        sqlite3_reset(s);
    }
    sqlite3_finalize(p);
    sqlite3_finalize(s);
    sqlite3_exec(db, "INSERT OR IGNORE INTO statistic_names VALUES ('record', 'record'); "
                     "UPDATE meta SET value = (SELECT MAX(seq) FROM statistics) WHERE key = 'statistic_seq'; "
                     "DELETE FROM statistic_counts;",
                 nullptr, nullptr, nullptr);
    // The leaderboard's counts, as the server makes them for a store that has none.
    sqlite3_exec(db, slingcell::server::rank::FILL_COUNTS_SQL, nullptr, nullptr, nullptr);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    // The bulk insert is all in the log: copied into the database file now, so the
    // run measures a server in its steady state, not one copying a whole board.
    // With synchronous=FULL the checkpoint also flushes the file to the disk, which a
    // server's first fsync would otherwise pay for.
    sqlite3_exec(db, "PRAGMA synchronous=FULL; PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

bool PgExec(const std::string& url, const std::string& sql) {
    PGconn* c = PQconnectdb(url.c_str());
    PGresult* r = PQexec(c, sql.c_str());
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
    if (!ok) std::fprintf(stderr, "server_bench: %s\n", PQerrorMessage(c));
    PQclear(r);
    PQfinish(c);
    return ok;
}

// What PostgreSQL did for the run since the last reset, per answered call.
void PrintStatements(const std::string& url, double calls) {
    PGconn* c = PQconnectdb(url.c_str());
    PGresult* r = PQexec(c,
                         "SELECT calls, plans, total_plan_time, total_exec_time, rows, shared_blks_hit + shared_blks_read, "
                         "regexp_replace(query, '\\s+', ' ', 'g') FROM pg_stat_statements "
                         "WHERE query NOT LIKE '%pg_stat_statements%' ORDER BY total_plan_time + total_exec_time DESC LIMIT 12");
    if (PQresultStatus(r) != PGRES_TUPLES_OK) {
        std::fprintf(stderr, "server_bench: %s\n", PQerrorMessage(c));
    } else {
        double planMs = 0, execMs = 0;
        for (int i = 0; i < PQntuples(r); ++i) {
            const double n = std::atof(PQgetvalue(r, i, 0)), plans = std::atof(PQgetvalue(r, i, 1));
            const double plan = std::atof(PQgetvalue(r, i, 2)), exec = std::atof(PQgetvalue(r, i, 3));
            planMs += plan;
            execMs += exec;
            std::printf("      %5.2f/call planned %5.2f/call, plan %6.1f us, run %7.1f us, rows %6.1f, blocks %7.1f: %.90s\n",
                        n / calls, plans / calls, plans > 0 ? 1000 * plan / plans : 0.0, n > 0 ? 1000 * exec / n : 0.0,
                        n > 0 ? std::atof(PQgetvalue(r, i, 4)) / n : 0.0, n > 0 ? std::atof(PQgetvalue(r, i, 5)) / n : 0.0,
                        PQgetvalue(r, i, 6));
        }
        std::printf("    PostgreSQL per call (top statements): planning %.1f us, running %.1f us\n", 1000 * planMs / calls,
                    1000 * execMs / calls);
    }
    PQclear(r);
    PQfinish(c);
}

void ProvisionPostgres(const std::string& url, int players) {
    PgExec(url, "INSERT INTO players(playfab_id, entity_id, custom_id, display_name, origination, created_ms) "
                "SELECT lpad(upper(to_hex(i)), 16, '0'), 'E' || lpad(upper(to_hex(i)), 15, '0'), 'board-' || i, "
                "'p' || i, 'CustomId', 0 FROM generate_series(1, " + std::to_string(players) + ") AS i;"
                "INSERT INTO statistics(player_id, name, value, seq) SELECT id, 'record', "
                "-(3000 + floor(random() * 600000))::int, nextval('statistic_seq') FROM players;"
                "INSERT INTO statistic_names VALUES ('record', 'record') ON CONFLICT DO NOTHING;"
                "DELETE FROM statistic_counts;" + std::string(slingcell::server::rank::FILL_COUNTS_SQL));
    // As autovacuum leaves a board at rest: its pages marked all-visible, so that
    // reads from the indexes alone need not visit the tables.
    PgExec(url, "VACUUM ANALYZE");
}

int Board(const std::map<std::string, std::string>& a) {
    const int players = static_cast<int>(Num(a, "--players", 10000));
    // "1,2,4": the same board under each count of replicas in turn.
    std::vector<int> replicaCounts;
    {
        std::string list = a.count("--replicas") ? a.at("--replicas") : "1";
        for (size_t at = 0; at < list.size();) {
            const size_t comma = list.find(',', at);
            replicaCounts.push_back(std::clamp(std::atoi(list.substr(at, comma - at).c_str()), 1, 16));
            at = comma == std::string::npos ? list.size() : comma + 1;
        }
    }
    const double seconds = std::min(120.0, Num(a, "--seconds", 5));
    const int clients = static_cast<int>(Num(a, "--clients", 32));
    const double thinkMs = Num(a, "--think-ms", 0);
    const std::string opList = a.count("--ops") ? a.at("--ops") : "GetLeaderboard,GetLeaderboardAroundPlayer,UpdateUserData";
    const std::string store = a.count("--store") ? a.at("--store") : "sqlite";
    const fs::path dir = fs::temp_directory_path() / ("slingcell-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::string location;
    const std::string fixture = SLINGCELL_SOURCE_DIR "/tests/server/postgres-fixture.sh";
    const bool statements = store == "postgres" && Num(a, "--pg-statements", 0) != 0;
    if (statements)
        ::setenv("SLINGCELL_PG_OPTIONS",
                 "-c shared_preload_libraries=pg_stat_statements -c pg_stat_statements.track_planning=on", 1);
    if (store == "postgres") {
        if (std::system((fixture + " start " + (dir / "pg").string() + " >/dev/null").c_str()) != 0) return 1;
        std::ifstream in(dir / "pg" / "url");
        std::getline(in, location);
        if (location.empty()) {
            std::fprintf(stderr, "server_bench: PostgreSQL is not installed\n");
            return 1;
        }
    } else {
        location = (dir / "board.db").string();
    }
    {   // The first server creates the schema; the board is then filled in bulk.
        Server first = Spawn({Binary(), "--listen", "127.0.0.1:0", "--db", location});
        Stop(first);
    }
    const auto provisionStart = Clock::now();
    if (store == "postgres") ProvisionPostgres(location, players);
    if (statements) PgExec(location, "CREATE EXTENSION IF NOT EXISTS pg_stat_statements");
    else ProvisionSqlite(location, players);
    const double provisioned = std::chrono::duration<double>(Clock::now() - provisionStart).count();
    Cluster cluster;
    if (store == "postgres") {
        std::ifstream where(dir / "pg" / "location");
        std::string folder;
        std::getline(where, folder);
        std::ifstream pidFile(fs::path(folder) / "data" / "postmaster.pid");
        pidFile >> cluster.postmaster;
        if (a.count("--pg-cpus")) {
            // Backends are forked by the postmaster and inherit its cores; the ones
            // already running are moved too.
            cpu_set_t set;
            if (!ParseCpus(a.at("--pg-cpus"), set)) {
                std::fprintf(stderr, "server_bench: --pg-cpus wants a list such as 0-3,8\n");
                return 2;
            }
            std::vector<pid_t> all = ChildrenOf(cluster.postmaster);
            all.push_back(cluster.postmaster);
            for (const pid_t pid : all) ::sched_setaffinity(pid, sizeof set, &set);
            std::printf("PostgreSQL kept to %d core(s): %s\n", CPU_COUNT(&set), a.at("--pg-cpus").c_str());
        }
    }
    std::printf("machine: %u cores, load average %s\n", std::thread::hardware_concurrency(), LoadAverage().c_str());
    for (const int replicas : replicaCounts) {
        if (store != "postgres" && replicas > 1) continue;  // one process per SQLite file
        std::vector<Server> servers;
        std::vector<int> ports;
        for (int i = 0; i < replicas; ++i) {
            std::vector<std::string> command = {Binary(), "--listen", "127.0.0.1:0", "--db", location,
                                                "--max-connections-per-address", "4096"};
            if (a.count("--db-connections")) command.insert(command.end(), {"--db-connections", a.at("--db-connections")});
            if (a.count("--server-threads")) command.insert(command.end(), {"--threads", a.at("--server-threads")});
            servers.push_back(Spawn(command));
            ports.push_back(servers.back().port);
        }
        char title[200];
        for (const char* op : {"GetLeaderboard", "GetLeaderboardAroundPlayer", "UpdateUserData", "UpdatePlayerStatistics"}) {
            if (("," + opList + ",").find(std::string(",") + op + ",") == std::string::npos) continue;
            // The window around a player is asked for, and values are reported, by
            // provisioned players (board-1 ..), who have a place on the board (a report
            // moves them); the others sign in as new accounts.
            const bool ranked = std::string(op) == "GetLeaderboardAroundPlayer" || std::string(op) == "UpdatePlayerStatistics";
            const std::string prefix = ranked ? "board-" : std::string("board-") + op + "-";
            auto replicaCpu = [&] {
                double total = 0;
                for (const auto& server : servers) total += CpuSeconds(server.pid);
                return total;
            };
            if (statements) PgExec(location, "SELECT pg_stat_statements_reset()");
            const double replicasBefore = replicaCpu(), databaseBefore = cluster.UsedSeconds();
            LoadResult r = RunClients(ports, clients, seconds, thinkMs, op, prefix, players);
            const double replicasUsed = replicaCpu() - replicasBefore, databaseUsed = cluster.UsedSeconds() - databaseBefore;
            std::snprintf(title, sizeof title, "%s, %s, %d players (filled in %.0f s), %d replica(s), %d clients, think %.0f ms",
                          op, store.c_str(), players, provisioned, replicas, clients, thinkMs);
            auto& s = r.ops[op];
            std::printf("%s: %.0f/s, p50 %.2f ms, p99 %.2f ms, errors %ld\n", title,
                        static_cast<double>(s.latencyMs.size()) / r.seconds, Pct(s.latencyMs, 0.5),
                        Pct(s.latencyMs, 0.99), r.errors);
            // CPU per answered call (logins included), and cores busy on average.
            const double calls = static_cast<double>(std::max(1L, r.replies));
            char database[100] = "";
            if (store == "postgres")
                std::snprintf(database, sizeof database, ", PostgreSQL %.0f us (%.1f cores)", 1e6 * databaseUsed / calls,
                              databaseUsed / r.seconds);
            std::printf("    CPU per call: %s %.0f us (%.1f cores)%s, load generator %.0f us (%.1f cores); "
                        "load average %s\n",
                        store == "postgres" ? "replicas" : "server (SQLite inside)", 1e6 * replicasUsed / calls,
                        replicasUsed / r.seconds, database, 1e6 * r.generatorCpuSeconds / calls,
                        r.generatorCpuSeconds / r.seconds, LoadAverage().c_str());
            if (statements) PrintStatements(location, calls);
            std::fflush(stdout);
        }
        for (auto& s : servers) Stop(s);
    }
    if (store == "postgres") std::system((fixture + " stop " + (dir / "pg").string()).c_str());
    fs::remove_all(dir);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    const std::string what = argc > 1 ? argv[1] : "";
    const auto args = Args(argc, argv, 2);
    if (what == "mix") return Mix(args);
    if (what == "upload") return Upload(args);
    if (what == "board") return Board(args);
    if (what == "figures") return Figures(args);
    std::fprintf(stderr, "usage: server_bench mix|upload|board|figures [options] (see the top of ServerBench.cpp)\n");
    return 2;
}
