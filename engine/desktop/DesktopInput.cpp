/*
 * Collects events into pending state, then hands that state out frame by frame. HandleEvent only
 * records: it moves fingers, queues button changes, sets key flags and appends text. BuildFrame
 * turns the record into one FrameInput, advancing each finger by one phase and taking one button
 * change, then clears what belonged to that frame. Fingers, queued changes, held keys, the pointer
 * and the composition carry over to later frames.
 */
#include "engine/desktop/DesktopInput.h"

#include <SDL.h>

#include <algorithm>

#include "engine/desktop/Letterbox.h"

namespace engine::desktop {

void DesktopInput::SetWindowSize(int width, int height) {
    windowWidth = width;
    windowHeight = height;
}

// The letterbox is rebuilt from the current size on each call, so a resize affects later events
// but leaves positions already stored as they were.
Vec2 DesktopInput::WindowPointToCanvas(float x, float y) const {
    return Letterbox(static_cast<float>(windowWidth), static_cast<float>(windowHeight)).ToCanvas({x, y});
}

// Lifted and cancelled fingers are passed over: they may still wait for their last report, and a
// new contact reusing the same SDL id must not move them. The pointer holds only until the vector
// changes.
DesktopInput::Finger* DesktopInput::FindFinger(int64_t touchId, int64_t fingerId) {
    for (Finger& f : fingers)
        if (f.TouchId == touchId && f.SdlId == fingerId && !f.Up && !f.Canceled) return &f;
    return nullptr;
}

// A finger still waiting to report its end keeps its number taken. With 0 and 2 in use the result
// is 1.
int DesktopInput::FreeFingerId() const {
    for (int id = 0;; ++id) {
        bool used = std::any_of(fingers.begin(), fingers.end(), [&](const Finger& f) { return f.Id == id; });
        if (!used) return id;
    }
}

void DesktopInput::HandleEvent(const SDL_Event& event) {
    switch (event.type) {
        case SDL_QUIT:
            quit = true;
            break;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || event.window.event == SDL_WINDOWEVENT_RESIZED) {
                SetWindowSize(event.window.data1, event.window.data2);
            } else if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
                // The fingers' ends will go to another window: cancel them here.
                for (Finger& f : fingers) f.Canceled = true;
                // Focus, minimised and hidden are separate flags because each is ended by its own
                // event; a restored window may still lack the focus.
                unfocused = true;
                // Away and back inside one frame still counts as away, for that frame.
                focusLostInFrame = true;
            } else if (event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
                unfocused = false;
            } else if (event.window.event == SDL_WINDOWEVENT_MINIMIZED) {
                minimised = true;
            } else if (event.window.event == SDL_WINDOWEVENT_RESTORED || event.window.event == SDL_WINDOWEVENT_MAXIMIZED) {
                minimised = false;
            } else if (event.window.event == SDL_WINDOWEVENT_HIDDEN) {
                hidden = true;
            } else if (event.window.event == SDL_WINDOWEVENT_SHOWN) {
                hidden = false;
            }
            break;
        case SDL_MOUSEMOTION:
            if (event.motion.which == SDL_TOUCH_MOUSEID) break;   // already seen as a finger
            mousePosition = WindowPointToCanvas(static_cast<float>(event.motion.x), static_cast<float>(event.motion.y));
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            if (event.button.which == SDL_TOUCH_MOUSEID || event.button.button != SDL_BUTTON_LEFT) break;
            mousePosition = WindowPointToCanvas(static_cast<float>(event.button.x), static_cast<float>(event.button.y));
            mouseDown = event.type == SDL_MOUSEBUTTONDOWN;
            // When the queue is full the change is dropped, but mouseDown already holds the newest
            // state, and BuildFrame falls back to it once the queue is empty.
            if (mouseChanges.size() < MAX_MOUSE_CHANGES) mouseChanges.push_back({mouseDown, mousePosition});
            break;
        case SDL_MOUSEWHEEL: {
            if (event.wheel.which == SDL_TOUCH_MOUSEID) break;
            float notches = event.wheel.preciseY;
            // With flipped (natural) scrolling SDL reports the opposite sign; negating it gives
            // one direction on every setup.
            if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) notches = -notches;
            wheel += notches;
            break;
        }
        case SDL_FINGERDOWN: {
            if (event.tfinger.touchId == SDL_MOUSE_TOUCHID) break;   // synthesised from the mouse
            Finger f;
            f.TouchId = event.tfinger.touchId;
            f.SdlId = event.tfinger.fingerId;
            f.Id = FreeFingerId();
            // SDL gives finger coordinates as fractions of the window, so they are scaled to
            // points first: 0.5 across a width of 1920 is 960.
            f.Position = WindowPointToCanvas(event.tfinger.x * static_cast<float>(windowWidth),
                                             event.tfinger.y * static_cast<float>(windowHeight));
            f.DownPosition = f.Position;
            f.Reported = f.Position;
            fingers.push_back(f);
            break;
        }
        case SDL_FINGERMOTION:
        case SDL_FINGERUP: {
            if (event.tfinger.touchId == SDL_MOUSE_TOUCHID) break;
            Finger* f = FindFinger(event.tfinger.touchId, event.tfinger.fingerId);
            // A finger cancelled by a focus loss ends up here while it stays on the screen; it is
            // ignored until it goes down again.
            if (!f) break;
            f->Position = WindowPointToCanvas(event.tfinger.x * static_cast<float>(windowWidth),
                                              event.tfinger.y * static_cast<float>(windowHeight));
            // Only marked here, because BuildFrame may still owe its Began.
            if (event.type == SDL_FINGERUP) f->Up = true;
            break;
        }
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            Key key = KeyFromScancode(event.key.keysym.scancode);
            if (key == Key::None) break;
            auto i = static_cast<size_t>(key);
            held[i] = event.type == SDL_KEYDOWN;
            if (event.type == SDL_KEYDOWN) {
                // Kept apart from held, which a key-up in the same frame clears again before
                // BuildFrame looks.
                pressedInFrame[i] = true;
                // Editing keys as pressed, the system's repeat included, where they
                // fell among the typed text.
                if (IsEditingKey(key) && keyPresses.size() < MAX_KEY_PRESSES)
                    keyPresses.push_back({key, static_cast<uint32_t>(text.size())});
                // The system's repeat is left out, otherwise holding F11 would keep switching the
                // mode.
                if (key == Key::F11 && !event.key.repeat) fullscreenToggle = true;
            }
            break;
        }
        case SDL_TEXTINPUT:
            text += event.text.text;
            // The IME committed what it composed.
            composition.clear();
            break;
        case SDL_TEXTEDITING:
            // Replaced, not appended: the event carries the composition as it now stands.
            composition = event.edit.text;
            break;
        default:
            break;
    }
}

