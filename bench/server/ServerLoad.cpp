// Load on the local server over loopback: requests per second and latency
// percentiles for GetLeaderboard (a random 10-row page of a board of every player)
// and UpdateUserData (the game's stage save), on a database of many players.
//
//   server_load [--players 10000] [--seconds 3] [--threads 8] [--requests 200000]
//
// Bounded: each phase stops after --seconds or --requests, whichever comes first.
// Talks to 127.0.0.1 only.

#include "server/EmbeddedServer.h"
#include "server/PlayerStore.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using json = nlohmann::json;
using slingcell::server::EmbeddedServer;

// Defaults apply to each flag that is not given. seconds and requests limit one phase, not the
// whole run, and requests is shared by all threads of that phase.
struct Options {
    int players = 10000;
    double seconds = 3;
    int threads = 8;
    long requests = 200000;
};

// Used both for one thread's tally and for the merged phase. Only the merged result has seconds
// filled in and latenciesUs sorted.
struct PhaseResult {
    long count = 0;
    long failures = 0;
    double seconds = 0;
    std::vector<double> latenciesUs;
};

// Picks the sample at index p * size, rounded down, without interpolating. Four samples at p =
// 0.50 give index 2, the third smallest. The min keeps p = 1 on the last element, and an empty
// input gives 0. The input must already be in ascending order.
double Percentile(std::vector<double>& sorted, double p) {
    if (sorted.empty()) return 0;
    const size_t index = std::min(sorted.size() - 1, static_cast<size_t>(p * static_cast<double>(sorted.size())));
    return sorted[index];
}

// Runs one closed-loop phase: each thread sends its next request only after the last one returned.
// make(t, random) returns path, headers and body. All threads call the same make at once, so it
// may only read shared state.
template <class MakeRequest>
PhaseResult RunPhase(const Options& o, int port, MakeRequest make) {
    std::atomic<long> issued{0};
    // Sized before any thread starts, so the references taken below stay valid. Each thread writes
    // only its own element, which needs no lock.
    std::vector<PhaseResult> perThread(static_cast<size_t>(o.threads));
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.seconds));
    std::vector<std::thread> threads;
    for (int t = 0; t < o.threads; ++t) {
        threads.emplace_back([&, t] {
            httplib::Client client("127.0.0.1", port);
            client.set_keep_alive(true);
            client.set_tcp_nodelay(true);
            client.set_read_timeout(std::chrono::seconds(10));
            // A fixed seed per thread (1 for thread 0, 7920 for thread 1) repeats the same random
            // sequence in every run.
            std::mt19937 random(static_cast<unsigned>(t) * 7919u + 1);
            auto& mine = perThread[static_cast<size_t>(t)];
            // The clock is tested first, then a request is claimed from the shared counter. The
            // counter may end above the limit, but no more than o.requests are sent. A request
            // already under way at the deadline is still finished and counted.
            while (Clock::now() < end && issued.fetch_add(1) < o.requests) {
                const auto [path, headers, body] = make(t, random);
                // Timing starts after make, so building the request is not part of the latency.
                const auto sent = Clock::now();
                auto r = client.Post(path.c_str(), headers, body, "application/json");
                const auto took = std::chrono::duration<double, std::micro>(Clock::now() - sent).count();
                mine.latenciesUs.push_back(took);
                ++mine.count;
                // An empty result means no response arrived, so it must be tested before the
                // status is read. Failed requests also stay in count and in the latencies.
                if (!r || r->status != 200) ++mine.failures;
            }
        });
    }
    for (auto& th : threads) th.join();
    PhaseResult all;
    // Measured after the joins, so the rate covers the time spent finishing the last requests.
    all.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    for (auto& r : perThread) {
        all.count += r.count;
        all.failures += r.failures;
        all.latenciesUs.insert(all.latenciesUs.end(), r.latenciesUs.begin(), r.latenciesUs.end());
    }
    // Percentile and the maximum in Print both rely on this order.
    std::sort(all.latenciesUs.begin(), all.latenciesUs.end());
    return all;
}

