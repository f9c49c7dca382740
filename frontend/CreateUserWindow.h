#pragma once
// The nickname window of a newly registered player, opened by the menu when the
// account client reports a player without a nickname. CreateUser() hands the whole
// field text, untrimmed, to the account client's CreateUser (which refuses names
// shorter than three characters, taken names and failed registrations with a toast);
// the window hides itself only when the registration succeeds. It offers no other
// way to close it than quitting. Main thread only.

#include "engine/core/Component.h"
#include "engine/core/Handle.h"
#include "engine/core/Registry.h"

namespace engine {
class InputField;
}

namespace slingcell {

class CreateUserWindow : public engine::Component {
public:
    engine::Handle<engine::InputField> name;

    void Show();
    void Hide();
    void CreateUser();
    void QuitGame();

    static void Describe(engine::TypeBuilder<CreateUserWindow>& t);
};

}  // namespace slingcell
