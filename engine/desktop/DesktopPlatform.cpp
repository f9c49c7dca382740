#include "engine/desktop/DesktopPlatform.h"

#include <SDL.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <thread>

#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/core/SceneObject.h"
#include "engine/desktop/Letterbox.h"
#include "engine/desktop/SceneRenderer.h"
#include "engine/desktop/TextRenderer.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/InputField.h"
#include "engine/ui/UiSystem.h"

namespace engine::desktop {

DesktopPlatform& DesktopPlatform::Install(Runtime& runtime, DesktopOptions options) {
    return runtime.AddSystem(std::make_unique<DesktopPlatform>(runtime, std::move(options)));
}

DesktopPlatform* DesktopPlatform::Of(const Runtime& runtime) { return runtime.GetSystem<DesktopPlatform>(); }

std::filesystem::path DesktopPlatform::ExecutableDir() {
    char* base = SDL_GetBasePath();
    if (!base) return {};
    std::filesystem::path dir(base);
    SDL_free(base);
    return dir;
}

DesktopPlatform::DesktopPlatform(Runtime& runtime_, DesktopOptions options_)
    : runtime(runtime_), options(std::move(options_)),
      fonts(std::async(std::launch::async,
                       [] {
                           FontSearch search;
                           search.Faces = FontLocator::FindKorean(&search.Error);
                           return search;
                       })),
      window(options.Window) {
    FontSearch found = fonts.get();
    if (!found.Faces && options.RequireKoreanFont) throw std::runtime_error(found.Error);
    renderer = std::make_unique<SceneRenderer>(runtime_, window.Renderer(), std::move(found.Faces));
    // A font that is there but cannot be opened (a broken file) leaves labels as blank.
    if (options.RequireKoreanFont && !renderer->Text().Ready()) {
        const std::string why = renderer->Text().Error();
        renderer.reset();
        throw std::runtime_error(why);
    }
    int w = 0, h = 0;
    window.SizeInPoints(w, h);
    input.SetWindowSize(w, h);
}

DesktopPlatform::~DesktopPlatform() {
    if (textInputOn) SDL_StopTextInput();
    window.SaveSettings();
    // The renderer's textures go before the window's renderer.
    renderer.reset();
}

const FrameInput& DesktopPlatform::PollInput() {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        input.HandleEvent(event);
        if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) window.NoteResized();
    }
    if (input.TakeFullscreenToggle()) window.ToggleFullscreen();
    // The program may be ended while in the background: keep the window's settings.
    if (input.InBackground() && !wasInBackground) window.SaveSettings();
    wasInBackground = input.InBackground();
    // The size SDL reports now, whatever events said: full-screen switches and
    // high-DPI moves do not always come with a size event.
    int w = 0, h = 0;
    window.SizeInPoints(w, h);
    input.SetWindowSize(w, h);

    auto now = std::chrono::steady_clock::now();
    double frameTime = polledOnce ? std::chrono::duration<double>(now - lastPoll).count() : 1.0 / 60.0;
    polledOnce = true;
    lastPoll = now;
    return input.BuildFrame(frameTime);
}

void DesktopPlatform::FollowTextFocus() {
    const UiSystem* ui = UiSystem::Of(runtime);
    const InputField* field = ui ? ui->FocusedField() : nullptr;
    const bool wasOn = textInputOn;
    if (field && !textInputOn) {
        SDL_StartTextInput();
        textInputOn = true;
    } else if (!field && textInputOn) {
        SDL_StopTextInput();
        textInputOn = false;
    }
    if (field) {
        // The IME puts its candidate list next to this rectangle (window points).
        int w = 0, h = 0;
        window.SizeInPoints(w, h);
        engine::Rect r = Letterbox(static_cast<float>(w), static_cast<float>(h)).ToTarget(Canvas::RectOf(field->Object()));
        SDL_Rect rect{static_cast<int>(r.x), static_cast<int>(r.y), static_cast<int>(r.width), static_cast<int>(r.height)};
        // Only when it moves: with an IME this is a message to the input method.
        if (rect.x != textRect[0] || rect.y != textRect[1] || rect.w != textRect[2] || rect.h != textRect[3] || !wasOn) {
            SDL_SetTextInputRect(&rect);
            textRect[0] = rect.x, textRect[1] = rect.y, textRect[2] = rect.w, textRect[3] = rect.h;
        }
    }
}

void DesktopPlatform::Draw() {
    if (framesToSkip > 0) {
        --framesToSkip;
        return;
    }
    // A minimised or hidden window shows nothing: draw nothing, and keep the frame's
    // pace without vsync to wait for, so the loop neither spins nor changes its timing.
    const bool unseen = (SDL_GetWindowFlags(window.Window()) & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN)) != 0;
    if (!unseen) renderer->Render();
    if ((!window.HasVsync() || unseen) && options.PacedFrameRate > 0.0) {
        // No vsync to wait for: keep to the paced rate instead of spinning.
        auto frame = std::chrono::duration<double>(1.0 / options.PacedFrameRate);
        auto due = lastPresent + std::chrono::duration_cast<std::chrono::steady_clock::duration>(frame);
        auto now = std::chrono::steady_clock::now();
        if (lastPresent.time_since_epoch().count() != 0 && now < due) std::this_thread::sleep_for(due - now);
    }
    if (unseen) {
        lastPresent = std::chrono::steady_clock::now();
        ++framesSkipped;
        FollowTextFocus();
        return;
    }
    SDL_RenderPresent(window.Renderer());
    lastPresent = std::chrono::steady_clock::now();
    if (framesDrawn == 0) {
        // One line that says what the player got; scripts wait for it, too.
        int pw = 0, ph = 0, ww = 0, wh = 0;
        window.SizeInPixels(pw, ph);
        window.SizeInPoints(ww, wh);
        SDL_RendererInfo info{};
        SDL_GetRendererInfo(window.Renderer(), &info);
        LogInfo("window: first frame drawn (" + std::to_string(ww) + "x" + std::to_string(wh) + " points, " +
                std::to_string(pw) + "x" + std::to_string(ph) + " pixels, " + SDL_GetCurrentVideoDriver() + ", " +
                (info.name ? info.name : "?") + " renderer, vsync " + (window.HasVsync() ? "on" : "off") + ")");
    }
    ++framesDrawn;
    FollowTextFocus();
}

}  // namespace engine::desktop