const FrameInput& DesktopInput::BuildFrame(double frameTime) {
    frame.Clear();
    frame.FrameTime = frameTime;

    for (Finger& f : fingers) {
        Touch t;
        t.FingerId = f.Id;
        t.Position = f.Position;
        // Tested before the other phases, so a cancel ends the finger whatever else is pending.
        if (f.Canceled) {
            t.Phase = TouchPhase::Canceled;
            t.DeltaPosition = f.Position - f.Reported;
        } else if (!f.BeganSent) {
            // Where it went down, whatever it did later in the frame: that comes next.
            t.Phase = TouchPhase::Began;
            t.Position = f.DownPosition;
            f.BeganSent = true;
            f.Reported = f.DownPosition;
            frame.Touches.push_back(t);
            // Skips the update of Reported below, so movement after the press shows in the next
            // frame's delta. Down at x 100 and up at x 180 within one frame gives Began at 100,
            // then Ended at 180 with a delta of 80.
            continue;
        } else {
            t.DeltaPosition = f.Position - f.Reported;
            if (f.Up) t.Phase = TouchPhase::Ended;
            else t.Phase = t.DeltaPosition == Vec2{} ? TouchPhase::Stationary : TouchPhase::Moved;
        }
        f.Reported = f.Position;
        frame.Touches.push_back(t);
    }
    // A finger lifted in the frame it went down keeps its slot until its Ended is out.
    std::erase_if(fingers, [&](const Finger& f) {
        // Relies on the touches just built, so it has to follow the loop. Erasing the finger frees
        // its number for the next press.
        for (const Touch& t : frame.Touches)
            if (t.FingerId == f.Id && (t.Phase == TouchPhase::Ended || t.Phase == TouchPhase::Canceled)) return true;
        return false;
    });

    // One change of the button per frame, at the position it happened; the pointer
    // catches up with the latest position once every change is out.
    if (!mouseChanges.empty()) {
        // Three changes recorded in one frame therefore take three frames to come out.
        frame.MouseDown = mouseChanges.front().Down;
        frame.MousePosition = mouseChanges.front().Position;
        mouseChanges.pop_front();
    } else {
        frame.MouseDown = mouseDown;
        frame.MousePosition = mousePosition;
    }
    frame.WheelDelta = wheel;
    wheel = 0.0f;
    for (size_t i = 1; i < held.size(); ++i)
        if (held[i] || pressedInFrame[i]) frame.KeysHeld.push_back(static_cast<Key>(i));
    // Cleared only after the list is built, so a key tapped between two frames is reported as held
    // for one.
    pressedInFrame.fill(false);
    // Key presses store byte offsets into this text, so both must leave in the same frame: "ab",
    // Left, "c" gives "abc" with Left at 2.
    frame.Text = std::move(text);
    // A moved-from string has unspecified content, so it is emptied explicitly.
    text.clear();
    frame.KeyPresses.swap(keyPresses);
    keyPresses.clear();
    frame.Composition = composition;
    frame.QuitRequested = quit;
    frame.InBackground = InBackground() || focusLostInFrame;
    // Reset after use, so a brief focus loss marks a single frame.
    focusLostInFrame = false;
    return frame;
}

