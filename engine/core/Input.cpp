/*
 * Turns each frame's raw input into the state the game queries, and maps keys to names and back.
 * BeginFrame saves the previous frame's values, copies the new ones, settles the touch list and
 * then runs the interface hit test for the pointer positions. Later queries read those stored hits
 * and never repeat the test.
 */
#include "engine/core/Input.h"

#include "engine/core/SceneObject.h"

namespace engine {

namespace {
constexpr std::string_view KEY_NAMES[] = {
    "None",
    "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z",
    "0", "1", "2", "3", "4", "5", "6", "7", "8", "9",
    "Escape", "Space", "Return", "Backspace", "Tab", "Delete", "Left", "Right", "Up", "Down", "Home", "End",
    "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12",
    "LeftShift", "RightShift", "LeftCtrl", "RightCtrl",
};
// Names are looked up by enum value, so a new Key needs its name at the same position; this
// catches only a differing count.
static_assert(std::size(KEY_NAMES) == static_cast<size_t>(Key::Count));
}  // namespace

std::string_view KeyName(Key key) {
    auto i = static_cast<size_t>(key);
    return i < std::size(KEY_NAMES) ? KEY_NAMES[i] : KEY_NAMES[0];
}

Key KeyFromName(std::string_view name) {
    for (size_t i = 1; i < std::size(KEY_NAMES); ++i)
        if (KEY_NAMES[i] == name) return static_cast<Key>(i);
    return Key::None;
}

bool IsEditingKey(Key key) {
    switch (key) {
        case Key::Backspace: case Key::Delete: case Key::Return: case Key::Tab: case Key::Escape:
        case Key::Left: case Key::Right: case Key::Up: case Key::Down: case Key::Home: case Key::End:
            return true;
        default:
            return false;
    }
}

void FrameInput::Clear() {
    FrameTime = 0.0;
    Touches.clear();
    WheelDelta = 0.0f;
    KeysHeld.clear();
    Clicks.clear();
    Text.clear();
    Composition.clear();
    KeyPresses.clear();
    QuitRequested = false;
    Replies.clear();
    // MousePosition, MouseDown and InBackground describe a state, not an event: they
    // carry over.
}

void Input::BeginFrame(const FrameInput& frame) {
    // The saved values must be taken before the new ones overwrite them, or no press or release
    // edge would ever show.
    prevMouseDown = mouseDown;
    prevMousePosition = mousePosition;
    prevKeys = keys;
    prevBackground = background;

    background = frame.InBackground;
    mouseDown = frame.MouseDown;
    mousePosition = frame.MousePosition;
    wheel = frame.WheelDelta;
    // Keys are rebuilt from the held list each frame, so a key missing from it counts as released.
    keys.fill(false);
    for (Key k : frame.KeysHeld) keys[static_cast<size_t>(k)] = true;
    text = frame.Text;
    composition = frame.Composition;
    keyPresses = frame.KeyPresses;
    clicks = frame.Clicks;
    backHandled = false;

    touches.clear();
    if (!frame.Touches.empty()) {
        touches.assign(frame.Touches.begin(), frame.Touches.end());
        // A touch screen drives the pointer: the mouse follows the first touch.
        mousePosition = touches.front().Position;
        // An emulated touch in progress is dropped here without an Ended phase. If the button is
        // still held once device touches stop, it starts again as Began.
        emulatedTouchActive = false;
    } else {
        EmulateMouseTouch();
    }

    // What the player pressed or released on is what the screen showed then: the
    // answers are taken now, before anything of this frame changes the interface.
    touchHits.resize(touches.size());
    for (size_t i = 0; i < touches.size(); ++i) touchHits[i] = HitAt(touches[i].Position);
    // The first touch's answer is reused when the mouse sits on it, which saves a second hit test.
    mouseHit = !touches.empty() && touches.front().Position == mousePosition ? touchHits.front() : HitAt(mousePosition);
}

Input::Hit Input::HitAt(Vec2 position) const {
    Hit hit;
    if (!hitTest) return hit;
    if (SceneObject* object = hitTest(position)) {
        // The handle reads as empty if the object is destroyed later in the frame, while Over
        // stays true.
        hit.Object = object->GetHandle();
        hit.Over = true;
    }
    return hit;
}

void Input::EmulateMouseTouch() {
    // Without device touches the primary mouse button is finger 0.
    Touch t;
    t.FingerId = 0;
    t.Position = mousePosition;
    t.DeltaPosition = mousePosition - prevMousePosition;
    if (mouseDown && !emulatedTouchActive) {
        t.Phase = TouchPhase::Began;
        // The mouse may have travelled before the press, and that movement is not part of the
        // touch. Later frames keep it: going from (100, 50) to (110, 50) gives (10, 0) and Moved.
        t.DeltaPosition = {};
        emulatedTouchActive = true;
        touches.push_back(t);
    } else if (mouseDown) {
        t.Phase = t.DeltaPosition == Vec2{} ? TouchPhase::Stationary : TouchPhase::Moved;
        touches.push_back(t);
    } else if (emulatedTouchActive) {
        // The release frame still lists the touch, once, as Ended; the next frame has none.
        t.Phase = TouchPhase::Ended;
        emulatedTouchActive = false;
        touches.push_back(t);
    }
}

bool Input::IsPointerOverInterface(int fingerId) const {
    if (fingerId >= 0) {
        for (size_t i = 0; i < touches.size(); ++i)
            if (touches[i].FingerId == fingerId) return touchHits[i].Over;
    }
    return mouseHit.Over;
}

SceneObject* Input::InterfaceHit(int index) const {
    if (index < 0 || static_cast<size_t>(index) >= touchHits.size()) return nullptr;
    return touchHits[static_cast<size_t>(index)].Object.Get();
}

}  // namespace engine
