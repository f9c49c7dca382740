/*
 * Show files each message twice: in a lasting record for the state dump and in a live list that
 * LateFrame ages, fades and empties.
 */
#include "engine/ui/ToastService.h"

#include <algorithm>

#include "engine/core/Runtime.h"
#include "engine/core/StateWriter.h"

namespace engine {

ToastService* ToastService::Of(const Runtime& runtime) { return runtime.GetSystem<ToastService>(); }

void ToastService::Show(std::string text) {
    // Copies first, because the next line moves text away.
    shown.push_back(text);
    live.push_back(Toast{std::move(text), DURATION, 0.0f});
}

void ToastService::WriteState(StateWriter& root) const { root.Object("records").Strings("toasts", shown); }

void ToastService::LateFrame() {
    float dt = runtime.GetTime().UnscaledDeltaTime;
    for (Toast& t : live) {
        t.Remaining -= dt;
        float shown = DURATION - t.Remaining;
        float in = FADE_IN > 0.0f ? shown / FADE_IN : 1.0f;
        float out = FADE_OUT > 0.0f ? t.Remaining / FADE_OUT : 1.0f;
        // The smaller ramp wins: 0.075 s after showing, in is 0.5; with 0.15 s left, out is 0.5;
        // between the fades both exceed 1 and clamp to 1.
        t.Alpha = std::clamp(std::min(in, out), 0.0f, 1.0f);
    }
    std::erase_if(live, [](const Toast& t) { return t.Remaining <= 0.0f; });
}

}  // namespace engine
