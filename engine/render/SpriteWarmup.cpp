/*
 * Holds the lists of sprites and images wanted soon, and works out sprite needs from parsed object
 * descriptions. Changing a list advances a counter, so a reader can compare Generation instead of
 * the lists. Collecting walks each object tree from its root, multiplying scales on the way down.
 * Functions registered for a component type take the place of the default reading of
 * SpriteRenderer and Animator fields, so they must be registered before the walk.
 */
#include "engine/render/SpriteWarmup.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

#include "engine/core/ObjectDesc.h"
#include "engine/core/Registry.h"
#include "engine/core/Runtime.h"
#include "engine/render/SpriteRenderer.h"

namespace engine {

SpriteWarmup& SpriteWarmup::Install(Runtime& runtime) {
    // Installing twice keeps the first instance, with its lists and counters.
    if (SpriteWarmup* existing = Of(runtime)) return *existing;
    return runtime.AddSystem(std::make_unique<SpriteWarmup>());
}

SpriteWarmup* SpriteWarmup::Of(const Runtime& runtime) { return runtime.GetSystem<SpriteWarmup>(); }

void SpriteWarmup::Set(std::vector<SpriteNeed> list) {
    needs = std::move(list);
    ++generation;
}

void SpriteWarmup::Assign(const std::vector<SpriteNeed>& list) {
    needs = list;
    ++generation;
}

void SpriteWarmup::AddImages(const std::vector<ImageNeed>& list) {
    for (const ImageNeed& need : list)
        if (std::find(images.begin(), images.end(), need) == images.end()) images.push_back(need);
    // Advances even when every image was already listed, so a new number does not prove a new
    // entry.
    ++generation;
}

void SpriteWarmup::BeforeSceneUnload() {
    ++sceneLoads;
    // Images go first, so the one step of the counter inside Set covers both emptied lists.
    images.clear();
    Set({});
}

namespace {

std::map<std::string, SpriteNeedsOf, std::less<>>& NeedsOfTypes() {
    // Built on the first call, so a registration made during static initialisation already finds
    // the map.
    static std::map<std::string, SpriteNeedsOf, std::less<>> types;
    return types;
}

// Accepts a null component, which lets callers pass the result of FindComponent straight in. The
// pointer returned points into the description and lives no longer than it.
const Value* FieldValue(const ComponentDesc* c, std::string_view field) {
    if (!c) return nullptr;
    for (const auto& [info, value] : c->Fields)
        if (info && info->Name == field) return &value;
    return nullptr;
}

void Add(std::vector<SpriteNeed>& out, std::string sprite, Vec2 size) {
    // Written as a negated comparison so that NaN is turned away along with zero.
    if (sprite.empty() || !(std::fabs(size.x) > 0.0f) || !(std::fabs(size.y) > 0.0f)) return;
    // A negative scale only mirrors the sprite: -2 by 1 is stored as 2 by 1 and so matches the
    // unmirrored need.
    SpriteNeed need{std::move(sprite), {std::fabs(size.x), std::fabs(size.y)}};
    if (std::find(out.begin(), out.end(), need) == out.end()) out.push_back(std::move(need));
}

void Walk(const ObjectDesc& o, Vec2 parentScale, std::vector<SpriteNeed>& out) {
    const Vec2 scale{parentScale.x * o.Scale.x, parentScale.y * o.Scale.y};
    const auto& types = NeedsOfTypes();
    bool custom = false;
    for (const ComponentDesc& c : o.Components)
        if (auto it = c.Type ? types.find(c.Type->Name) : types.end(); it != types.end()) {
            // The function gets the parent's scale, so the object's own Scale is left for it to
            // apply. If several components are registered, each one adds its needs.
            it->second(o, parentScale, out);
            custom = true;
        }
    if (!custom)
        if (const ComponentDesc* r = FindComponent(o, "SpriteRenderer")) {
            const SpriteRenderer defaults;
            const Vec2 size = VectorField(r, "Size", defaults.Size);
            // A Size of 2 by 1 on an object scaled by 3 under a parent scaled by 0.5 is drawn at 3
            // by 1.5.
            const Vec2 drawn{size.x * scale.x, size.y * scale.y};
            Add(out, StringField(r, "Sprite", ""), drawn);
            if (const Value* poses = FieldValue(FindComponent(o, "Animator"), "Poses"); poses && poses->AsList())
                for (const Value& pose : *poses->AsList())
                    if (const std::string* entry = pose.AsString())
                        if (size_t space = entry->find(' '); space != std::string::npos) Add(out, entry->substr(space + 1), drawn);
        }
    // Children are visited even when a registered function handled this object, so that function
    // should not add their needs too.
    for (const ObjectDesc& child : o.Children) Walk(child, scale, out);
}

}  // namespace

void CollectSpriteNeeds(const FileDesc& desc, std::vector<SpriteNeed>& out) {
    for (const ObjectDesc& root : desc.Roots) Walk(root, {1.0f, 1.0f}, out);
}

void SetSpriteNeedsOf(std::string_view componentType, SpriteNeedsOf needsOf) {
    // Registering the same type again replaces its earlier function.
    NeedsOfTypes()[std::string(componentType)] = needsOf;
}

const ComponentDesc* FindComponent(const ObjectDesc& object, std::string_view type) {
    for (const ComponentDesc& c : object.Components)
        if (c.Type && c.Type->Name == type) return &c;
    return nullptr;
}

float NumberField(const ComponentDesc* c, std::string_view field, float fallback) {
    const Value* v = FieldValue(c, field);
    const double* n = v ? v->AsNumber() : nullptr;
    return n ? static_cast<float>(*n) : fallback;
}

bool BoolField(const ComponentDesc* c, std::string_view field, bool fallback) {
    const Value* v = FieldValue(c, field);
    const bool* b = v ? v->AsBool() : nullptr;
    return b ? *b : fallback;
}

std::string StringField(const ComponentDesc* c, std::string_view field, std::string fallback) {
    const Value* v = FieldValue(c, field);
    const std::string* s = v ? v->AsString() : nullptr;
    return s ? *s : fallback;
}

Vec2 VectorField(const ComponentDesc* c, std::string_view field, Vec2 fallback) {
    const Value* v = FieldValue(c, field);
    const ValueList* list = v ? v->AsList() : nullptr;
    // Anything but a list of exactly two numbers gives the whole fallback, never a mix of both.
    if (!list || list->size() != 2) return fallback;
    const double* x = (*list)[0].AsNumber();
    const double* y = (*list)[1].AsNumber();
    return x && y ? Vec2{static_cast<float>(*x), static_cast<float>(*y)} : fallback;
}

}  // namespace engine
