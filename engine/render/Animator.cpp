/*
 * Keeps named parameters in a flat list and turns them into a look to draw. The setters create or
 * retype an entry through Ensure, while the getters and Evaluate look names up through Find and
 * never add one. Evaluate starts from the base sprite and applies pose, squash and tint in turn,
 * leaving the animator unchanged.
 */
#include "engine/render/Animator.h"

#include <algorithm>
#include <cmath>

namespace engine {

const Animator::Param* Animator::Find(std::string_view name) const {
    for (const Param& p : params)
        if (p.Name == name) return &p;
    return nullptr;
}

// The reference points into params, so it holds only until the next call that adds a name.
Animator::Param& Animator::Ensure(std::string_view name) {
    for (Param& p : params)
        if (p.Name == name) return p;
    params.push_back(Param{std::string(name), 0.0f, false});
    return params.back();
}

void Animator::SetBool(std::string_view name, bool value) {
    Param& p = Ensure(name);
    p.IsBool = true;
    p.Value = value ? 1.0f : 0.0f;
}

bool Animator::GetBool(std::string_view name) const {
    const Param* p = Find(name);
    return p && p->IsBool && p->Value != 0.0f;
}

void Animator::SetFloat(std::string_view name, float value) {
    Param& p = Ensure(name);
    p.IsBool = false;
    p.Value = value;
}

float Animator::GetFloat(std::string_view name) const {
    const Param* p = Find(name);
    return p && !p->IsBool ? p->Value : 0.0f;
}

Animator::Look Animator::Evaluate(std::string_view baseSprite) const {
    Look look;
    look.Sprite = baseSprite;
    for (const std::string& pose : Poses) {
        // "Param sprite": the parameter name up to the first space, the sprite after it.
        size_t space = pose.find(' ');
        if (space == std::string::npos) continue;
        if (GetBool(std::string_view(pose).substr(0, space))) {
            look.Sprite = std::string_view(pose).substr(space + 1);
            break;
        }
    }
    if (!SquashParam.empty()) {
        // Keeps the lower clamp bound at or below the upper one even when SquashMax is under 1.
        // With SquashMax 1.5, SquashFactor 0.5 and a parameter of -2, 1 + 0.5*2 = 2 is cut to 1.5,
        // so y grows by 1.5 and x shrinks to about 0.67.
        float limit = std::max(1.0f, SquashMax);
        float stretch = std::clamp(1.0f + SquashFactor * std::fabs(GetFloat(SquashParam)), 1.0f / limit, limit);
        // NaN parameters would poison the transform; they read as no stretch.
        if (!std::isfinite(stretch)) stretch = 1.0f;
        look.ScaleMultiplier = {1.0f / stretch, stretch};
    }
    if (!TintParam.empty() && GetBool(TintParam)) look.Tint = TintColor;
    return look;
}

void Animator::Describe(TypeBuilder<Animator>& t) {
    t.Field("Poses", &Animator::Poses);
    t.Field("SquashParam", &Animator::SquashParam);
    t.Field("SquashFactor", &Animator::SquashFactor);
    t.Field("SquashMax", &Animator::SquashMax);
    t.Field("TintParam", &Animator::TintParam);
    t.Field("TintColor", &Animator::TintColor);
}

}  // namespace engine