// Reading clears the flag; several presses between two calls count as one.
bool DesktopInput::TakeFullscreenToggle() {
    bool value = fullscreenToggle;
    fullscreenToggle = false;
    return value;
}

// The three ranges are mapped by offset, so Key must list its letters, digits 1 to 9 and function
// keys consecutively in SDL's order: the scancode of C is two past A and gives Key::A + 2.
Key DesktopInput::KeyFromScancode(int scancode) {
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z)
        return static_cast<Key>(static_cast<int>(Key::A) + (scancode - SDL_SCANCODE_A));
    if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9)
        return static_cast<Key>(static_cast<int>(Key::Num1) + (scancode - SDL_SCANCODE_1));
    if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F12)
        return static_cast<Key>(static_cast<int>(Key::F1) + (scancode - SDL_SCANCODE_F1));
    switch (scancode) {
        // SDL places 0 after 9, outside the digit range above.
        case SDL_SCANCODE_0: return Key::Num0;
        case SDL_SCANCODE_ESCAPE:
        case SDL_SCANCODE_AC_BACK: return Key::Escape;   // Android's back key does what Escape does
        case SDL_SCANCODE_SPACE: return Key::Space;
        case SDL_SCANCODE_RETURN:
        case SDL_SCANCODE_KP_ENTER: return Key::Return;
        case SDL_SCANCODE_BACKSPACE: return Key::Backspace;
        case SDL_SCANCODE_TAB: return Key::Tab;
        case SDL_SCANCODE_DELETE: return Key::Delete;
        case SDL_SCANCODE_LEFT: return Key::Left;
        case SDL_SCANCODE_RIGHT: return Key::Right;
        case SDL_SCANCODE_UP: return Key::Up;
        case SDL_SCANCODE_DOWN: return Key::Down;
        case SDL_SCANCODE_HOME: return Key::Home;
        case SDL_SCANCODE_END: return Key::End;
        case SDL_SCANCODE_LSHIFT: return Key::LeftShift;
        case SDL_SCANCODE_RSHIFT: return Key::RightShift;
        case SDL_SCANCODE_LCTRL: return Key::LeftCtrl;
        case SDL_SCANCODE_RCTRL: return Key::RightCtrl;
        default: return Key::None;
    }
}

}  // namespace engine::desktop
