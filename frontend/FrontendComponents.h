#pragma once
// Registers the front end's components: the menu controller, the login and nickname
// windows, the story and chest collection windows, the story dump aid, the settings
// panel and the toast service.

namespace slingcell {

void RegisterFrontendComponents();

}  // namespace slingcell
