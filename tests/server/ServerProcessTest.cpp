// slingcell-server as its own process: killing it mid-burst loses no acknowledged
// save, and add-player provisions accounts.

#include "tests/server/ServerHarness.h"

#include <gtest/gtest.h>
#include <httplib.h>


#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using slingcell::test::json;
using slingcell::test::Reply;
using slingcell::test::ServerHarness;
using slingcell::test::TempDir;

// slingcell-server with args (or another program with its own).
class Child : public slingcell::test::ChildProcess {
public:
    // args holds only the arguments, so by default they go straight to the server. A test that
    // needs a shell around the server passes /bin/sh here and lists the server binary among args
    // instead.
    explicit Child(std::vector<std::string> args, const char* program = SLINGCELL_SERVER_BINARY)
        : ChildProcess(WithProgram(std::move(args), program)) {}

private:
    // Static because it runs while the base class is still being initialised, when no member of
    // Child exists yet. The program goes in front because a process expects its own name as
    // argument zero.
    static std::vector<std::string> WithProgram(std::vector<std::string> args, const char* program) {
        args.insert(args.begin(), program);
        return args;
    }
};

// Saves from four players at once until acksBeforeKill are acknowledged (and, with
// afterCheckpoint, until the database file has grown: saves were copied out of the
// log meanwhile), then SIGKILL; a new server on the file must hold every one.
void SigkillDuringABurstOfSaves(int acksBeforeKill, bool afterCheckpoint) {
    // Declared before the child and the later harness, so it is destroyed after both: each of them
    // works on a file in this folder.
    TempDir dir;
    const std::string db = (dir / "burst.db").string();
    // Port 0 lets the system pick a free port, so the line the server prints is the only way to
    // learn which one it got.
    Child child({"--listen", "127.0.0.1:0", "--db", db});
    ASSERT_TRUE(child.Started());
    const std::string line = child.ReadLine();
    const std::string prefix = "listening on http://127.0.0.1:";
    // rfind with position 0 can match only at the start, which makes this a "starts with" test.
    // Past it, substr leaves just the port number for stoi.
    ASSERT_EQ(line.rfind(prefix, 0), 0u) << "unexpected first line: " << line;
    const int port = std::stoi(line.substr(prefix.size()));

    // The accounts are created one after another before any writer thread exists, so the threads
    // only read tickets and need no lock for it.
    constexpr int WRITERS = 4;
    std::vector<std::string> tickets(WRITERS);
    for (int w = 0; w < WRITERS; ++w) {
        httplib::Client client("127.0.0.1", port);
        client.set_read_timeout(5s);
        const json body = {{"TitleId", "SLINGCELL"}, {"CustomId", "writer" + std::to_string(w)}, {"CreateAccount", true}};
        auto r = client.Post("/Client/LoginWithCustomID", body.dump(), "application/json");
        ASSERT_TRUE(r && r->status == 200);
        tickets[w] = json::parse(r->body)["data"]["SessionTicket"];
    }

    // All writers add to totalAcks while the main thread polls it, so it is atomic. lastAck needs
    // no lock: each writer touches only its own element, and the main thread reads them after the
    // joins.
    std::atomic<int> totalAcks{0};
    std::vector<int> lastAck(WRITERS, 0);
    std::vector<std::thread> writers;
    // One deadline for both the writers and the waiting loop, so a server that hangs or refuses
    // saves fails the test instead of blocking it.
    const auto giveUp = std::chrono::steady_clock::now() + 15s;
    for (int w = 0; w < WRITERS; ++w) {
        // w is captured by value because the loop changes it while the threads start. The rest is
        // captured by reference and stays alive until the joins below.
        writers.emplace_back([&, w] {
            httplib::Client client("127.0.0.1", port);
            client.set_connection_timeout(2s);
            client.set_read_timeout(2s);
            const httplib::Headers headers = {{"X-Authorization", tickets[w]}};
            // The number saved is also the save's sequence number, so the level found after the
            // restart tells exactly which save survived. Counting starts at 1, which leaves 0 in
            // lastAck for "nothing acknowledged".
            for (int n = 1; n <= 100000 && std::chrono::steady_clock::now() < giveUp; ++n) {
                const json body = {{"Data", {{"level", std::to_string(n)}}}};
                auto r = client.Post("/Client/UpdateUserData", headers, body.dump(), "application/json");
                // A writer stops at its first failure and never retries. That keeps at most one
                // unanswered save per writer, which the upper bound at the end depends on.
                if (!r || r->status != 200) return;  // the server is gone
                lastAck[w] = n;
                ++totalAcks;
            }
        });
    }
    // In WAL mode commits go to the log beside the database, and the main file grows only when the
    // log is copied into it. A size above this one therefore shows that a checkpoint has happened
    // since.
    const auto startSize = std::filesystem::file_size(db);
    // Without afterCheckpoint the condition stops at the number of acknowledged saves and the file
    // size is not looked at.
    auto ready = [&] {
        return totalAcks >= acksBeforeKill && (!afterCheckpoint || std::filesystem::file_size(db) > startSize);
    };
    while (!ready() && std::chrono::steady_clock::now() < giveUp) std::this_thread::sleep_for(1ms);
    // Taken before the kill but asserted only after the joins: leaving the function while a thread
    // is still joinable would end the whole test program through std::terminate.
    const bool wasReady = ready();
    // The kill comes while the writers are still sending, and their next request then fails and
    // ends them. Wait comes before the new server, so that two processes do not share the file.
    child.Kill();
    for (auto& t : writers) t.join();
    child.Wait();
    ASSERT_TRUE(wasReady) << "the burst did not get going: " << totalAcks.load() << " saves";

    // The WAL is recovered by the next server on the same file.
    ServerHarness after({}, db);
    // These logins leave out CreateAccount, so an account lost in the crash shows up as a failed
    // login and is not quietly made anew.
    for (int w = 0; w < WRITERS; ++w) {
        const Reply login = after.Call("LoginWithCustomID", {{"TitleId", "SLINGCELL"}, {"CustomId", "writer" + std::to_string(w)}});
        ASSERT_TRUE(login.Ok()) << login.Raw;
        const Reply data = after.Call("GetUserData", json::object(), login.Data().at("SessionTicket"));
        ASSERT_TRUE(data.Ok()) << data.Raw;
        // User data values are strings on the wire. With lastAck at 57, a stored 57 or 58 passes,
        // 56 means a lost save, and 59 would be a save the writer never sent.
        const int stored = std::stoi(data.Data().at("Data").at("level").at("Value").get<std::string>());
        // Each writer had at most one save in flight: it may have committed unanswered.
        EXPECT_GE(stored, lastAck[w]) << "writer " << w << " lost an acknowledged save";
        EXPECT_LE(stored, lastAck[w] + 1) << "writer " << w;
    }
}

