#pragma once
// The custom-identifier sign-in window. Each time it is enabled its field shows the
// last identifier that signed in (the preferences key "TesterId"), or nothing. Login()
// hands the whole field text, untrimmed, to the account client's PCLogin; the window
// hides itself only when that sign-in succeeds (a failure toasts and leaves it open
// with the text as typed). Opened by a control of the menu scene. Main thread only.

#include "engine/core/Component.h"
#include "engine/core/Handle.h"
#include "engine/core/Registry.h"

namespace engine {
class InputField;
}

namespace slingcell {

class LoginWindow : public engine::Component {
public:
    engine::Handle<engine::InputField> name;

    void Show();
    void Hide();
    void Login();
    void QuitGame();

    void OnEnable() override;
    static void Describe(engine::TypeBuilder<LoginWindow>& t);
};

}  // namespace slingcell
