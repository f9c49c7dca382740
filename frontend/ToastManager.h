#pragma once
// The game's one toast service: short status and error messages over the game.
//
// One instance lives for the whole program run (engine::SingleInstance): the first one
// created becomes Instance() and its scene object is kept across scene loads; a further
// one (created when the first scene loads again) destroys its own scene object at once
// and changes nothing. Show() hands the text to the platform's toast (the engine's ToastService:
// an overlay bubble on desktop, a record in the toast service in every run)
// and returns at once; it never fails and never waits. Main thread only.

#include <string>

#include "engine/core/Registry.h"
#include "engine/core/SingleInstance.h"

namespace slingcell {

class ToastManager : public engine::SingleInstance<ToastManager, engine::Duplicate::DestroyObject> {
public:
    // Shows message as a short toast. Earlier toasts are neither cancelled nor replaced.
    void Show(const std::string& message);

    static void Describe(engine::TypeBuilder<ToastManager>& t);
};

}  // namespace slingcell