// Does not wait for a checkpoint, so recovery may have to take the saves from the log alone.
TEST(ServerProcess, SigkillDuringABurstOfSavesLosesNoAcknowledgedSave) {
    SigkillDuringABurstOfSaves(200, false);
}

// Waits for the main file to grow, so recovery has to work with a database that already holds part
// of the log.
TEST(ServerProcess, SigkillAfterTheLogWasCopiedIntoTheDatabaseLosesNoAcknowledgedSave) {
    SigkillDuringABurstOfSaves(1000, true);
}

// Starts slingcell-server on db with its file size limited (a full disk to SQLite)
// and returns its port, or 0.
int StartLimited(std::unique_ptr<Child>& child, const std::string& db, int kilobytes) {
    // SIGXFSZ would kill the process at the limit; ignored, the write fails with EFBIG.
    const std::string script = "trap '' XFSZ; ulimit -f " + std::to_string(kilobytes * 2) + "; exec \"$0\" \"$@\"";
    // The shell takes the word after the script as $0 and the rest as "$@", so exec replaces the
    // shell with the server and a later kill reaches the server itself. POSIX counts ulimit -f in
    // blocks of 512 bytes, hence the doubling: 512 kilobytes become 1024 blocks.
    child = std::make_unique<Child>(
        std::vector<std::string>{"-c", script, SLINGCELL_SERVER_BINARY, "--listen", "127.0.0.1:0", "--db", db},
        "/bin/sh");
    const std::string line = child->ReadLine();
    const std::string prefix = "listening on http://127.0.0.1:";
    // An ASSERT cannot be used in a function that returns a value, so failure is reported as port
    // 0 and the caller asserts on it.
    if (line.rfind(prefix, 0) != 0) return 0;
    return std::stoi(line.substr(prefix.size()));
}

