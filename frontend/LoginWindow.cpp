/*
 * Passes the typed identifier to the account client and closes the window from the success
 * callback. The field is filled again at each enabling, which replaces text left from an earlier
 * opening.
 */
#include "frontend/LoginWindow.h"

#include "engine/core/Runtime.h"
#include "engine/core/SceneObject.h"
#include "engine/platform/PlatformServices.h"
#include "engine/ui/InputField.h"
#include "online/PlayfabManager.h"

namespace slingcell {

void LoginWindow::OnEnable() {
    if (engine::InputField* field = name.Get())
        field->SetText(engine::PlatformServices::Of(GetRuntime()).Prefs().GetString(PlayfabManager::TESTER_ID_KEY, ""));
}

void LoginWindow::Show() { Object().SetActive(true); }

void LoginWindow::Hide() { Object().SetActive(false); }

void LoginWindow::Login() {
    PlayfabManager* account = PlayfabManager::Instance();
    engine::InputField* field = name.Get();
    if (!account || !field) return;
    // The callback holds a handle and checks it when it runs, instead of keeping a raw this,
    // because the window may be gone by the time the sign-in succeeds.
    engine::Handle<LoginWindow> self(this);
    account->PCLogin(field->GetText(), [self] {
        if (LoginWindow* window = self.Get()) window->Hide();
    });
}

void LoginWindow::QuitGame() { GetRuntime().Quit(); }

void LoginWindow::Describe(engine::TypeBuilder<LoginWindow>& t) {
    t.Field("name", &LoginWindow::name);
    t.Method("Show", &LoginWindow::Show);
    t.Method("Hide", &LoginWindow::Hide);
    t.Method("Login", &LoginWindow::Login);
    t.Method("QuitGame", &LoginWindow::QuitGame);
}

}  // namespace slingcell
