#pragma once
// A local server on a free loopback port with its own database, and a synchronous
// JSON caller for it, for tests that speak raw PlayFab wire format.

#include "server/EmbeddedServer.h"
#include "tests/support/TestSupport.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <string>

namespace slingcell::test {

using nlohmann::json;

struct Reply {
    int Http = 0;       // HTTP status, 0 when the request failed
    json Body;          // parsed body (discarded when not JSON)
    std::string Raw;

    [[nodiscard]] bool Ok() const { return Http == 200 && Body.is_object() && Body.value("code", 0) == 200; }
    [[nodiscard]] int ErrorCode() const { return Body.is_object() ? Body.value("errorCode", 0) : 0; }
    [[nodiscard]] const json& Data() const { return Body.at("data"); }
};

struct TestPlayer {
    std::string PlayFabId;
    std::string Ticket;
};

// The PostgreSQL cluster the test suite started (postgres-fixture.sh), or "" when
// PostgreSQL is not installed.
std::string PostgresAdminUrl();
// A new empty database in that cluster: its URL. dropDatabase removes it.
std::string CreatePostgresDatabase(std::string& name);
void DropPostgresDatabase(const std::string& name);

class ServerHarness {
public:
    // Starts a server on a new database (or on db): a SQLite file in a temporary
    // folder, or in the PostgreSQL build of these tests a fresh database in the
    // suite's cluster, dropped at the end.
    explicit ServerHarness(server::ServerConfig config = {}, std::filesystem::path db = {});
    ~ServerHarness();

    Reply Post(const std::string& operation, const std::string& body, const std::string& ticket = "",
               const std::string& contentType = "application/json",
               const std::vector<std::pair<std::string, std::string>>& headers = {});
    Reply Call(const std::string& operation, const json& body, const std::string& ticket = "") {
        return Post(operation, body.dump(), ticket);
    }

    // Logs in (creating the account); fails the test if that does not work.
    TestPlayer Login(const std::string& customId);
    // Logs in and sets a display name.
    TestPlayer NamedPlayer(const std::string& customId, const std::string& displayName);

    void Stop();
    void Start();  // again, on the same database

    // The running server's store, for provisioning accounts as add-player does.
    [[nodiscard]] server::PlayerStore* Store() { return server ? server->Store() : nullptr; }
    [[nodiscard]] const std::filesystem::path& DatabasePath() const { return db; }
    [[nodiscard]] static bool OnPostgres();
    server::EmbeddedServer* Server() { return server.get(); }
    [[nodiscard]] std::string BaseUrl() const { return server ? server->BaseUrl() : std::string(); }

private:
    std::unique_ptr<TempDir> dir;
    std::string createdDatabase;  // PostgreSQL: the database this harness made
    std::filesystem::path db;
    server::ServerConfig config;
    std::unique_ptr<server::EmbeddedServer> server;
};

}  // namespace slingcell::test