// Saves that never pause still let the log start again from its beginning: it is
// copied into the database file beside the writer and must not grow with every
// save (about 5 KB a save when the copies fall behind).
TEST(ServerProcess, TheLogStaysShortUnderSavesThatNeverPause) {
    TempDir dir;
    ServerHarness server({}, dir / "steady.db");
    // 4 writers with 600 saves make 2400 saves. At about 5 KB each, a log that never restarted
    // would reach some 12 MB, well over the limit checked below.
    constexpr int WRITERS = 4, SAVES = 600;
    std::vector<std::string> tickets;
    for (int w = 0; w < WRITERS; ++w) tickets.push_back(server.Login("steady" + std::to_string(w)).Ticket);
    std::atomic<int> failures{0};
    std::vector<std::thread> writers;
    for (int w = 0; w < WRITERS; ++w) {
        writers.emplace_back([&, w] {
            httplib::Client client(server.BaseUrl());
            const httplib::Headers headers = {{"X-Authorization", tickets[w]}};
            for (int n = 0; n < SAVES; ++n) {
                const json body = {{"Data", {{"level", std::to_string(n)}, {"chest", std::string(300, 'c')}}}};
                auto r = client.Post("/Client/UpdateUserData", headers, body.dump(), "application/json");
                // Counted here and asserted after the joins, since a fatal assertion in a thread
                // would leave only the lambda. Any failed save would also make the log shorter and
                // the size check meaningless.
                if (!r || r->status != 200) ++failures;
            }
        });
    }
    for (auto& t : writers) t.join();
    ASSERT_EQ(failures.load(), 0);
    // SQLite keeps its log in a file named after the database with -wal added. It is measured
    // while the server is still running, because SQLite removes the log when the last connection
    // closes.
    const auto log = std::filesystem::path(dir / "steady.db-wal");
    ASSERT_TRUE(std::filesystem::exists(log));
    EXPECT_LT(std::filesystem::file_size(log), 8u << 20) << "the log grew with every save";
}

TEST(ServerProcess, AFullDiskGivesAClearErrorAndKeepsEverySavedValue) {
    TempDir dir;
    const std::string db = (dir / "full.db").string();
    std::unique_ptr<Child> child;
    // The limit applies to each file the server writes, so either the database or its log can be
    // the one that hits it.
    const int port = StartLimited(child, db, 512);
    ASSERT_NE(port, 0);
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(5s);
    auto login = client.Post("/Client/LoginWithCustomID",
                             json{{"TitleId", "SLINGCELL"}, {"CustomId", "filler"}, {"CreateAccount", true}}.dump(),
                             "application/json");
    ASSERT_TRUE(login && login->status == 200);
    const httplib::Headers auth = {{"X-Authorization", json::parse(login->body)["data"]["SessionTicket"]}};

    // Saves of 8 KiB values until the file limit refuses one (bounded).
    std::map<std::string, std::string> acknowledged;
    // Stays null until a save is refused, which is what ends the loop. A reply that is not JSON
    // parses to a discarded value, which is not null, so it ends the loop too.
    json refusal;
    for (int n = 0; n < 2000 && refusal.is_null(); ++n) {
        // Only ten keys are used, so later saves overwrite earlier ones. The value starts with n
        // to tell them apart: k3 holds "3vvv...", then "13vvv...", then "23vvv...".
        const std::string key = "k" + std::to_string(n % 10);
        const std::string value = std::to_string(n) + std::string(8 * 1024, 'v');
        auto r = client.Post("/Client/UpdateUserData", auth, json{{"Data", {{key, value}}}}.dump(), "application/json");
        ASSERT_TRUE(r) << "the server died instead of answering";
        if (r->status == 200)
            acknowledged[key] = value;
        else
            refusal = json::parse(r->body, nullptr, false);
    }
    ASSERT_FALSE(refusal.is_null()) << "the file size limit never bit";
    EXPECT_EQ(refusal.value("code", 0), 500) << refusal.dump();
    EXPECT_EQ(refusal.value("errorCode", 0), 500);
    // The message must promise that nothing changed, because the refused value is not entered in
    // acknowledged and the old one is expected back.
    EXPECT_NE(refusal.value("errorMessage", "").find("nothing was changed"), std::string::npos);
    // Reads still work on the full disk.
    auto read = client.Post("/Client/GetUserData", auth, "{}", "application/json");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->status, 200);
    child.reset();  // SIGKILL

    // The size limit belonged to the child process. This harness runs in the test's own process,
    // so it opens the same file without the limit.
    ServerHarness after({}, db);
    const Reply again = after.Call("LoginWithCustomID", {{"TitleId", "SLINGCELL"}, {"CustomId", "filler"}});
    ASSERT_TRUE(again.Ok()) << again.Raw;
    const Reply data = after.Call("GetUserData", json::object(), again.Data().at("SessionTicket"));
    ASSERT_TRUE(data.Ok()) << data.Raw;
    // Exact equality, not just presence: if the save with n = 23 was refused, k3 must still hold
    // the value that starts with 13.
    for (const auto& [key, value] : acknowledged)
        EXPECT_EQ(data.Data().at("Data").at(key).at("Value"), value) << key << " lost its last saved value";
}

