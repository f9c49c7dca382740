#pragma once
// The game's one toast service: short status and error messages over the game.
//
// One instance lives for the whole program run: the first one created becomes
// Instance() and its scene object is kept across scene loads; a further one (created
// when the first scene loads again) destroys its own scene object at once and changes
// nothing. Show() hands the text to the platform's toast (the engine's ToastService:
// an overlay bubble on desktop, a record in the toast service in every run)
// and returns at once; it never fails and never waits. Main thread only.

#include <string>

#include "engine/core/Component.h"
#include "engine/core/Registry.h"

namespace slingcell {

class ToastManager : public engine::Component {
public:
    // The live service, or nullptr before the first one is created and after it is gone.
    [[nodiscard]] static ToastManager* Instance();

    // Shows message as a short toast. Earlier toasts are neither cancelled nor replaced.
    void Show(const std::string& message);

    static void Describe(engine::TypeBuilder<ToastManager>& t);

    void OnCreate() override;
    void OnDestroy() override;

private:
    bool isInstance = false;
};

}  // namespace slingcell
