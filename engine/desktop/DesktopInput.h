#pragma once
// Turns SDL events into the engine's FrameInput, one frame at a time.
//
// Feed every event of a frame to HandleEvent, then call BuildFrame once. Positions
// are converted through the letterbox of the window's size in points (SetWindowSize)
// into reference-canvas pixels (origin bottom left, y up):
//   - touch fingers (SDL_FINGER*) become Touches with small finger ids (the lowest
//     free number, so the first finger down is 0) and the phases Began, Moved,
//     Stationary, Ended, and Canceled when the window loses focus;
//   - the primary mouse button and the mouse position fill MouseDown and
//     MousePosition (the core Input makes them finger 0 when there is no touch);
//     mouse events that SDL synthesises from touches are ignored;
//   - the wheel, keys held (SDL scancodes mapped to engine::Key), committed text
//     (SDL_TEXTINPUT) and the IME composition (SDL_TEXTEDITING) are copied;
//   - closing the window (SDL_QUIT) sets QuitRequested;
//   - losing the focus, minimising or hiding the window sets InBackground until the
//     window is back (focused, restored, shown); a focus lost and regained inside one
//     frame still shows as one frame in the background (the hiding and showing SDL
//     does while it makes the window do not).
// Touch phases come from the events themselves, one change per frame: a press is
// reported where the button or finger went down, a release where it came up, even
// when the press, moves and release all happened inside one frame (the press this
// frame at its own position, the release at its own the next), so a fast flick keeps
// its start and no tap, click or key stroke is lost at low frame rates.
// F11 is reported through TakeFullscreenToggle as well as a key.
// Main thread only.

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "engine/core/Input.h"
#include "engine/core/Math.h"

union SDL_Event;

namespace engine::desktop {

class DesktopInput {
public:
    // The window's size in points (the space of SDL's mouse coordinates).
    void SetWindowSize(int width, int height);
    [[nodiscard]] int WindowWidth() const { return windowWidth; }
    [[nodiscard]] int WindowHeight() const { return windowHeight; }

    void HandleEvent(const SDL_Event& event);

    // The input of the frame that ends now, with this real frame time in seconds.
    // The returned reference stays valid until the next call.
    const FrameInput& BuildFrame(double frameTime);

    // Whether F11 was pressed since the last call.
    bool TakeFullscreenToggle();
    [[nodiscard]] bool QuitRequested() const { return quit; }
    // The window lost the focus (and has not got it back), is minimised or hidden.
    [[nodiscard]] bool InBackground() const { return unfocused || minimised || hidden; }
    [[nodiscard]] bool Minimised() const { return minimised || hidden; }

    // The engine key for an SDL scancode, Key::None for keys the engine does not name.
    [[nodiscard]] static Key KeyFromScancode(int scancode);

private:
    struct Finger {
        int64_t TouchId = 0;
        int64_t SdlId = 0;
        int Id = 0;
        Vec2 Position{};      // canvas pixels, the latest
        Vec2 DownPosition{};  // where it went down: Began is reported there
        Vec2 Reported{};      // position in the last frame built
        bool BeganSent = false;   // Began has been reported
        bool Up = false;          // lifted; Ended goes out once Began has
        bool Canceled = false;
    };

    [[nodiscard]] Vec2 WindowPointToCanvas(float x, float y) const;
    [[nodiscard]] Finger* FindFinger(int64_t touchId, int64_t fingerId);
    [[nodiscard]] int FreeFingerId() const;

    int windowWidth = 1920;
    int windowHeight = 1080;
    FrameInput frame;
    std::vector<Finger> fingers;
    struct MouseChange {
        bool Down = false;
        Vec2 Position{};
    };
    static constexpr size_t MAX_MOUSE_CHANGES = 64;   // a stuck frame loop does not grow it for ever

    Vec2 mousePosition{};
    bool mouseDown = false;
    std::deque<MouseChange> mouseChanges;   // button changes not reported yet, oldest first
    std::array<bool, static_cast<size_t>(Key::Count)> held{};
    std::array<bool, static_cast<size_t>(Key::Count)> pressedInFrame{};
    float wheel = 0.0f;
    std::string text;
    std::vector<KeyPress> keyPresses;
    static constexpr size_t MAX_KEY_PRESSES = 256;
    std::string composition;
    bool quit = false;
    bool fullscreenToggle = false;
    bool unfocused = false;          // only a focus-lost event says so: a window never
                                     // focused (no window manager) is in front
    bool minimised = false;
    bool hidden = false;
    bool focusLostInFrame = false;   // the focus went away at some point this frame
};

}  // namespace engine::desktop
