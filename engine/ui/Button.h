#pragma once
// A clickable control. A click that reaches the button (the interface event system's
// press and release on the same object, or an injected click, bubbling from the
// object hit to the nearest click handler) raises its click listeners, when the
// button is interactable. A non-interactable button swallows the click (its parent
// does not get it); a disabled Button component is not a handler at all, so the click
// goes on to the nearest handler above it.
//
// Listeners (see ListenerList.h): the data listeners "OnClick" from the scene, then
// the code listeners added with AddListener. RemoveAllListeners clears the code
// listeners and keeps the scene's bindings.
//
// A Cancel button is what the back action presses: Escape on the desktop, the back
// key on Android. The interface event system clicks the topmost shown, interactable
// Cancel button once per press of the key (a window's close or "no" button), and
// tells the frame the key was used (Input::BackHandled). Main thread only.

#include <functional>

#include "engine/core/Component.h"
#include "engine/core/Math.h"
#include "engine/core/Registry.h"
#include "engine/ui/ListenerList.h"

namespace engine {

class Button : public Component {
public:
    bool Interactable = true;
    bool Cancel = false;   // pressed by the back action (Escape, Android's back key)
    // Tints the drawing side multiplies into the graphic on the button's object.
    engine::Color NormalColor{1.0f, 1.0f, 1.0f, 1.0f};
    engine::Color PressedColor{0.78f, 0.78f, 0.78f, 1.0f};
    engine::Color DisabledColor{0.78f, 0.78f, 0.78f, 0.5f};

    ListenerList<> ClickListeners;   // data name "OnClick"

    ListenerId AddListener(std::function<void()> listener) { return ClickListeners.Add(std::move(listener)); }
    bool RemoveListener(ListenerId id) { return ClickListeners.Remove(id); }
    void RemoveAllListeners() { ClickListeners.RemoveAll(); }

    // Raises the click listeners as a click would: only while the button is active,
    // enabled and interactable.
    void Click();

    // Pressed: a pointer went down on the button and is still held (for drawing).
    [[nodiscard]] bool IsPressed() const { return pressed; }
    void SetPressed(bool value) { pressed = value; }   // the event system's
    // The tint for the current state.
    [[nodiscard]] engine::Color CurrentTint() const;

    void OnClick(PointerEvent& event) override;
    void OnDisable() override { pressed = false; }

    static void Describe(TypeBuilder<Button>& t);

private:
    bool pressed = false;
};

}  // namespace engine
