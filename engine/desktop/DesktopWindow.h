#pragma once
// The game's window and its renderer (SDL2): resizable, high-DPI aware (drawing uses
// the output's real pixels), vsync when the driver offers it, full screen on the
// desktop's resolution (ToggleFullscreen, F11 in the game). The windowed size and
// the full-screen flag are remembered between starts in WindowSettings.
//
// Construction initialises SDL's video and throws std::runtime_error with a
// sentence saying what is missing when no window can be opened, including when SDL
// would only find its off-screen driver because there is no display (unless that
// driver was asked for with SDL_VIDEODRIVER, as tests and CI do). The window owns
// SDL's video subsystem while it lives. Main thread only.

#include <filesystem>
#include <string>

#include "engine/desktop/WindowSettings.h"

struct SDL_Window;
struct SDL_Renderer;

namespace engine::desktop {

struct WindowOptions {
    std::string Title;  // the program names its window (app/Windowed.cpp)
    // Where the window's settings live; empty: not remembered.
    std::filesystem::path SettingsFile;
    // Start full screen whatever the settings say.
    bool ForceFullscreen = false;
    // Only the software renderer (identical pixels everywhere; slower).
    bool SoftwareRenderer = false;
    // The window's icon (an SVG or any image SDL2_image reads); empty or unreadable:
    // the system's default icon, with a log line.
    std::filesystem::path IconFile;
};

class DesktopWindow {
public:
    explicit DesktopWindow(WindowOptions options);
    // A plain message window of the system (SDL's message box) with an error text,
    // with or without a game window; returns when it is closed. False (nothing shown)
    // where no window can be shown.
    static bool ShowError(const std::string& title, const std::string& text);
    ~DesktopWindow();
    DesktopWindow(const DesktopWindow&) = delete;
    DesktopWindow& operator=(const DesktopWindow&) = delete;

    [[nodiscard]] SDL_Window* Window() const { return window; }
    [[nodiscard]] SDL_Renderer* Renderer() const { return renderer; }
    // The window's size in points (mouse coordinates) and its drawable size in pixels.
    void SizeInPoints(int& width, int& height) const;
    void SizeInPixels(int& width, int& height) const;
    // Whether presenting waits for the display's refresh.
    [[nodiscard]] bool HasVsync() const { return vsync; }

    [[nodiscard]] bool IsFullscreen() const { return settings.Fullscreen; }
    void SetFullscreen(bool fullscreen);
    void ToggleFullscreen() { SetFullscreen(!settings.Fullscreen); }

    // The current settings (the windowed size follows resizes) and writing them.
    [[nodiscard]] const WindowSettings& Settings() const { return settings; }
    void NoteResized();
    bool SaveSettings();

private:
    void SetIcon(const std::filesystem::path& file);

    WindowOptions options;
    WindowSettings settings;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    bool vsync = false;
};

}  // namespace engine::desktop
