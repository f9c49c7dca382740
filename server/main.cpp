// slingcell-server: the local PlayFab-compatible backend, run on its own.
//
//   slingcell-server --db FILE [--listen ADDR:PORT] [options]    serve until SIGINT/SIGTERM
//
// GET /health answers {"status":"ok"} while the database answers; GET /metrics
// gives the traffic counters in the Prometheus text format.
//   slingcell-server add-player --db FILE --custom-id ID [...]    provision one account
//   slingcell-server backup --db FILE --to NEWFILE                copy a SQLite database live
//
// The first line on stdout once serving is "listening on http://ADDR:PORT" (useful
// with port 0); logs go to stderr.

#include "server/DisplayName.h"
#include "server/EmbeddedServer.h"
#include "server/PlayerStore.h"
#include "server/SqliteStore.h"
#include "server/Utf8.h"

#include <CLI/CLI.hpp>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <limits>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using namespace slingcell::server;

// Loopback, so other machines cannot connect unless --listen names another address.
constexpr const char* DEFAULT_LISTEN = "127.0.0.1:7350";

// Splits at the last colon, so an IPv6 address keeps its own: "[::1]:7350" gives host "::1" and
// port 7350. Port 0 is accepted. On false, host and port may already have been overwritten.
bool ParseListen(const std::string& text, std::string& host, int& port) {
    const auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return false;
    host = text.substr(0, colon);
    // The brackets only separate an IPv6 address from the port, so they are dropped. "[]:80"
    // leaves an empty host, which the next check refuses.
    if (host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (host.empty()) return false;
    try {
        size_t used = 0;
        const std::string digits = text.substr(colon + 1);
        // stoi throws when there is no number or it does not fit an int. It also stops quietly at
        // the first other character, so comparing used with the length is what refuses "80x".
        port = std::stoi(digits, &used);
        return used == digits.size() && port >= 0 && port <= 65535;
    } catch (const std::exception&) {
        return false;
    }
}

// Compares the text only and resolves no names. The result decides whether Serve logs a warning;
// it does not restrict what can be listened on.
bool IsLoopback(const std::string& host) {
    return host.rfind("127.", 0) == 0 || host == "::1" || host == "localhost";
}

// "name=value" split at the last '='.
bool SplitAssignment(const std::string& text, std::string& name, std::string& value) {
    // Taking the last '=' lets a name contain one: "a=b=5" gives "a=b" and "5". An empty name or
    // an empty value is refused.
    const auto eq = text.rfind('=');
    if (eq == std::string::npos || eq == 0 || eq + 1 == text.size()) return false;
    name = text.substr(0, eq);
    value = text.substr(eq + 1);
    return true;
}

// Both bounds are inclusive and count code points, not bytes. Malformed UTF-8 has no count and so
// fails whatever the bounds are.
bool LengthWithin(const std::string& text, size_t min, size_t max) {
    const auto n = CountCodePoints(text);
    return n && *n >= min && *n <= max;
}

// Every connection takes a descriptor: use all the system allows this process.
void RaiseOpenFileLimit() {
    rlimit files{};
    // Raising the soft limit as far as the hard limit needs no privilege. A failure of either call
    // is ignored, and the process goes on with the limit it had.
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
}

// Runs the server on the calling thread's behalf until a stop signal arrives. Returns the process
// exit code: 2 for a bad address, 1 when the server cannot start, 0 after a requested stop.
int Serve(const std::string& listen, const std::string& db, ServerConfig config) {
    EmbeddedServerDef def;
    if (!ParseListen(listen, def.Host, def.Port)) {
        std::cerr << "slingcell-server: --listen wants ADDR:PORT (for example 127.0.0.1:7350), not \"" << listen
                  << "\"\n";
        return 2;
    }
    def.DatabasePath = db;
    def.Config = std::move(config);
    if (!IsLoopback(def.Host))
        spdlog::warn("listening on {}, which other machines may reach", def.Host);

    // Block the stop signals in every thread the server starts; this thread waits for them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // New threads inherit the mask of the thread that creates them, so this has to come before the
    // server exists. A signal that arrives during Start stays pending and makes the sigwait below
    // return at once.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    EmbeddedServer server(std::move(def));
    std::string error;
    if (!server.Start(error)) {
        std::cerr << "slingcell-server: " << error << "\n";
        return 1;
    }
    // endl flushes, so a parent process reading through a pipe gets the line at once. Logs go to
    // stderr, which keeps this the first line on stdout.
    std::cout << "listening on " << server.BaseUrl() << std::endl;
    spdlog::info("serving {} from {}", server.BaseUrl(), db);
    int signal = 0;
    // Takes the signal synchronously instead of in a handler, so the logging and Stop below run as
    // ordinary code, free of the limits on signal handlers.
    sigwait(&stopSignals, &signal);
    spdlog::info("stopping (signal {})", signal);
    server.Stop();
    return 0;
}

// Checks every argument before opening the database, so a mistyped option leaves it untouched.
// Returns 2 for a bad argument and 1 when the store refuses or fails. Only the new PlayFab ID goes
// to stdout, so a script can capture it.
int AddPlayer(const std::string& db, const std::string& customId, const std::string& displayName,
              const std::string& playFabId, const std::vector<std::string>& statistics) {
    if (!LengthWithin(customId, 1, 100)) {
        std::cerr << "slingcell-server: --custom-id must be 1 to 100 characters\n";
        return 2;
    }
    // Stored in the same normalised form as a name a player sets.
    std::optional<std::string> name;
    // An empty string means the option was not given; name then stays unset and the account is
    // created without a display name.
    if (!displayName.empty()) {
        const DisplayNameResult checked = NormaliseDisplayName(displayName);
        if (!checked.Name) {
            std::cerr << "slingcell-server: --display-name: " << checked.Problem << "\n";
            return 2;
        }
        name = checked.Name;
    }
    // Lowercase hex digits are refused, not converted. Empty means no fixed ID was asked for.
    if (!playFabId.empty() &&
        (playFabId.size() > 32 || playFabId.find_first_not_of("0123456789ABCDEF") != std::string::npos)) {
        std::cerr << "slingcell-server: --playfab-id must be 1 to 32 uppercase hex digits\n";
        return 2;
    }
    std::vector<StatisticUpdate> updates;
    for (const auto& text : statistics) {
        // This name is the statistic's and hides the display name declared above, which AddPlayer
        // receives after the loop.
        std::string name, value;
        long long number = 0;
        bool ok = SplitAssignment(text, name, value) && LengthWithin(name, 1, 128);
        if (ok) {
            try {
                size_t used = 0;
                // Parsing into a wider type lets the range check see values just outside 32 bits:
                // 2147483648 parses but is refused. Text too large even for long long throws and
                // is caught. Comparing used with the length refuses "12abc" and "5.5".
                number = std::stoll(value, &used);
                ok = used == value.size() && number >= std::numeric_limits<int32_t>::min() &&
                     number <= std::numeric_limits<int32_t>::max();
            } catch (const std::exception&) {
                ok = false;
            }
        }
        if (!ok) {
            std::cerr << "slingcell-server: --statistic wants NAME=VALUE with a 32-bit integer, not \"" << text << "\"\n";
            return 2;
        }
        // The range check above makes this cast lossless.
        updates.push_back({name, static_cast<int32_t>(number)});
    }
    try {
        // Opened with default settings, because this subcommand takes none of the serving options.
        const auto opened = PlayerStore::Open(db, ServerConfig{});
        PlayerStore& store = *opened;
        PlayerRecord created;
        // An empty ID is passed as nullopt, so the store sees "none given" and not an empty ID.
        const auto status = store.AddPlayer(customId, playFabId.empty() ? std::nullopt : std::optional(playFabId),
                                            name, updates,
                                            created);
        // Success returns from inside the switch; each refusal prints its reason, breaks and
        // shares the return of 1 below.
        switch (status) {
        case StoreStatus::Ok: std::cout << created.PlayFabId << std::endl; return 0;
        case StoreStatus::CustomIdTaken: std::cerr << "slingcell-server: that custom ID already has an account\n"; break;
        case StoreStatus::PlayFabIdTaken: std::cerr << "slingcell-server: that PlayFab ID is already used\n"; break;
        case StoreStatus::NameNotAvailable: std::cerr << "slingcell-server: that display name is taken\n"; break;
        default: std::cerr << "slingcell-server: the statistics could not be stored\n"; break;
        }
        return 1;
    } catch (const std::exception& e) {
        std::cerr << "slingcell-server: " << e.what() << "\n";
        return 1;
    }
}

// Accepts SQLite files only, so a PostgreSQL URL is turned away before it could be taken for a
// file path. The copy refuses to overwrite an existing target; that and database errors arrive as
// exceptions and become exit code 1.
int Backup(const std::string& from, const std::string& to) {
    if (PlayerStore::IsPostgresUrl(from)) {
        std::cerr << "slingcell-server: back up a PostgreSQL database with pg_dump (see docs/deploy.md)\n";
        return 2;
    }
    try {
        BackupSqliteDatabase(from, to);
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "slingcell-server: " << e.what() << "\n";
        return 1;
    }
}

}  // namespace