TEST(ServerProcess, AddPlayerProvisionsAnAccountOnce) {
    TempDir dir;
    const std::string db = (dir / "provision.db").string();
    // The statistic is the lowest int32, so no reported value can rank below this account.
    Child add({"add-player", "--custom-id", "anchor", "--db", db, "--display-name", "마지막", "--playfab-id",
               "00000000000000FF", "--statistic", "record=-2147483648"});
    EXPECT_EQ(add.ReadLine(), "00000000000000FF");
    EXPECT_EQ(add.Wait(), 0);
    // The same custom id a second time must fail with 1. An unacceptable display name gives 2, so
    // a calling script can tell the two apart.
    Child again({"add-player", "--custom-id", "anchor", "--db", db});
    EXPECT_EQ(again.Wait(), 1);
    Child badName({"add-player", "--custom-id", "other", "--db", db, "--display-name", "ab"});
    EXPECT_EQ(badName.Wait(), 2);

    ServerHarness server({}, db);
    // The provisioned anchor ends the board; nobody signs in as it.
    const Reply login = server.Call("LoginWithCustomID", {{"TitleId", "SLINGCELL"}, {"CustomId", "anchor"}});
    EXPECT_EQ(login.ErrorCode(), 1089) << login.Raw;
    const auto player = server.Login("someone");
    // -987 is above the anchor's value, so the new player takes row 0 and the anchor row 1.
    // Exactly two rows also shows that the refused account "other" left nothing on the board.
    ASSERT_TRUE(server.Call("UpdatePlayerStatistics", {{"Statistics", {{{"StatisticName", "record"}, {"Value", -987}}}}},
                            player.Ticket).Ok());
    const Reply board = server.Call("GetLeaderboard", {{"StatisticName", "record"}, {"StartPosition", 0}}, player.Ticket);
    ASSERT_EQ(board.Data().at("Leaderboard").size(), 2u);
    EXPECT_EQ(board.Data().at("Leaderboard")[1].at("PlayFabId"), "00000000000000FF") << "the anchor sits at the bottom";
    EXPECT_EQ(board.Data().at("Leaderboard")[1].at("DisplayName"), "마지막");
}

TEST(ServerProcess, RefusesADatabaseItCannotUse) {
    TempDir dir;
    const auto notDb = dir / "not-a-database.db";
    {
        std::FILE* f = std::fopen(notDb.c_str(), "w");
        std::fputs("this is not a database, just text that is long enough to look like a header.......", f);
        std::fclose(f);
    }
    // The same file is tried both ways: the embedded server reports through Start's result and its
    // error text, the process through its exit code.
    slingcell::server::EmbeddedServer server({.DatabasePath = notDb});
    std::string error;
    EXPECT_FALSE(server.Start(error));
    EXPECT_FALSE(error.empty());
    Child child({"--listen", "127.0.0.1:0", "--db", notDb.string()});
    EXPECT_EQ(child.Wait(), 1);
}

