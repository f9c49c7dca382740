/*
 * Chooses the player store from the form of location alone; the PostgreSQL one connects and
 * prepares its schema while being constructed.
 */
#include "server/PlayerStore.h"
#include "server/PostgresStore.h"
#include "server/SqliteStore.h"

namespace slingcell::server {

std::unique_ptr<PlayerStore> PlayerStore::Open(const std::string& location, ServerConfig config) {
    if (IsPostgresUrl(location)) return std::make_unique<PostgresStore>(location, std::move(config));
    // Whatever is not recognised as a PostgreSQL URL, even a mistyped scheme, is taken as a file
    // path.
    return std::make_unique<SqliteStore>(location, std::move(config));
}

}  // namespace slingcell::server
