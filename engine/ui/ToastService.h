#pragma once
// Short messages shown over everything for about two seconds. Show() returns at once
// and never fails. This base version (desktop and headless) records every message
// (Shown(), records.toasts in the state dump) and keeps the live ones, oldest first, for a drawing
// layer: each lives DURATION seconds of real time (it shows while the game is frozen),
// fades in over FADE_IN and out over its last FADE_OUT seconds (Alpha), and several
// stack. A platform with its own toasts (Android) derives and overrides Show.
// Main thread only. Installed by InstallUi (UiComponents.h).

#include <string>
#include <vector>

#include "engine/core/System.h"

namespace engine {

class Runtime;

class ToastService : public System {
public:
    static constexpr float DURATION = 2.0f;
    static constexpr float FADE_IN = 0.15f;
    static constexpr float FADE_OUT = 0.3f;

    struct Toast {
        std::string Text;
        float Remaining = DURATION;   // seconds
        float Alpha = 0.0f;           // 0..1 for drawing
    };

    explicit ToastService(Runtime& runtime) : runtime(runtime) {}

    // The runtime's toast service, or nullptr when not installed.
    [[nodiscard]] static ToastService* Of(const Runtime& runtime);

    virtual void Show(std::string text);
    [[nodiscard]] const std::vector<Toast>& Live() const { return live; }
    // Every message shown in this run, oldest first.
    [[nodiscard]] const std::vector<std::string>& Shown() const { return shown; }
    void ClearShown() { shown.clear(); }
    void WriteState(StateWriter& root) const override;

    void LateFrame() override;

protected:
    Runtime& runtime;

private:
    std::vector<Toast> live;
    std::vector<std::string> shown;
};

}  // namespace engine
