/*
 * Runs an embedded server for a test and talks to it over real HTTP on loopback. The constructor
 * picks a database, either a fresh PostgreSQL one, a temporary file or a location given by the
 * caller, and then starts the server. Login and NamedPlayer build on the request calls to set up
 * players. Errors are recorded as test failures instead of thrown, so callers go on with empty
 * results.
 */
#include "tests/server/ServerHarness.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>

namespace slingcell::test {

#ifdef SLINGCELL_TEST_POSTGRES
bool ServerHarness::OnPostgres() { return true; }
#else
bool ServerHarness::OnPostgres() { return false; }
#endif

// An empty result means that no cluster is available: the variable is unset, or no line could be
// read from the url file.
std::string PostgresAdminUrl() {
    const char* dir = std::getenv("SLINGCELL_TEST_PGDIR");
    if (!dir) return {};
    std::ifstream in(std::filesystem::path(dir) / "url");
    std::string url;
    std::getline(in, url);
    return url;
}

namespace {

// Meant for statements that return no rows, since only PGRES_COMMAND_OK passes. A failed
// connection still has to be released with PQfinish.
void AdminExec(const std::string& sql) {
    const std::string url = PostgresAdminUrl();
    PGconn* conn = PQconnectdb(url.c_str());
    if (PQstatus(conn) != CONNECTION_OK) {
        ADD_FAILURE() << "cannot reach the test cluster: " << PQerrorMessage(conn);
        PQfinish(conn);
        return;
    }
    PGresult* r = PQexec(conn, sql.c_str());
    if (PQresultStatus(r) != PGRES_COMMAND_OK) ADD_FAILURE() << sql << ": " << PQerrorMessage(conn);
    PQclear(r);
    PQfinish(conn);
}

}  // namespace

std::string CreatePostgresDatabase(std::string& name) {
    static std::atomic<int> counter{0};
    // The process id separates test programs running side by side, and the counter separates
    // databases within one program, for example t4321_0 and t4321_1.
    name = "t" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
    AdminExec("CREATE DATABASE " + name);
    std::string url = PostgresAdminUrl();
    const auto slash = url.find("/postgres?");
    // Swaps the database name and keeps the query: ".../postgres?host=x" becomes
    // ".../t4321_0?host=x".
    return url.substr(0, slash) + "/" + name + url.substr(slash + std::string("/postgres").size());
}

// FORCE ends sessions still connected to the database, which would otherwise make the drop fail.
void DropPostgresDatabase(const std::string& name) { AdminExec("DROP DATABASE IF EXISTS " + name + " WITH (FORCE)"); }

ServerHarness::ServerHarness(server::ServerConfig c, std::filesystem::path file) : config(std::move(c)) {
    if (file.empty() && OnPostgres()) {
        // createdDatabase is filled only in this branch, so the destructor never drops a database
        // that was passed in.
        db = CreatePostgresDatabase(createdDatabase);
    } else if (file.empty()) {
        dir = std::make_unique<TempDir>();
        db = dir->Path() / "server.db";
    } else {
        db = std::move(file);
    }
    Start();
}

ServerHarness::~ServerHarness() {
    // The server goes first, so that it is not using the database when it is dropped.
    Stop();
    if (!createdDatabase.empty()) DropPostgresDatabase(createdDatabase);
}

// The database location and configuration are kept in the harness, so calling Start after Stop
// opens the same data again. After a failed start the server pointer is empty, and Post then
// returns a default reply.
void ServerHarness::Start() {
    server::EmbeddedServerDef def;
    def.DatabasePath = db;
    def.Config = config;
    server = std::make_unique<server::EmbeddedServer>(def);
    std::string error;
    if (!server->Start(error)) {
        ADD_FAILURE() << "the server did not start: " << error;
        server.reset();
    }
}

void ServerHarness::Stop() {
    if (server) server->Stop();
    server.reset();
}

Reply ServerHarness::Post(const std::string& operation, const std::string& body, const std::string& ticket,
                          const std::string& contentType,
                          const std::vector<std::pair<std::string, std::string>>& extra) {
    Reply reply;
    if (!server) return reply;
    httplib::Client client("127.0.0.1", server->Port());
    client.set_connection_timeout(std::chrono::seconds(5));
    client.set_read_timeout(std::chrono::seconds(10));
    httplib::Headers headers;
    if (!ticket.empty()) headers.emplace("X-Authorization", ticket);
    for (const auto& [name, value] : extra) headers.emplace(name, value);
    auto result = client.Post(("/Client/" + operation).c_str(), headers, body, contentType.c_str());
    if (!result) return reply;
    reply.Http = result->status;
    reply.Raw = result->body;
    // Parsing without exceptions yields a discarded value for a body that is not JSON; Raw still
    // holds the text.
    reply.Body = json::parse(result->body, nullptr, false);
    return reply;
}

TestPlayer ServerHarness::Login(const std::string& customId) {
    const Reply r = Call("LoginWithCustomID", {{"TitleId", config.TitleId}, {"CustomId", customId}, {"CreateAccount", true}});
    EXPECT_TRUE(r.Ok()) << r.Raw;
    if (!r.Ok()) return {};
    return {r.Data().value("PlayFabId", ""), r.Data().value("SessionTicket", "")};
}

TestPlayer ServerHarness::NamedPlayer(const std::string& customId, const std::string& displayName) {
    TestPlayer p = Login(customId);
    const Reply r = Call("UpdateUserTitleDisplayName", {{"DisplayName", displayName}}, p.Ticket);
    EXPECT_TRUE(r.Ok()) << r.Raw;
    return p;
}

}  // namespace slingcell::test
