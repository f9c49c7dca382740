#pragma once
// Sprites the game expects to draw soon, so the drawing side can rasterise them ahead
// of need, off the main thread (the next map's while this one plays): nothing is then
// rasterised in the frame that first draws them.
//
// A list of needs, each a sprite asset path and its size in world units (and whether
// only a map behind draws it), replaced as a whole by Set (the drawing side turns world units into pixels through the main camera
// and rasterises what it lacks), and a list of hidden interface images, added to for
// the scene (AddImages); Generation changes with every change. A scene unload clears
// both. CollectSpriteNeeds reads the needs out of parsed objects (a
// template, a map) without instantiating them. Headless the list is kept and nobody
// reads it. Main thread only.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Math.h"
#include "engine/core/System.h"

namespace engine {

class Runtime;
struct FileDesc;
struct ObjectDesc;

struct SpriteNeed {
    std::string Sprite;   // asset path
    Vec2 Size{};          // world units
    // Drawn by a map the player has left behind (they may go back): kept ready while it
    // is small, but a large raster of it (a season's background) is neither made nor
    // kept for it.
    bool Behind = false;
    bool operator==(const SpriteNeed&) const = default;
};

// An interface image the game may show at any moment though it is hidden now (a
// story dialog's bubbles and portraits): its sprite at its rectangle's size in canvas
// pixels, or, nine-sliced, at the sprite's own size.
struct ImageNeed {
    std::string Sprite;   // asset path
    Vec2 Size{};          // canvas pixels
    bool Sliced = false;
    bool operator==(const ImageNeed&) const = default;
};

class SpriteWarmup final : public System {
public:
    static SpriteWarmup& Install(Runtime& runtime);
    // The runtime's list, or nullptr when none is installed.
    [[nodiscard]] static SpriteWarmup* Of(const Runtime& runtime);

    void Set(std::vector<SpriteNeed> needs);
    // The same list as a copy, into the room the current list has (a list much like the
    // last one allocates nothing).
    void Assign(const std::vector<SpriteNeed>& needs);
    [[nodiscard]] const std::vector<SpriteNeed>& Needs() const { return needs; }
    // Interface images kept ready for the rest of the scene (not replaced by Set);
    // equal ones are listed once.
    void AddImages(const std::vector<ImageNeed>& images);
    [[nodiscard]] const std::vector<ImageNeed>& Images() const { return images; }
    [[nodiscard]] uint64_t Generation() const { return generation; }
    // Scenes unloaded so far: the drawing side knows a scene's first frame by it.
    [[nodiscard]] uint64_t SceneLoads() const { return sceneLoads; }

    void BeforeSceneUnload() override;

private:
    std::vector<SpriteNeed> needs;
    std::vector<ImageNeed> images;
    uint64_t generation = 0;
    uint64_t sceneLoads = 0;
};

// What objects built from desc will draw: every SpriteRenderer's sprite at its Size
// times the scales of its object and ancestors, and an Animator's pose sprites at the
// same size. An object with a component that draws through renderers it makes itself
// (registered with SetSpriteNeedsOf) gets its needs from that function instead. Equal
// needs are listed once; out is appended to.
void CollectSpriteNeeds(const FileDesc& desc, std::vector<SpriteNeed>& out);

// For objects carrying a component of that type: their needs, given the object and the
// world scale of its parent. Register before collecting (at registration of the
// component types).
using SpriteNeedsOf = void (*)(const ObjectDesc& object, Vec2 parentScale, std::vector<SpriteNeed>& out);
void SetSpriteNeedsOf(std::string_view componentType, SpriteNeedsOf needsOf);

// The helpers a SpriteNeedsOf function reads an object's fields with: the value of a
// component's field when the description sets it, otherwise fallback.
struct ComponentDesc;
[[nodiscard]] const ComponentDesc* FindComponent(const ObjectDesc& object, std::string_view type);
[[nodiscard]] float NumberField(const ComponentDesc* component, std::string_view field, float fallback);
[[nodiscard]] bool BoolField(const ComponentDesc* component, std::string_view field, bool fallback);
[[nodiscard]] std::string StringField(const ComponentDesc* component, std::string_view field, std::string fallback);
[[nodiscard]] Vec2 VectorField(const ComponentDesc* component, std::string_view field, Vec2 fallback);

}  // namespace engine
