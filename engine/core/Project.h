#pragma once
// Project settings read from content/project.json: named layers, which layers
// collide, tags, and the physics settings.
//
//   { "version": 1,
//     "layers": ["Default", "Player", ...],                 (index = layer number, at most 32)
//     "tags": ["Player", ...],
//     "collisions": { "ignore": [["Player", "Saw"], ...] },  (every other pair collides)
//     "physics": { "gravity": [0, -9.81], "fixedDeltaTime": 0.02,
//                  "velocityIterations": 8, "positionIterations": 3 } }

#include <array>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Math.h"

namespace engine {

struct PhysicsSettings {
    Vec2 Gravity{0.0f, -9.81f};     // world units per second squared
    float FixedDeltaTime = 0.02f;   // seconds per physics step
    int VelocityIterations = 8;
    int PositionIterations = 3;
};

struct ProjectSettings {
    static constexpr int MAX_LAYERS = 32;

    std::vector<std::string> Layers{"Default"};
    std::vector<std::string> Tags{"Untagged"};
    // Bit j of entry i is set when layer i collides with layer j (symmetric).
    std::array<uint32_t, MAX_LAYERS> CollisionMatrix;
    PhysicsSettings Physics;

    ProjectSettings() { CollisionMatrix.fill(0xFFFFFFFFu); }

    // Layer number for a name, or -1.
    [[nodiscard]] int LayerIndex(std::string_view name) const;
    [[nodiscard]] std::string_view LayerName(int index) const;
    // Bit mask of the named layers; unknown names are skipped.
    [[nodiscard]] uint32_t LayerMask(std::initializer_list<std::string_view> names) const;
    [[nodiscard]] bool HasTag(std::string_view tag) const;
    [[nodiscard]] bool LayersCollide(int a, int b) const { return (CollisionMatrix[a] >> b) & 1u; }

    // Reads the file; throws LoadError naming the file and the field on a fault.
    static ProjectSettings Load(const std::filesystem::path& file);
    // The same for text in memory; file names the source in messages.
    static ProjectSettings Parse(std::string_view text, const std::string& file);
};

}  // namespace engine
