/*
 * Binds each front end component class to the name it is registered under in the global registry.
 * SettingManager has no entry, since it has only static accessors and cannot be constructed.
 */
#include "frontend/FrontendComponents.h"

#include "engine/core/Registry.h"
#include "frontend/ChestWindow.h"
#include "frontend/CreateUserWindow.h"
#include "frontend/FullStory.h"
#include "frontend/LoginWindow.h"
#include "frontend/MenuScene.h"
#include "frontend/SettingMenu.h"
#include "frontend/StoryWindow.h"
#include "frontend/ToastManager.h"

namespace slingcell {

void RegisterFrontendComponents() {
    engine::Registry& r = engine::Registry::Global();
    // The string is the registered name, so renaming a class leaves it unchanged.
    r.Register<MenuScene>("MenuScene");
    r.Register<LoginWindow>("LoginWindow");
    r.Register<CreateUserWindow>("CreateUserWindow");
    r.Register<StoryWindow>("StoryWindow");
    r.Register<ChestWindow>("ChestWindow");
    r.Register<FullStory>("FullStory");
    r.Register<SettingMenu>("SettingMenu");
    r.Register<ToastManager>("ToastManager");
}

}  // namespace slingcell
