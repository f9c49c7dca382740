#include "engine/ui/InputField.h"

#include <algorithm>

#include "engine/core/Input.h"
#include "engine/core/PointerEvent.h"
#include "engine/core/Runtime.h"
#include "engine/core/SceneObject.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiSystem.h"
#include "engine/ui/Utf8.h"

namespace engine {

bool InputField::Assign(std::string value) {
    if (CharacterLimit > 0) value.resize(utf8::PrefixBytes(value, static_cast<size_t>(CharacterLimit)));
    if (value == text) return false;
    text = std::move(value);
    UpdateVisuals();
    return true;
}

void InputField::SetText(std::string value) {
    if (Assign(std::move(value))) OnValueChanged.Invoke(text);
}

void InputField::SetTextWithoutNotify(std::string value) { Assign(std::move(value)); }

void InputField::Focus() {
    if (focused || !Interactable || !IsActiveAndEnabled()) return;
    focused = true;
    if (UiSystem* ui = UiSystem::Of(GetRuntime())) ui->SetFocus(this);
}

void InputField::EndEdit() {
    if (!focused) return;
    focused = false;
    composition.clear();
    if (UiSystem* ui = UiSystem::Of(GetRuntime()); ui && ui->FocusedField() == this) ui->SetFocus(nullptr);
    OnEndEdit.Invoke(text);
}

void InputField::ProcessInput(const Input& input) {
    if (!focused) return;
    composition = input.Composition();
    const std::string& typed = input.Text();
    std::string edited = text;
    bool done = false;
    // While the IME composes, Backspace edits the composition, not the text.
    // Typed text beyond the limit is never taken, so a Backspace after it removes
    // what is shown.
    auto type = [&](std::string_view more) {
        edited += more;
        if (CharacterLimit > 0) edited.resize(utf8::PrefixBytes(edited, static_cast<size_t>(CharacterLimit)));
    };
    auto press = [&](Key key) {
        if (key == Key::Backspace && composition.empty()) utf8::PopBack(edited);
        else if (key == Key::Return) done = true;
    };
    if (!input.KeyPresses().empty()) {
        // Every press, repeats included, where it fell among the typed text.
        size_t at = 0;
        for (const KeyPress& p : input.KeyPresses()) {
            if (done) break;
            const size_t upTo = std::min<size_t>(p.TextAt, typed.size());
            if (upTo > at) type(std::string_view(typed).substr(at, upTo - at)), at = upTo;
            press(p.Key);
        }
        if (!done && at < typed.size()) type(std::string_view(typed).substr(at));
    } else {
        // Input that lists no presses (an older recording): one per key going down.
        type(typed);
        if (input.GetKeyDown(Key::Backspace)) press(Key::Backspace);
        if (input.GetKeyDown(Key::Return)) press(Key::Return);
    }
    SetText(std::move(edited));
    if (done) EndEdit();
}

void InputField::OnDisable() {
    // Deactivation (a window closing, a scene unloading) ends editing silently: the
    // listeners may belong to objects that are going away with it.
    if (!focused) return;
    focused = false;
    composition.clear();
    if (UiSystem* ui = UiSystem::Of(GetRuntime()); ui && ui->FocusedField() == this) ui->SetFocus(nullptr);
}

void InputField::OnClick(PointerEvent& event) {
    event.Used = true;
    Focus();
}

void InputField::UpdateVisuals() {
    if (Text* label = TextComponent.Get()) label->SetText(text);
    if (SceneObject* placeholder = PlaceholderObject.Get(); placeholder && placeholder->ActiveSelf() != text.empty())
        placeholder->SetActive(text.empty());
}

void InputField::Describe(TypeBuilder<InputField>& t) {
    t.Field("Placeholder", &InputField::Placeholder);
    t.Field("CharacterLimit", &InputField::CharacterLimit);
    t.Field("Interactable", &InputField::Interactable);
    t.Field("TextComponent", &InputField::TextComponent);
    t.Field("PlaceholderObject", &InputField::PlaceholderObject);
    t.Property("Text", &InputField::SetTextWithoutNotify);
    t.Field("OnValueChanged", &InputField::OnValueChanged);
    t.Field("OnEndEdit", &InputField::OnEndEdit);
    t.Method("SetText", &InputField::SetText);
}

}  // namespace engine