TEST(ServerProcess, VerboseLogsOneLinePerRequestAndNeverATicket) {
    TempDir dir;
    const std::string db = (dir / "logged.db").string();
    const std::string log = (dir / "server.log").string();
    std::string ticket;
    {
        // Only stderr is redirected to the log file. Standard output stays connected to the test,
        // so ReadLine still gets the line with the port.
        Child child({"-c", "exec \"$0\" \"$@\" 2>" + log, SLINGCELL_SERVER_BINARY, "--listen", "127.0.0.1:0", "--db",
                     db, "-v"},
                    "/bin/sh");
        const std::string line = child.ReadLine();
        const std::string prefix = "listening on http://127.0.0.1:";
        ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
        httplib::Client client("127.0.0.1", std::stoi(line.substr(prefix.size())));
        client.set_read_timeout(5s);
        auto login = client.Post("/Client/LoginWithCustomID",
                                 json{{"TitleId", "SLINGCELL"}, {"CustomId", "secret-device-id"}, {"CreateAccount", true}}.dump(),
                                 "application/json");
        ASSERT_TRUE(login && login->status == 200);
        ticket = json::parse(login->body)["data"]["SessionTicket"];
        const httplib::Headers auth = {{"X-Authorization", ticket}};
        ASSERT_TRUE(client.Post("/Client/UpdateUserData", auth, R"({"Data":{"level":"4"}})", "application/json"));
        // Only an answer is required here; that it was a 401 is checked through the log line
        // further down.
        ASSERT_TRUE(client.Post("/Client/GetUserData", httplib::Headers{{"X-Authorization", "forged-ticket"}}, "{}",
                                "application/json"));
    }  // SIGTERM: the server stops and its log is complete
    std::ifstream in(log);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> requestLines;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.find("127.0.0.1 POST ") != std::string::npos) requestLines.push_back(line);
    // One line each for the login, the save and the forged read. They were sent one after another,
    // so the indexes below follow that order.
    ASSERT_EQ(requestLines.size(), 3u) << text;
    EXPECT_NE(requestLines[0].find("LoginWithCustomID: 200 OK"), std::string::npos) << requestLines[0];
    EXPECT_NE(requestLines[2].find("GetUserData: 401 NotAuthenticated"), std::string::npos) << requestLines[2];
    // Searches the whole log and not just the request lines, so a ticket or device id in any other
    // message fails the test as well.
    for (const std::string& secret : {ticket, std::string("forged-ticket"), std::string("secret-device-id")})
        EXPECT_EQ(text.find(secret), std::string::npos) << "the log shows a secret: " << secret;
}

TEST(ServerProcess, ABackupTakenWhileSavesArriveOpensWithEverySaveAcknowledgedBeforeIt) {
    TempDir dir;
    const std::string db = (dir / "live.db").string();
    Child child({"--listen", "127.0.0.1:0", "--db", db});
    const std::string line = child.ReadLine();
    const std::string prefix = "listening on http://127.0.0.1:";
    ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
    const int port = std::stoi(line.substr(prefix.size()));
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(5s);
    auto login = client.Post("/Client/LoginWithCustomID",
                             json{{"TitleId", "SLINGCELL"}, {"CustomId", "saver"}, {"CreateAccount", true}}.dump(),
                             "application/json");
    ASSERT_TRUE(login && login->status == 200);
    const httplib::Headers auth = {{"X-Authorization", json::parse(login->body)["data"]["SessionTicket"]}};
    // acked carries progress from the saver to the main thread and stop goes the other way; both
    // are atomic because the two threads run at the same time.
    std::atomic<int> acked{0};
    std::atomic<bool> stop{false};
    std::thread saver([&] {
        httplib::Client c("127.0.0.1", port);
        c.set_read_timeout(5s);
        for (int n = 1; n <= 5000 && !stop; ++n) {
            auto r = c.Post("/Client/UpdateUserData", auth, json{{"Data", {{"level", std::to_string(n)}}}}.dump(),
                            "application/json");
            if (!r || r->status != 200) return;
            acked = n;
        }
    });
    while (acked < 50) std::this_thread::sleep_for(1ms);
    // Read before the backup process starts, so every save up to this number was already
    // acknowledged and has to be in the copy.
    const int before = acked;
    Child backup({"backup", "--db", db, "--to", (dir / "copy.db").string()});
    EXPECT_EQ(backup.Wait(), 0);
    // Set only after the backup has ended, so that saves can keep arriving while the copy is being
    // made.
    stop = true;
    saver.join();
    Child again({"backup", "--db", db, "--to", (dir / "copy.db").string()});
    EXPECT_EQ(again.Wait(), 1) << "a backup must not overwrite a file";

    ServerHarness restored({}, dir / "copy.db");
    const Reply relogin = restored.Call("LoginWithCustomID", {{"TitleId", "SLINGCELL"}, {"CustomId", "saver"}});
    ASSERT_TRUE(relogin.Ok()) << relogin.Raw;
    const Reply data = restored.Call("GetUserData", json::object(), relogin.Data().at("SessionTicket"));
    ASSERT_TRUE(data.Ok());
    // At least, not equal: with before at 52, a copy that holds 60 is just as good, since later
    // saves may or may not have been caught.
    EXPECT_GE(std::stoi(data.Data().at("Data").at("level").at("Value").get<std::string>()), before);
}

}  // namespace
