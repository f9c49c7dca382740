#pragma once
// Types a rich-text line into the Text on this object, CharactersPerSecond visible
// characters per second of game time, then waits Pause seconds and starts again.
// Tags (<color=...>, <b>) are never cut: each step shows the text up to the next
// visible character with every tag before it. Main thread only.

#include <string>

#include "engine/core/Component.h"
#include "engine/core/Registry.h"
#include "engine/core/Routine.h"

namespace slingcell::demo {

class DemoTypewriter final : public engine::Component {
public:
    std::string Line;
    float CharactersPerSecond = 12.0f;
    float Pause = 3.0f;

    void OnStart() override;

    static void Describe(engine::TypeBuilder<DemoTypewriter>& t);

private:
    engine::Routine Type();
};

}  // namespace slingcell::demo
