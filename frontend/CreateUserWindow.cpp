#include "frontend/CreateUserWindow.h"

#include "engine/core/Runtime.h"
#include "engine/core/SceneObject.h"
#include "engine/ui/InputField.h"
#include "online/PlayfabManager.h"

namespace slingcell {

void CreateUserWindow::Show() { Object().SetActive(true); }

void CreateUserWindow::Hide() { Object().SetActive(false); }

void CreateUserWindow::CreateUser() {
    PlayfabManager* account = PlayfabManager::Instance();
    engine::InputField* field = name.Get();
    if (!account || !field) return;
    engine::Handle<CreateUserWindow> self(this);
    account->CreateUser(field->GetText(), [self] {
        if (CreateUserWindow* window = self.Get()) window->Hide();
    });
    // The press on 만들기 ended editing; the player stays in the field, so a refused
    // name (too short, taken) is corrected at once. A success closes the window, and
    // the field with it.
    if (Object().ActiveInHierarchy()) field->Focus();
}

void CreateUserWindow::QuitGame() { GetRuntime().Quit(); }

void CreateUserWindow::Describe(engine::TypeBuilder<CreateUserWindow>& t) {
    t.Field("name", &CreateUserWindow::name);
    t.Method("Show", &CreateUserWindow::Show);
    t.Method("Hide", &CreateUserWindow::Hide);
    t.Method("CreateUser", &CreateUserWindow::CreateUser);
    t.Method("QuitGame", &CreateUserWindow::QuitGame);
}

}  // namespace slingcell
