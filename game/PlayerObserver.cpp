/*
 * Raises the two player events whose listeners return a routine; when nobody listens, the missing
 * result becomes an empty routine.
 */
#include "game/PlayerObserver.h"

#include <utility>

namespace slingcell {

namespace {
engine::Routine Unwrap(std::optional<engine::Routine> routine) {
    if (!routine) return {};
    return std::move(*routine);
}
}  // namespace

engine::Routine PlayerObserver::PlayerActivated() { return Unwrap(OnPlayerActivated.Raise()); }

engine::Routine PlayerObserver::GameOver() { return Unwrap(OnGameOver.Raise()); }

}  // namespace slingcell
