#pragma once
// The desktop platform of a runtime: the window (DesktopWindow), device input
// (DesktopInput) and drawing (SceneRenderer), as one system of the runtime.
//
// The frame loop of a windowed run:
//   const FrameInput& input = platform.PollInput();   // SDL events -> this frame's input
//   runtime.RunFrame(input);                           // ... ends with Draw(): draw, present
// Draw also starts SDL text input while an interface input field has focus (and
// stops it after), placing the IME's candidate window at the field, and, without
// vsync (or while the window is minimised), waits out the rest of a 1/60 s frame so
// the game never spins a core. A minimised or hidden window is not drawn at all: the
// frame keeps its pace and the game runs on (paused by its own rules).
// F11 toggles full screen; the window's settings are saved when it changes and when
// the platform goes away.
//
// Install before the first scene loads. Main thread only.

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>

#include "engine/core/Input.h"
#include "engine/core/System.h"
#include "engine/desktop/DesktopInput.h"
#include "engine/desktop/DesktopWindow.h"
#include "engine/desktop/FontLocator.h"

namespace engine {
class Runtime;
}

namespace engine::desktop {

class SceneRenderer;

struct DesktopOptions {
    WindowOptions Window;
    // Frame rate kept when the renderer has no vsync (software, Xvfb).
    double PacedFrameRate = 60.0;
    // Without a Korean font the platform refuses to start (Install throws, naming the
    // font package) instead of drawing every label blank. Tests draw without one.
    bool RequireKoreanFont = false;
};

class DesktopPlatform final : public System {
public:
    // Opens the window and adds the platform to the runtime. Throws
    // std::runtime_error (with a sentence to show) when no window can be opened, or
    // when RequireKoreanFont is set and no Korean font can be used.
    static DesktopPlatform& Install(Runtime& runtime, DesktopOptions options);
    // The runtime's platform, or nullptr (headless).
    [[nodiscard]] static DesktopPlatform* Of(const Runtime& runtime);
    // The folder of the running program; empty when it cannot be told.
    [[nodiscard]] static std::filesystem::path ExecutableDir();

    DesktopPlatform(Runtime& runtime, DesktopOptions options);
    ~DesktopPlatform() override;

    // Handles every SDL event since the last call; the frame's input, whose frame time
    // is the real time since the previous call (1/60 s on the first).
    const FrameInput& PollInput();
    // Window close was asked for.
    [[nodiscard]] bool QuitRequested() const { return input.QuitRequested(); }

    void Draw() override;

    [[nodiscard]] DesktopWindow& Window() { return window; }
    [[nodiscard]] DesktopInput& Input() { return input; }
    [[nodiscard]] SceneRenderer& Renderer() { return *renderer; }
    [[nodiscard]] long FramesDrawn() const { return framesDrawn; }
    // Frames not drawn because the window was minimised or hidden.
    [[nodiscard]] long FramesSkipped() const { return framesSkipped; }
    // Frame rate kept without vsync; 0 draws as fast as possible (benchmarks).
    void SetPacedFrameRate(double framesPerSecond) { options.PacedFrameRate = framesPerSecond; }
    // The next `frames` frames are neither drawn nor paced: a replay skips ahead at
    // full speed to the moment worth watching. The game runs on as it always does.
    void SkipFrames(long frames) { framesToSkip = frames > 0 ? frames : 0; }

private:
    void FollowTextFocus();

    Runtime& runtime;
    DesktopOptions options;
    // Looked up on another thread while the window opens (fontconfig takes a while).
    struct FontSearch {
        std::optional<FontFaces> Faces;
        std::string Error;
    };
    std::future<FontSearch> fonts;
    DesktopWindow window;
    DesktopInput input;
    std::unique_ptr<SceneRenderer> renderer;
    std::chrono::steady_clock::time_point lastPoll{};
    std::chrono::steady_clock::time_point lastPresent{};
    bool polledOnce = false;
    bool textInputOn = false;
    bool wasInBackground = false;
    int textRect[4] = {0, 0, 0, 0};   // the IME rectangle last given to SDL
    long framesDrawn = 0;
    long framesSkipped = 0;
    long framesToSkip = 0;
};

}  // namespace engine::desktop
