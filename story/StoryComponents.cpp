/*
 * Puts StoryManager into the global component registry; a static flag makes later calls do
 * nothing.
 */
#include "story/StoryComponents.h"

#include "engine/core/Registry.h"
#include "story/StoryManager.h"

namespace slingcell {

void RegisterStoryComponents() {
    static bool done = false;
    if (done) return;
    done = true;
    engine::Registry::Global().Register<StoryManager>("StoryManager");
}

}  // namespace slingcell
