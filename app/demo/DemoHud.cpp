/*
 * Handlers that turn the demo's control events into toasts, label texts and changes to the cell.
 * Each one looks up its target when called and skips whatever is absent, so a scene may leave
 * handles unset.
 */
#include "app/demo/DemoHud.h"

#include <cstdio>

#include "engine/core/Runtime.h"
#include "engine/core/SceneObject.h"
#include "engine/physics/Body.h"
#include "engine/render/Animator.h"
#include "engine/ui/Text.h"
#include "engine/ui/ToastService.h"

namespace slingcell::demo {

void DemoHud::OnStart() {
    if (auto* toasts = engine::ToastService::Of(GetRuntime()); toasts && !Welcome.empty()) toasts->Show(Welcome);
}

void DemoHud::Greet() {
    if (auto* toasts = engine::ToastService::Of(GetRuntime())) toasts->Show(Greeting);
}

// The cell and the label are updated independently: a cell without a Body still gets its value
// shown, and a missing label doesn't stop the gravity change.
void DemoHud::SetGravity(float value) {
    if (engine::SceneObject* cell = Cell.Get())
        if (auto* body = cell->GetComponent<engine::Body>()) body->SetGravityScale(value);
    if (engine::Text* label = GravityLabel.Get()) {
        char text[32];
        // The Korean word and the space take 7 bytes in UTF-8, leaving room for usual values;
        // snprintf cuts a longer text to the buffer and still terminates it. 0.5 ends the label
        // with "0.5".
        std::snprintf(text, sizeof text, "중력 %.1f", static_cast<double>(value));
        label->SetText(text);
    }
}

void DemoHud::SetWhite(bool on) {
    if (engine::SceneObject* cell = Cell.Get())
        if (auto* animator = cell->GetComponent<engine::Animator>()) animator->SetBool("IsWhite", on);
}

// An empty name brings back the prompt asking for one instead of a greeting with a gap in it.
void DemoHud::SetName(std::string name) {
    if (engine::Text* label = NameLabel.Get())
        label->SetText(name.empty() ? std::string("이름을 알려 주세요") : "반가워요, " + name + "님!");
}

void DemoHud::Describe(engine::TypeBuilder<DemoHud>& t) {
    t.Field("Greeting", &DemoHud::Greeting);
    t.Field("Welcome", &DemoHud::Welcome);
    t.Field("Cell", &DemoHud::Cell);
    t.Field("GravityLabel", &DemoHud::GravityLabel);
    t.Field("NameLabel", &DemoHud::NameLabel);
    // The controls in the scene file are bound to these methods, so a changed name here has to be
    // changed there too.
    t.Method("Greet", &DemoHud::Greet);
    t.Method("SetGravity", &DemoHud::SetGravity);
    t.Method("SetWhite", &DemoHud::SetWhite);
    t.Method("SetName", &DemoHud::SetName);
}

}  // namespace slingcell::demo
