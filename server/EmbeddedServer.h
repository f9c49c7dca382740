#pragma once
// The local PlayFab-compatible server over HTTP: the game starts one in-process when
// no hosted title or server URL is configured, and slingcell-server runs one alone.
//
// Start() opens the database, binds (by default a free port on 127.0.0.1) and serves
// POST /Client/{Operation} on a pool of threads until Stop(), which waits for the
// requests being handled to finish. Requests larger than the configured body limit
// are refused with a PlayFab BodyTooLarge reply before they are read.
// Construct, Start and Stop from one thread; BaseUrl and Port are safe anywhere.

#include "server/ServerConfig.h"

#include <filesystem>
#include <memory>
#include <string>

namespace slingcell::server {

class PlayerStore;

struct EmbeddedServerDef {
    std::filesystem::path DatabasePath;  // SQLite file, created when missing
    std::string Host = "127.0.0.1";      // address to bind; loopback unless told otherwise
    int Port = 0;                        // 0 = any free port
    ServerConfig Config;
};

class EmbeddedServer {
public:
    explicit EmbeddedServer(EmbeddedServerDef def);
    ~EmbeddedServer();  // Stop()
    EmbeddedServer(const EmbeddedServer&) = delete;
    EmbeddedServer& operator=(const EmbeddedServer&) = delete;

    // Returns true once the server accepts connections; false with a sentence in
    // error when the database cannot be opened or the address cannot be bound.
    bool Start(std::string& error);

    // Stops accepting, waits for running handlers, closes the database. Idempotent.
    void Stop();

    [[nodiscard]] bool IsRunning() const;
    [[nodiscard]] int Port() const;        // the bound port, 0 before Start
    [[nodiscard]] std::string BaseUrl() const;  // "http://127.0.0.1:PORT"

    // The store behind the server (for provisioning accounts); null before Start.
    [[nodiscard]] PlayerStore* Store();

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

}  // namespace slingcell::server
