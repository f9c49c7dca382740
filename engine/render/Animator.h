#pragma once
// An animation controller: named bool and float parameters that game code sets, and
// data-driven look rules that turn them into what the sprite shows. The drawing side
// and tests share Evaluate().
//
// Parameters: a name reads false / 0 until first set; setting creates it. A bool and
// a float may not share a name: the later set changes its kind.
//
// Look rules (fields set from the scene or template):
//   Poses    entries "Param sprite/path.svg": the first entry whose bool Param is
//            true replaces the SpriteRenderer's sprite. Order is priority.
//   Squash   SquashParam names a float p; the y scale is multiplied by
//            s = clamp(1 + SquashFactor*|p|, 1/SquashMax, SquashMax) and x by 1/s
//            (area kept). Empty SquashParam: no squash.
//   Tint     while the bool TintParam is true, TintColor multiplies the colour.
// Main thread only.

#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Math.h"
#include "engine/core/Registry.h"

namespace engine {

class Animator : public Component {
public:
    std::vector<std::string> Poses;
    std::string SquashParam;
    float SquashFactor = 0.0f;
    float SquashMax = 1.5f;
    std::string TintParam;
    engine::Color TintColor{};

    void SetBool(std::string_view name, bool value);
    [[nodiscard]] bool GetBool(std::string_view name) const;
    void SetFloat(std::string_view name, float value);
    [[nodiscard]] float GetFloat(std::string_view name) const;

    // What to draw for the current parameters.
    struct Look {
        std::string_view Sprite;     // the pose's sprite, or the base sprite
        Vec2 ScaleMultiplier{1.0f, 1.0f};
        engine::Color Tint{};        // multiply into the sprite's colour
    };
    // baseSprite is the SpriteRenderer's sprite; the result's Sprite views either it
    // or a string owned by this animator (valid until Poses changes).
    [[nodiscard]] Look Evaluate(std::string_view baseSprite) const;

    static void Describe(TypeBuilder<Animator>& t);

private:
    struct Param {
        std::string Name;
        float Value = 0.0f;   // bools stored as 0 / 1
        bool IsBool = false;
    };
    [[nodiscard]] const Param* Find(std::string_view name) const;
    Param& Ensure(std::string_view name);

    std::vector<Param> params;
};

}  // namespace engine
