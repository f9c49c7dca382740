// Fuzz target for the server's request handling below the network layer: the bytes
// are one request to ApiService::Handle, as the HTTP front hands it over.
//
//   line 1: the operation ("LoginWithCustomID", "UpdateUserData", ...)
//   line 2: the X-Authorization header; "@" stands for a valid session ticket
//   rest:   the body
//
// Every request must get an answer: a JSON envelope with an HTTP status, never an
// exception, a crash or a sanitizer report. One store (SQLite in a temporary file)
// serves all inputs, so requests build on what earlier ones stored.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <unistd.h>

#include "server/ApiService.h"
#include "server/PlayerStore.h"
#include "server/ServerConfig.h"

namespace {

namespace server = slingcell::server;

struct Service {
    std::filesystem::path dir;
    std::unique_ptr<server::PlayerStore> store;
    std::unique_ptr<server::ApiService> api;
    std::string ticket;

    Service() {
        dir = std::filesystem::temp_directory_path() / ("slingcell-fuzz-server-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        store = server::PlayerStore::Open((dir / "server.db").string(), server::ServerConfig{});
        api = std::make_unique<server::ApiService>(*store);
        server::ApiRequest login;
        login.Operation = "LoginWithCustomID";
        login.ContentType = "application/json";
        login.Body = R"({"TitleId": ")" + server::ServerConfig{}.TitleId + R"(", "CustomId": "fuzz", "CreateAccount": true})";
        const server::ApiResponse reply = api->Handle(login);
        const std::string key = "\"SessionTicket\":\"";
        const size_t at = reply.Body.find(key);
        if (at != std::string::npos) ticket = reply.Body.substr(at + key.size(), reply.Body.find('"', at + key.size()) - at - key.size());
    }
    ~Service() {
        api.reset();
        store.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

Service& TheService() {
    static Service service;
    return service;
}

std::string_view NextLine(std::string_view& rest) {
    const size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    return line;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    TheService();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Service& service = TheService();
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    server::ApiRequest request;
    request.Operation = std::string(NextLine(rest));
    const std::string_view auth = NextLine(rest);
    request.Authorization = auth == "@" ? service.ticket : std::string(auth);
    request.ContentType = "application/json";
    request.Body = std::string(rest);
    const server::ApiResponse reply = service.api->Handle(request);
    if (reply.HttpStatus < 200 || reply.HttpStatus > 599 || reply.Body.empty() || reply.Body.front() != '{') {
        std::fprintf(stderr, "an answer that is no JSON envelope: %d %s\n", reply.HttpStatus, reply.Body.c_str());
        std::abort();
    }
    return 0;
}
