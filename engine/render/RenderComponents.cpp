/*
 * Registers the rendering components and gathers what is to be drawn from the scene. Each
 * collector clears the caller's list, walks the objects and skips inactive ones; sprites take on
 * their animator's look and are sorted, while bursts stay in walk order. The lists hold pointers
 * and views into the components, so they must be used before those components change or go away.
 */
#include "engine/render/RenderComponents.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Registry.h"
#include "engine/core/Runtime.h"
#include "engine/render/Animator.h"
#include "engine/render/Camera.h"
#include "engine/render/FollowCamera.h"
#include "engine/render/ParticleBurst.h"
#include "engine/render/SpriteRenderer.h"

namespace engine {

void RegisterRenderComponents() {
    Registry& r = Registry::Global();
    r.Register<SpriteRenderer>("SpriteRenderer");
    r.Register<Camera>("Camera");
    r.Register<FollowCamera>("FollowCamera");
    r.Register<ParticleBurst>("ParticleBurst");
    r.Register<Animator>("Animator");
}

void CollectSprites(const Runtime& runtime, std::vector<SpriteDraw>& out) {
    out.clear();
    runtime.ForEachObject([&](SceneObject& o) {
        if (!o.ActiveInHierarchy()) return;
        auto* renderer = o.GetComponent<SpriteRenderer>();
        if (!renderer || !renderer->Enabled()) return;
        SpriteDraw d;
        d.Renderer = renderer;
        d.Sprite = renderer->Sprite;
        d.Position = o.Position();
        d.Rotation = o.Rotation();
        Vec2 scale = o.WorldScale();
        d.Size = renderer->Size.Scaled(scale);
        d.Tint = renderer->Color;
        d.FlipX = renderer->FlipX;
        d.Order = renderer->Order;
        if (!renderer->Triangles.empty()) d.Triangles = &renderer->Triangles;
        // Without an enabled animator the renderer's own sprite, size and tint stand.
        if (const auto* animator = o.GetComponent<Animator>(); animator && animator->Enabled()) {
            Animator::Look look = animator->Evaluate(renderer->Sprite);
            d.Sprite = look.Sprite;
            d.Size = d.Size.Scaled(look.ScaleMultiplier);
            d.Tint = d.Tint * look.Tint;
        }
        // A mirrored scale flips the picture; the drawn size stays positive.
        if (d.Size.x < 0.0f) {
            d.Size.x = -d.Size.x;
            d.FlipX = !d.FlipX;
        }
        if (d.Size.y < 0.0f) {
            // A y mirror is a flip plus a half turn.
            d.Size.y = -d.Size.y;
            // Flipping x and turning by 180 degrees together mirror y. When both sizes were
            // negative the two flips cancel, leaving just the half turn: Size (-2, -1) becomes (2,
            // 1) with FlipX as it was.
            d.FlipX = !d.FlipX;
            d.Rotation += 180.0f;
        }
        // Taken before the push, this is the entry's own index: 0 for the first sprite collected,
        // unique within the list.
        d.Sequence = out.size();
        out.push_back(d);
    });
    // Equal orders keep tree order through the sequence, so no stable sort is needed
    // (std::stable_sort takes a fresh buffer from the heap on every call).
    std::sort(out.begin(), out.end(), [](const SpriteDraw& a, const SpriteDraw& b) {
        return a.Order != b.Order ? a.Order < b.Order : a.Sequence < b.Sequence;
    });
}

void CollectParticleBursts(const Runtime& runtime, std::vector<const ParticleBurst*>& out) {
    out.clear();
    runtime.ForEachObject([&](SceneObject& o) {
        if (!o.ActiveInHierarchy()) return;
        if (auto* burst = o.GetComponent<ParticleBurst>(); burst && burst->IsAlive()) out.push_back(burst);
    });
}

}  // namespace engine
