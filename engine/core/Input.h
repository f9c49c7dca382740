#pragma once
// Input of one frame: touches, the mouse, keys held, interface clicks and text.
//
// Positions are screen pixels of the 1920x1080 reference canvas, origin at the
// bottom left, y up, whatever the window's real size. The platform (SDL on the
// desktop) or a test fills a FrameInput each frame; Input turns it into the queries
// the game uses. On a machine without touch, the primary mouse button acts as the
// first touch (finger id 0). Main thread only.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Handle.h"
#include "engine/core/Math.h"
#include "engine/core/ReplyRecord.h"

namespace engine {

enum class TouchPhase : uint8_t { Began, Moved, Stationary, Ended, Canceled };

struct Touch {
    int FingerId = 0;
    Vec2 Position{};        // screen pixels, origin bottom left, y up
    Vec2 DeltaPosition{};   // movement since the previous frame
    TouchPhase Phase = TouchPhase::Began;
};

enum class Key : uint8_t {
    None,
    A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
    Num0, Num1, Num2, Num3, Num4, Num5, Num6, Num7, Num8, Num9,
    Escape, Space, Return, Backspace, Tab, Delete, Left, Right, Up, Down, Home, End,
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
    LeftShift, RightShift, LeftCtrl, RightCtrl,
    Count
};
// "P", "Escape", "F11"...; Key::None for an unknown name.
[[nodiscard]] std::string_view KeyName(Key key);
[[nodiscard]] Key KeyFromName(std::string_view name);

// A press of an editing key as the keyboard sent it, the system's key repeat
// included: a held Backspace sends one press, then more at the system's repeat rate.
// TextAt is how many bytes of the frame's Text had been typed before it, so typed text
// and edits apply in the order they were made.
struct KeyPress {
    engine::Key Key = Key::None;
    uint32_t TextAt = 0;
    bool operator==(const KeyPress&) const = default;
};
// The keys whose presses (with repeat) a frame lists: what text editing acts on.
[[nodiscard]] bool IsEditingKey(Key key);

// Everything the platform or a test supplies for one frame. Reused frame to frame
// (clear() keeps capacity), so a steady frame allocates nothing.
struct FrameInput {
    double FrameTime = 0.0;          // real seconds since the previous frame
    std::vector<Touch> Touches;      // device touches; empty without a touch screen
    Vec2 MousePosition{};
    bool MouseDown = false;          // primary button held
    float WheelDelta = 0.0f;         // wheel notches this frame, positive away from the user
    std::vector<Key> KeysHeld;
    std::vector<std::string> Clicks; // interface objects clicked this frame, by path (tests, replays)
    std::string Text;                // text committed by the keyboard or IME this frame
    std::string Composition;         // IME composition in progress (shown, not committed)
    std::vector<KeyPress> KeyPresses; // editing keys pressed this frame, repeats included, in order
    bool QuitRequested = false;
    // The program is in the background: its window lost the focus, was minimised or is
    // hidden (on a phone, the app went to the background). A state like MouseDown:
    // Clear() keeps it.
    bool InBackground = false;
    // Replies (HTTP) this frame delivered: filled in by the frame loop when recording,
    // read by it when replaying a recording that kept them.
    std::vector<ReplyRecord> Replies;

    void Clear();
};

class Input {
public:
    // Frame loop: takes the frame's raw input and derives touches and edges.
    void BeginFrame(const FrameInput& frame);

    [[nodiscard]] int TouchCount() const { return static_cast<int>(touches.size()); }
    [[nodiscard]] const Touch& GetTouch(int index) const { return touches[static_cast<size_t>(index)]; }
    // On a touch screen the mouse position follows the first touch.
    [[nodiscard]] Vec2 MousePosition() const { return mousePosition; }
    [[nodiscard]] bool GetMouseButton() const { return mouseDown; }
    [[nodiscard]] bool GetMouseButtonDown() const { return mouseDown && !prevMouseDown; }
    [[nodiscard]] bool GetMouseButtonUp() const { return !mouseDown && prevMouseDown; }
    [[nodiscard]] float WheelDelta() const { return wheel; }
    [[nodiscard]] bool GetKey(Key key) const { return keys[static_cast<size_t>(key)]; }
    [[nodiscard]] bool GetKeyDown(Key key) const { return keys[static_cast<size_t>(key)] && !prevKeys[static_cast<size_t>(key)]; }
    [[nodiscard]] bool GetKeyUp(Key key) const { return !keys[static_cast<size_t>(key)] && prevKeys[static_cast<size_t>(key)]; }
    [[nodiscard]] const std::string& Text() const { return text; }
    [[nodiscard]] const std::string& Composition() const { return composition; }
    // Editing keys pressed this frame with the system's key repeat, in order; empty in
    // input that lists none (a recording made before presses were kept: editing then
    // goes by GetKeyDown).
    [[nodiscard]] const std::vector<KeyPress>& KeyPresses() const { return keyPresses; }
    [[nodiscard]] const std::vector<std::string>& Clicks() const { return clicks; }

    // The program is in the background (FrameInput::InBackground); it went there, or
    // came back, this frame.
    [[nodiscard]] bool InBackground() const { return background; }
    [[nodiscard]] bool WentToBackground() const { return background && !prevBackground; }
    [[nodiscard]] bool CameBack() const { return !background && prevBackground; }

    // The back action (Escape, which is also what Android's back key arrives as) was
    // pressed this frame, and not yet used by the interface (a window's Cancel button).
    // Once per press: holding the key or its key repeat does not act again.
    [[nodiscard]] bool BackPressed() const { return GetKeyDown(Key::Escape) && !backHandled; }
    void MarkBackHandled() { backHandled = true; }
    [[nodiscard]] bool BackHandled() const { return backHandled; }

    // Whether the pointer of the given finger (the mouse for a finger id of -1, or when
    // that finger has no touch) is over an interface element that catches pointers.
    // The answer is what was under it when the frame's input was read, before any
    // click, reply or key of the frame opened or closed a window: a release on a
    // button that hides its window was still a release over the interface.
    [[nodiscard]] bool IsPointerOverInterface(int fingerId = -1) const;
    // The interface object that was under touch `index` (or the mouse) when the frame's
    // input was read; nullptr when there was none or it has been destroyed since.
    [[nodiscard]] SceneObject* InterfaceHit(int index) const;
    [[nodiscard]] SceneObject* MouseInterfaceHit() const { return mouseHit.Object.Get(); }
    // The interface event system answers the question for a screen position: the
    // topmost object catching pointers there, or nullptr.
    void SetInterfaceHitTest(std::function<SceneObject*(Vec2)> test) { hitTest = std::move(test); }

private:
    struct Hit {
        ObjectHandle Object;
        bool Over = false;
    };
    [[nodiscard]] Hit HitAt(Vec2 position) const;
    void EmulateMouseTouch();

    std::vector<Touch> touches;
    std::vector<Hit> touchHits;   // parallel to touches
    Hit mouseHit;
    Vec2 mousePosition{};
    Vec2 prevMousePosition{};
    bool mouseDown = false;
    bool prevMouseDown = false;
    bool background = false;
    bool prevBackground = false;
    bool emulatedTouchActive = false;
    float wheel = 0.0f;
    std::array<bool, static_cast<size_t>(Key::Count)> keys{};
    std::array<bool, static_cast<size_t>(Key::Count)> prevKeys{};
    std::string text;
    std::string composition;
    std::vector<KeyPress> keyPresses;
    std::vector<std::string> clicks;
    bool backHandled = false;
    std::function<SceneObject*(Vec2)> hitTest;
};

}  // namespace engine
