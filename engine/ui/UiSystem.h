#pragma once
// The interface event system. Each frame after input is read (AfterInput) it:
//   1. takes what was under every touch (and the mouse) when the input was read: the
//      topmost interface object whose Graphic has RaycastTarget set (canvas SortOrder,
//      then later siblings over earlier ones, children over parents; RectMask clips);
//   2. turns a press and a release on the same object into a click delivered with
//      Runtime::DispatchClick (it bubbles to the nearest click handler, which learns
//      the object hit), and keeps the pressed button's state for drawing;
//   3. routes a press on a slider, and a drag that starts on a scroll view, to them
//      (a drag of more than DRAG_THRESHOLD pixels on a scroll view is a scroll, not a
//      click); sends the wheel to the scroll view under the mouse;
//   4. ends editing of the focused input field on a press elsewhere, and feeds it the
//      frame's typed text and keys;
//   5. on the back action (Escape, Android's back key) clicks the topmost shown
//      Cancel button, once per press, and marks the key used for the frame.
// It installs Input::SetInterfaceHitTest, so the input hit-tests each touch as it is
// read and Input::IsPointerOverInterface(finger) answers for what was under it then. After the components' late work (LateFrame)
// it moves scroll views (spring, inertia) and raises their change reports.
// Main thread only. Install with InstallUi (UiComponents.h).

#include <memory>
#include <vector>

#include "engine/core/Handle.h"
#include "engine/core/Math.h"
#include "engine/core/System.h"

namespace engine {

class Runtime;
class SceneObject;
class Canvas;
class Graphic;
class Image;
class Text;
class InputField;
class ScrollRect;
class Button;

// One graphic to draw, in drawing order (back to front).
struct UiDrawItem {
    const engine::Graphic* Graphic = nullptr;
    const engine::Image* Image = nullptr;   // set when the graphic is an Image
    const engine::Text* Text = nullptr;     // set when the graphic is a Text
    engine::Rect ScreenRect;                // canvas pixels, y up
    engine::Rect Clip;                      // draw only inside this
    engine::Color Tint{};                   // Color times the state tint of a button on the same object
};

class UiSystem final : public System {
public:
    static constexpr float DRAG_THRESHOLD = 10.0f;   // canvas pixels

    explicit UiSystem(Runtime& runtime);
    ~UiSystem() override;

    // The runtime's interface system, or nullptr when not installed.
    [[nodiscard]] static UiSystem* Of(const Runtime& runtime);

    // The topmost interface object catching pointers at a screen position, or nullptr.
    [[nodiscard]] SceneObject* HitTest(Vec2 screen) const;
    [[nodiscard]] bool IsOverInterface(Vec2 screen) const { return HitTest(screen) != nullptr; }
    // The topmost shown, interactable button marked Cancel, or nullptr.
    [[nodiscard]] Button* TopmostCancel() const;

    // The focused input field, or nullptr (the desktop starts SDL text input then).
    [[nodiscard]] InputField* FocusedField() const;
    void SetFocus(InputField* field);

    // Every graphic of the live canvases, back to front. out is cleared and reused.
    void CollectDrawList(std::vector<UiDrawItem>& out) const;

    // Canvases and scroll views register themselves while enabled.
    void AddCanvas(Canvas& canvas);
    void RemoveCanvas(Canvas& canvas);
    void AddScrollRect(ScrollRect& scroll);
    void RemoveScrollRect(ScrollRect& scroll);

    void AfterInput() override;
    void LateFrame() override;
    void BeforeSceneUnload() override;

private:
    struct Pointer;
    struct Impl;
    std::unique_ptr<Impl> impl;
};

}  // namespace engine