// Sets up process-wide state first, then declares the options, parses them, and hands over to
// Backup, AddPlayer or Serve, whose result is the exit code.
int main(int argc, char** argv) {
    // A client that goes away while its reply is written is that connection's error only.
    std::signal(SIGPIPE, SIG_IGN);
    // spdlog's own default logger writes to stdout, which here is kept for the listening line and
    // the new player's ID.
    auto logger = spdlog::stderr_color_mt("slingcell-server");
    spdlog::set_default_logger(logger);
    // Under a service manager (stderr not a terminal) the journal adds the time.
    if (!isatty(STDERR_FILENO)) spdlog::set_pattern("[%l] %v");
    RaiseOpenFileLimit();

    CLI::App app{"slingcell-server: the game's PlayFab-compatible backend on SQLite or PostgreSQL"};
    // Having no subcommand means serving. That is why the top-level --db is not marked required
    // and is checked by hand after parsing: add-player and backup have a --db of their own.
    app.require_subcommand(0, 1);

    std::string db, listen = DEFAULT_LISTEN, titleId = DEFAULT_TITLE_ID, defaultAggregation = "max";
    std::string anchorPlayerId = DEFAULT_ANCHOR_PLAYFAB_ID;
    std::vector<std::string> aggregations;
    bool noClientStatistics = false, verbose = false;
    // Starting from ServerConfig's values keeps its defaults in one place, and capture_default_str
    // shows them in the help text.
    int maxStatistics = ServerConfig{}.MaxStatistics, threads = ServerConfig{}.ThreadCount,
        databaseConnections = ServerConfig{}.DatabaseConnections;
    double sessionHours = 24;
    app.add_option("--db", db, "SQLite database file (created when missing), or a postgresql:// URL");
    app.add_option("--listen", listen, "address and port to serve on; 127.0.0.1 unless told otherwise")
        ->capture_default_str();
    app.add_option("--title-id", titleId, "TitleId that logins must carry")->capture_default_str();
    app.add_option("--stat-aggregation", aggregations,
                   "NAME=max|min|last|sum: how reports of statistic NAME combine (repeatable)");
    app.add_option("--default-aggregation", defaultAggregation, "aggregation of statistics not named")
        ->capture_default_str();
    app.add_flag("--no-client-statistics", noClientStatistics,
                 "refuse UpdatePlayerStatistics (APINotEnabledForGameClientAccess)");
    app.add_option("--max-statistics", maxStatistics, "distinct statistic names allowed")
        ->check(CLI::PositiveNumber)->capture_default_str();
    app.add_option("--session-hours", sessionHours, "session ticket lifetime")
        ->check(CLI::PositiveNumber)->capture_default_str();
    app.add_option("--threads", threads,
                   "worker threads that run requests (connections are not tied to them; a request waiting for the "
                   "database holds one)")
        ->check(CLI::Range(1, 1024))->capture_default_str();
    app.add_option("--db-connections", databaseConnections,
                   "database connections open at most (PostgreSQL: per replica, plus one)")
        ->check(CLI::Range(1, 256))->capture_default_str();
    const ServerConfig defaults;
    size_t maxBodyBytes = defaults.MaxBodyBytes, maxHeaderBytes = defaults.MaxHeaderBytes;
    // The config holds milliseconds and the options take seconds. Dividing by 1000.0 keeps
    // fractions, so 1500 ms would show as 1.5.
    double requestSeconds = defaults.RequestTimeout.count() / 1000.0, idleSeconds = defaults.IdleTimeout.count() / 1000.0;
    int maxConnections = defaults.MaxConnections, maxPerAddress = defaults.MaxConnectionsPerAddress,
        backlog = defaults.ListenBacklog;
    app.add_option("--max-body-bytes", maxBodyBytes, "largest request body, after inflating (413 BodyTooLarge)")
        ->check(CLI::Range(size_t{1024}, size_t{64} << 20))->capture_default_str();
    app.add_option("--max-header-bytes", maxHeaderBytes, "largest request header block (431)")
        ->check(CLI::Range(size_t{1024}, size_t{1} << 20))->capture_default_str();
    app.add_option("--request-timeout", requestSeconds, "seconds a request may take to arrive whole")
        ->check(CLI::Range(0.1, 3600.0))->capture_default_str();
    app.add_option("--idle-timeout", idleSeconds, "seconds a connection may sit without a request")
        ->check(CLI::Range(0.1, 3600.0))->capture_default_str();
    app.add_option("--max-connections", maxConnections, "open connections in total")
        ->check(CLI::Range(1, 1 << 20))->capture_default_str();
    app.add_option("--max-connections-per-address", maxPerAddress,
                   "open connections from one client address (IPv6: one /64)")
        ->check(CLI::Range(1, 1 << 20))->capture_default_str();
    app.add_option("--listen-backlog", backlog, "connections the kernel queues before they are accepted")
        ->check(CLI::Range(16, 65535))->capture_default_str();
    app.add_option("--anchor-player-id", anchorPlayerId,
                   "PlayFab ID of the leaderboard's anchor account, which cannot sign in (\"\" for none)")
        ->capture_default_str();
    app.add_flag("-v,--verbose", verbose, "log every request (operation and outcome only)");

    auto* add = app.add_subcommand("add-player", "create an account with a custom ID and print its PlayFab ID");
    std::string addDb, customId, displayName, playFabId;
    std::vector<std::string> statistics;
    // Belongs to the subcommand, so it must follow the word add-player. A --db given before that
    // word fills the top-level variable and does not satisfy this one.
    add->add_option("--db", addDb, "SQLite database file, or a postgresql:// URL")->required();
    add->add_option("--custom-id", customId, "the CustomId that signs the account in")->required();
    add->add_option("--display-name", displayName, "the account's display name");
    add->add_option("--playfab-id", playFabId, "a fixed PlayFab ID instead of a random one");
    add->add_option("--statistic", statistics, "NAME=VALUE: a statistic value to store (repeatable)");

    auto* backup = app.add_subcommand("backup", "copy a SQLite database consistently while servers use it");
    std::string backupFrom, backupTo;
    backup->add_option("--db", backupFrom, "the SQLite database file")->required();
    backup->add_option("--to", backupTo, "the new file to write")->required();

    // The options are bound to the local variables above by reference and are filled in here. On a
    // parse error or --help this macro prints the message and returns from main, so nothing below
    // runs.
    CLI11_PARSE(app, argc, argv);
    if (backup->parsed()) return Backup(backupFrom, backupTo);
    if (verbose) spdlog::set_level(spdlog::level::debug);

    if (add->parsed()) return AddPlayer(addDb, customId, displayName, playFabId, statistics);

    if (db.empty()) {
        std::cerr << "slingcell-server: --db FILE is required\n";
        return 2;
    }
    ServerConfig config;
    config.TitleId = titleId;
    config.AnchorPlayerId = anchorPlayerId;
    config.AllowClientStatistics = !noClientStatistics;
    config.MaxStatistics = maxStatistics;
    config.ThreadCount = threads;
    config.DatabaseConnections = databaseConnections;
    config.MaxBodyBytes = maxBodyBytes;
    config.MaxHeaderBytes = maxHeaderBytes;
    // The cast drops any part below a millisecond: 2.5 seconds becomes 2500. The option's lower
    // bound of 0.1 keeps the result at 100 ms or more.
    config.RequestTimeout = std::chrono::milliseconds(static_cast<long long>(requestSeconds * 1000));
    config.IdleTimeout = std::chrono::milliseconds(static_cast<long long>(idleSeconds * 1000));
    config.MaxConnections = maxConnections;
    config.MaxConnectionsPerAddress = maxPerAddress;
    config.ListenBacklog = backlog;
    // Fractional hours are allowed and cut to whole seconds: 1.5 hours becomes 5400.
    config.SessionLifetime = std::chrono::seconds(static_cast<long long>(sessionHours * 3600));
    if (auto method = ParseAggregation(defaultAggregation)) {
        config.DefaultAggregation = *method;
    } else {
        std::cerr << "slingcell-server: --default-aggregation wants max, min, last or sum\n";
        return 2;
    }
    for (const auto& text : aggregations) {
        std::string name, method;
        std::optional<StatisticAggregation> parsed;
        // parsed stays empty both when the text does not split and when the method is unknown, so
        // one message serves both cases.
        if (SplitAssignment(text, name, method)) parsed = ParseAggregation(method);
        if (!parsed) {
            std::cerr << "slingcell-server: --stat-aggregation wants NAME=max|min|last|sum, not \"" << text << "\"\n";
            return 2;
        }
        // Assignment lets the last report for a name win: "hits=max" followed by "hits=sum" leaves
        // sum.
        config.Aggregation[name] = *parsed;
    }
    // The listen address is first checked inside Serve, after all the settings above have been
    // accepted.
    return Serve(listen, db, std::move(config));
}
