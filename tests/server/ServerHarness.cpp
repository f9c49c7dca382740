#include "tests/server/ServerHarness.h"

#include <gtest/gtest.h>
#include <httplib.h>

namespace slingcell::test {

ServerHarness::ServerHarness(server::ServerConfig c, std::filesystem::path file) : config(std::move(c)) {
    if (file.empty()) {
        dir = std::make_unique<TempDir>();
        db = dir->Path() / "server.db";
    } else {
        db = std::move(file);
    }
    Start();
}

ServerHarness::~ServerHarness() { Stop(); }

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
