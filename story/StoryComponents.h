#pragma once
// The story module's components for the registry.

namespace slingcell {

// Registers StoryManager (once).
void RegisterStoryComponents();

}  // namespace slingcell