void Print(const char* name, PhaseResult& r) {
    std::printf("%-16s %8ld requests in %5.2f s  %9.0f req/s  p50 %7.0f us  p99 %7.0f us  max %7.0f us  failures %ld\n",
                name, r.count, r.seconds, static_cast<double>(r.count) / r.seconds, Percentile(r.latenciesUs, 0.50),
                Percentile(r.latenciesUs, 0.99), r.latenciesUs.empty() ? 0.0 : r.latenciesUs.back(), r.failures);
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    // Arguments are read in pairs. An unknown flag is skipped with its value, and a last flag
    // without a value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--players")) o.players = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--seconds")) o.seconds = std::atof(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--threads")) o.threads = std::max(1, std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--requests")) o.requests = std::atol(argv[i + 1]);
    }
    // The process id keeps simultaneous runs out of each other's database.
    const auto dir = std::filesystem::temp_directory_path() / ("slingcell-load-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);

    slingcell::server::EmbeddedServerDef def;
    def.DatabasePath = dir / "load.db";
    EmbeddedServer server(def);
    std::string error;
    if (!server.Start(error)) {
        std::fprintf(stderr, "server_load: %s\n", error.c_str());
        return 1;
    }

    // Every player gets a name and a best time, so the board is as long as the roster.
    const auto provisionStart = Clock::now();
    std::mt19937 random(42);
    std::uniform_int_distribution<int> times(-600000, -3000);
    // Players go straight into the store, not over HTTP. The "load-N" ids must match those used
    // for the logins below.
    for (int i = 0; i < o.players; ++i) {
        slingcell::server::PlayerRecord created;
        const auto status = server.Store()->AddPlayer("load-" + std::to_string(i), std::nullopt,
                                                      "player" + std::to_string(i), {{"record", times(random)}}, created);
        if (status != slingcell::server::StoreStatus::Ok) {
            std::fprintf(stderr, "server_load: provisioning failed at player %d\n", i);
            return 1;
        }
    }
    std::printf("provisioned %d players in %.1f s\n", o.players,
                std::chrono::duration<double>(Clock::now() - provisionStart).count());

    // Sessions for the writers: a few players per thread.
    std::vector<std::string> tickets;
    {
        httplib::Client client("127.0.0.1", server.Port());
        // Thread t owns tickets t * 4 to t * 4 + 3. The modulo reuses players when there are fewer
        // than tickets: with 10 players, ticket 10 logs in as load-0 again.
        for (int i = 0; i < o.threads * 4; ++i) {
            const json body = {{"TitleId", "SLINGCELL"}, {"CustomId", "load-" + std::to_string(i % o.players)}};
            auto r = client.Post("/Client/LoginWithCustomID", body.dump(), "application/json");
            if (!r || r->status != 200) {
                std::fprintf(stderr, "server_load: login failed\n");
                return 1;
            }
            tickets.push_back(json::parse(r->body)["data"]["SessionTicket"]);
        }
    }

    const std::string saveBody =
        R"({"Data":{"level":"17","chest":"False, True, False, False, False, False, False, False, False, False, False"}})";
    auto board = RunPhase(o, server.Port(), [&](int t, std::mt19937& r) {
        // The last start leaves room for a full page: 10000 players give 0 to 9990. With fewer
        // than 10 players it is always 0.
        std::uniform_int_distribution<int> start(0, std::max(0, o.players - 10));
        const json body = {{"StatisticName", "record"}, {"StartPosition", start(r)}, {"MaxResultsCount", 10}};
        return std::tuple{std::string("/Client/GetLeaderboard"),
                          httplib::Headers{{"X-Authorization", tickets[static_cast<size_t>(t) * 4]}}, body.dump()};
    });
    auto saves = RunPhase(o, server.Port(), [&](int t, std::mt19937& r) {
        // Chooses one of the thread's own four sessions, so thread 2 uses tickets 8 to 11.
        const size_t which = static_cast<size_t>(t) * 4 + static_cast<size_t>(r() % 4);
        return std::tuple{std::string("/Client/UpdateUserData"), httplib::Headers{{"X-Authorization", tickets[which]}},
                          saveBody};
    });
    std::printf("%d players, %d client threads, %d server threads, loopback, keep-alive\n", o.players, o.threads,
                slingcell::server::ServerConfig{}.ThreadCount);
    Print("GetLeaderboard", board);
    Print("UpdateUserData", saves);

    // The server stops before its database directory is removed. The error_code overload keeps a
    // failed cleanup from throwing or changing the exit code.
    server.Stop();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return board.failures == 0 && saves.failures == 0 ? 0 : 1;
}
