#pragma once
// Registers the menu scene's components: the menu controller, the login and nickname
// windows, the story and chest collection windows and the story dump aid.

namespace slingcell {

void RegisterFrontendComponents();

}  // namespace slingcell
