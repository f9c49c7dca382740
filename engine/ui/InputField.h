#pragma once
// A one-line text input. A click on it focuses it (when interactable); a press
// anywhere else, Return, or deactivation ends editing. While focused, the text the
// keyboard or IME commits each frame (Input::Text) is appended at the end, up to
// CharacterLimit characters (code points: a Korean syllable counts one; 0 = no
// limit); Backspace removes the last character, once per press and again at the
// system's key repeat while held (Input::KeyPresses, in the order of the typing). The IME composition in progress
// (Input::Composition) is exposed for drawing but is not part of the text.
//
// Events: OnValueChanged(text) after every change of the text (typing, Backspace,
// SetText); OnEndEdit(text) when editing ends. SetTextWithoutNotify changes it
// silently. Shows itself through two optional objects it keeps up to date:
// TextComponent (a Text that shows the text) and PlaceholderObject (active while the
// text is empty; Placeholder is its wording for a drawing side without one).
// The desktop starts SDL text input while a field is focused (UiSystem::FocusedField).
// Main thread only.

#include <string>

#include "engine/core/Component.h"
#include "engine/core/Handle.h"
#include "engine/core/Registry.h"
#include "engine/ui/ListenerList.h"

namespace engine {

class Input;
class Text;

class InputField : public Component {
public:
    std::string Placeholder;
    int CharacterLimit = 0;
    bool Interactable = true;
    Handle<Text> TextComponent;
    ObjectHandle PlaceholderObject;
    ListenerList<std::string> OnValueChanged;
    ListenerList<std::string> OnEndEdit;

    [[nodiscard]] const std::string& GetText() const { return text; }
    void SetText(std::string value);
    void SetTextWithoutNotify(std::string value);
    [[nodiscard]] bool IsFocused() const { return focused; }
    [[nodiscard]] const std::string& Composition() const { return composition; }

    // Focus and editing, normally driven by the interface event system.
    void Focus();
    void EndEdit();
    // Applies one frame of keyboard input while focused.
    void ProcessInput(const Input& input);

    // Applies CharacterLimit to text loaded from data, and shows it.
    void OnEnable() override {
        Assign(text);
        UpdateVisuals();
    }
    void OnDisable() override;
    void OnClick(PointerEvent& event) override;

    static void Describe(TypeBuilder<InputField>& t);

private:
    // Applies the limit; returns whether the text changed.
    bool Assign(std::string value);
    void UpdateVisuals();

    std::string text;
    std::string composition;
    bool focused = false;
};

}  // namespace engine
