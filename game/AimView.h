#pragma once
// The view while aiming: on the follow camera's object, it widens and shifts the view
// so that where a full launch in the aimed direction would land is on screen.
//
// While a press is dragged past the dead zone, it follows the path of a launch at full
// strength in the aimed direction (the same physics as the flight: gravity, the body's
// drag) until it meets the ground, and frames the cell, the top of that path and where
// it lands, with Margin units around them: the follow camera's offset moves to the
// frame's centre and its size grows to fit it (never below its size at the start,
// never above MaxSize). After a launch the frame is held while the cell flies and
// lets go once it rests on the ground; a press let go without a launch lets go at
// once. Letting go eases back to the camera's own offset and size. Every change eases
// (95% of the way in EaseSeconds, on real time), so the view never jumps; a teleport
// of the cell (a map switch) drops the frame.
//
// In the true ending the view belongs to the story: the size is left alone (the story
// closes in on the cell) and only the offset eases back.
// Main thread only.

#include "engine/core/Component.h"
#include "engine/core/Handle.h"
#include "engine/core/Math.h"
#include "engine/core/Registry.h"

namespace engine {
class FollowCamera;
}

namespace slingcell {

class PlayerController;

class AimView : public engine::Component {
public:
    engine::ObjectHandle Player;
    float Margin = 1.5f;          // world units kept around the framed points
    float MaxSize = 9.0f;         // the widest view, as half its height in world units
    float EaseSeconds = 0.6f;     // to close 95% of a change of size or offset
    // Seconds of flight followed when looking for the landing.
    static constexpr float LOOK_SECONDS = 4.0f;
    static constexpr float ASPECT = 16.0f / 9.0f;

    // Where a full launch in the direction of this launch velocity lands (or where the
    // look gave up), and the highest point on the way; for the tests as well.
    struct Path {
        engine::Vec2 Landing{};
        engine::Vec2 Top{};
    };
    [[nodiscard]] Path FullLaunchPath(engine::Vec2 velocity) const;
    // What the view aims for now: the framed size, and the offset from the cell.
    [[nodiscard]] bool IsFraming() const { return framing; }
    [[nodiscard]] float TargetSize() const { return targetSize; }

    void OnStart() override;
    void OnFrame() override;

    static void Describe(engine::TypeBuilder<AimView>& t);

private:
    void Frame(engine::Vec2 player, const Path& path);

    engine::FollowCamera* follow = nullptr;
    PlayerController* controller = nullptr;
    engine::Vec2 baseOffset{};
    float baseSize = 4.5f;
    bool framing = false;         // a frame is wanted (aiming, or the launch it showed)
    bool launched = false;        // the frame is held for a flight
    float restSeconds = 0.0f;     // how long the flown cell has rested
    engine::Vec2 frameCentre{};
    float targetSize = 4.5f;
    engine::Vec2 lastPlayer{};
    engine::Vec2 lastVelocity{};  // the aim the frame was made for
    bool wasAiming = false;
    int waitingFrames = 0;        // after a release, frames left to see a launch
};

}  // namespace slingcell
