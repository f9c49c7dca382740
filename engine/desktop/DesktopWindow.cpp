#include "engine/desktop/DesktopWindow.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <stdexcept>
#include <string_view>

#include "engine/core/Log.h"

namespace engine::desktop {

DesktopWindow::DesktopWindow(WindowOptions options_) : options(std::move(options_)) {
    if (!options.SettingsFile.empty()) settings = WindowSettings::Load(options.SettingsFile);
    if (options.ForceFullscreen) settings.Fullscreen = true;

    // The IME draws its own candidate list; the game draws the composition itself.
    SDL_SetHint(SDL_HINT_IME_SHOW_UI, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        throw std::runtime_error(std::string("no window can be opened: SDL video does not start (") + SDL_GetError() +
                                 "); run with --headless to play without a window");
    std::string_view driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
    const char* asked = SDL_getenv("SDL_VIDEODRIVER");
    if ((driver == "offscreen" || driver == "dummy") && !(asked && *asked)) {
        // SDL falls back to drawing into memory when there is no display: a window
        // nobody sees would run forever, so say what is missing instead.
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        throw std::runtime_error("no display to open a window on (DISPLAY and WAYLAND_DISPLAY are not set); start the "
                                 "game from a desktop session, under xvfb-run, or with --headless");
    }

    // A remembered size that no longer fits (another monitor) is shrunk to the display.
    SDL_Rect usable{};
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0) {
        settings.Width = std::clamp(settings.Width, WindowSettings::MIN_WIDTH, std::max(usable.w, WindowSettings::MIN_WIDTH));
        settings.Height = std::clamp(settings.Height, WindowSettings::MIN_HEIGHT, std::max(usable.h, WindowSettings::MIN_HEIGHT));
    }
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (settings.Fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    window = SDL_CreateWindow(options.Title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, settings.Width,
                              settings.Height, flags);
    if (!window) {
        std::string why = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        throw std::runtime_error("no window can be opened (" + why + "); run with --headless to play without a window");
    }
    SDL_SetWindowMinimumSize(window, WindowSettings::MIN_WIDTH, WindowSettings::MIN_HEIGHT);
    if (!options.IconFile.empty()) SetIcon(options.IconFile);

    Uint32 kind = options.SoftwareRenderer ? SDL_RENDERER_SOFTWARE : SDL_RENDERER_ACCELERATED;
    renderer = SDL_CreateRenderer(window, -1, kind | SDL_RENDERER_PRESENTVSYNC);
    if (!renderer) {
        LogInfo(std::string("window: no accelerated renderer (") + SDL_GetError() + "); drawing in software");
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    }
    if (!renderer) {
        std::string why = SDL_GetError();
        SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        throw std::runtime_error("the window cannot be drawn in (" + why + ")");
    }
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer, &info) == 0) vsync = (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0;
    // SDL starts text input with the video subsystem; the game wants it only while an
    // input field has focus, so that keys are keys and no IME window pops up.
    SDL_StopTextInput();
}

void DesktopWindow::SetIcon(const std::filesystem::path& file) {
    // Drawn at the size desktops show in task switchers; they scale it down themselves.
    constexpr int ICON_PIXELS = 128;
    SDL_RWops* rw = SDL_RWFromFile(file.c_str(), "rb");
    SDL_Surface* icon = nullptr;
    if (rw) {
        icon = file.extension() == ".svg" ? IMG_LoadSizedSVG_RW(rw, ICON_PIXELS, ICON_PIXELS) : IMG_Load_RW(rw, 0);
        SDL_RWclose(rw);
    }
    if (!icon) {
        LogInfo("window: no icon from " + file.string() + " (" + IMG_GetError() + ")");
        return;
    }
    SDL_SetWindowIcon(window, icon);
    SDL_FreeSurface(icon);
}

bool DesktopWindow::ShowError(const std::string& title, const std::string& text) {
    // The X11 message box breaks no lines itself: break them at spaces.
    constexpr size_t WIDTH = 72;
    std::string wrapped;
    size_t column = 0;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find_first_of(" \n", start);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(start, end - start);
        if (column > 0 && column + 1 + word.size() > WIDTH) {
            wrapped += '\n';
            column = 0;
        } else if (column > 0) {
            wrapped += ' ';
            ++column;
        }
        wrapped += word;
        column += word.size();
        if (end < text.size() && text[end] == '\n') {
            wrapped += '\n';
            column = 0;
        }
        start = end + 1;
    }
    if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title.c_str(), wrapped.c_str(), nullptr) == 0) return true;
    LogInfo(std::string("the message window could not be shown (") + SDL_GetError() + ")");
    return false;
}

DesktopWindow::~DesktopWindow() {
    if (renderer) SDL_DestroyRenderer(renderer);
    if (window) SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void DesktopWindow::SizeInPoints(int& width, int& height) const { SDL_GetWindowSize(window, &width, &height); }

void DesktopWindow::SizeInPixels(int& width, int& height) const {
    if (SDL_GetRendererOutputSize(renderer, &width, &height) != 0) SDL_GetWindowSize(window, &width, &height);
}

void DesktopWindow::SetFullscreen(bool fullscreen) {
    if (SDL_SetWindowFullscreen(window, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) {
        LogError(std::string("window: full screen could not be changed (") + SDL_GetError() + ")");
        return;
    }
    settings.Fullscreen = fullscreen;
    if (!fullscreen) SDL_SetWindowSize(window, settings.Width, settings.Height);
    SaveSettings();
}

void DesktopWindow::NoteResized() {
    Uint32 flags = SDL_GetWindowFlags(window);
    // Only a plain window's size is its own: full screen and maximised come back by themselves.
    if (flags & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_MAXIMIZED | SDL_WINDOW_MINIMIZED)) return;
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    if (w >= WindowSettings::MIN_WIDTH && h >= WindowSettings::MIN_HEIGHT) {
        settings.Width = w;
        settings.Height = h;
    }
}

bool DesktopWindow::SaveSettings() {
    if (options.SettingsFile.empty()) return true;
    return settings.Save(options.SettingsFile);
}

}  // namespace engine::desktop
