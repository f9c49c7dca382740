/*
 * Each frame decides whether an aim or the flight after it deserves a frame, then eases the follow
 * camera towards that frame or back to the view captured at the start. While a press aims,
 * FullLaunchPath simulates the flight and Frame turns its end points into a centre and a size.
 * After the release, a few waiting frames tell a launch from a cancelled press by comparing the
 * body's velocity with the last aimed one. The flags framing, launched and waitingFrames carry
 * this state between frames, so the order of the branches in OnFrame matters.
 */
#include "game/AimView.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Input.h"
#include "engine/core/Runtime.h"
#include "engine/core/SceneObject.h"
#include "engine/physics/Body.h"
#include "engine/physics/Collider.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/render/FollowCamera.h"
#include "game/PlayerController.h"
#include "story/StoryManager.h"

namespace slingcell {

namespace {
// Fraction of the gap still open after EaseSeconds, which is the 95% closing the header describes.
constexpr float REMAINING_AFTER_EASE = 0.05f;
// A flown cell lets the frame go once it has rested this long.
constexpr float REST_SECONDS = 0.2f;
constexpr float REST_SPEED = 0.05f;
// A move of the cell longer than this within one frame is a teleport.
constexpr float TELEPORT_DISTANCE = 5.0f;
constexpr float STEP = 0.02f;
// Frames after a release in which a launch may show.
constexpr int LAUNCH_WAIT_FRAMES = 3;
}  // namespace

void AimView::Describe(engine::TypeBuilder<AimView>& t) {
    t.Field("Player", &AimView::Player);
    t.Field("Margin", &AimView::Margin);
    t.Field("MaxSize", &AimView::MaxSize);
    t.Field("EaseSeconds", &AimView::EaseSeconds);
}

// Captures the camera's own offset and size before any framing changes them; every return from a
// frame eases back to these values. Without a camera, a player object or its controller, OnFrame
// does nothing.
void AimView::OnStart() {
    follow = Object().GetComponent<engine::FollowCamera>();
    if (engine::SceneObject* p = Player.Get()) {
        controller = p->GetComponent<PlayerController>();
        lastPlayer = p->Position();
    }
    if (follow) {
        baseOffset = follow->Offset;
        baseSize = follow->OrthographicSize;
    }
    targetSize = baseSize;
}

// Steps a flight from the cell's present position without moving anything. Without a player both
// points stay at the origin; with a zero velocity, which has no direction to scale, both are the
// cell's position.
AimView::Path AimView::FullLaunchPath(engine::Vec2 velocity) const {
    engine::SceneObject* player = Player.Get();
    Path path;
    if (!player) return path;
    const engine::Vec2 start = player->Position();
    path.Landing = path.Top = start;
    if (velocity == engine::Vec2{}) return path;
    // At full strength: the drag at its longest, then the vertical boost.
    engine::Vec2 v{velocity.x, velocity.y / PlayerController::VERTICAL_BOOST};
    // The boost is divided out before normalizing and multiplied back afterwards, so the speed
    // limit applies to the unboosted drag. Normalizing the boosted vector would bend the direction
    // and give the wrong length.
    v = v.Normalized() * PlayerController::MAX_LAUNCH_SPEED;
    v.y *= PlayerController::VERTICAL_BOOST;

    const engine::PhysicsWorld& world = engine::PhysicsWorld::Of(GetRuntime());
    const auto* body = player->GetComponent<engine::Body>();
    const auto* circle = player->GetComponent<engine::CircleCollider>();
    const engine::Vec2 scale = player->WorldScale();
    const float radius = circle ? circle->Radius * std::max(std::fabs(scale.x), std::fabs(scale.y)) : 0.3f;
    const engine::Vec2 g = world.Gravity() * (body ? body->GravityScale : 1.0f);
    // Drag as a per-step factor: a drag of 1 gives 1 / 1.02, about 0.98, so each step keeps 98% of
    // the speed. Without a body the factor is 1.
    const float damping = 1.0f / (1.0f + STEP * (body ? body->LinearDrag : 0.0f));
    const uint32_t ground = GetRuntime().Project().LayerMask({"Cliff", "Bottom"});
    engine::Vec2 p = start;
    // At most about 200 steps, 4 seconds at 0.02 each. If no ground is met by then, the last point
    // reached counts as the landing.
    for (float t = 0.0f; t < LOOK_SECONDS; t += STEP) {
        v = (v + g * STEP) * damping;
        const engine::Vec2 step = v * STEP;
        // A slightly smaller circle, so the ground the cell stands on is not a hit.
        if (auto hit = world.CircleCast(p, radius * 0.8f, step, step.Length(), ground); hit && hit->Distance > 0.0f) {
            p = hit->Point;
            path.Top.y = std::max(path.Top.y, p.y);
            break;
        }
        p = p + step;
        if (p.y > path.Top.y) path.Top = p;
        if (std::fabs(p.x) > 40.0f || p.y < -20.0f) break;   // out of the map
    }
    path.Landing = p;
    return path;
}

// Boxes the cell, the top and the landing, then picks the half height that fits both directions.
// For a cell at (0, 0), a top at (10, 6), a landing at (20, 0) and a margin of 1.5, the box is 23
// wide and 9 high: the width needs 11.5 / (16/9), about 6.47, which beats a start size of 4.5, and
// the centre is (10, 3).
void AimView::Frame(engine::Vec2 player, const Path& path) {
    float x0 = std::min({player.x, path.Landing.x, path.Top.x}) - Margin;
    float x1 = std::max({player.x, path.Landing.x, path.Top.x}) + Margin;
    float y0 = std::min({player.y, path.Landing.y, path.Top.y}) - Margin;
    float y1 = std::max({player.y, path.Landing.y, path.Top.y}) + Margin;
    const float size = std::max({baseSize, (y1 - y0) * 0.5f, (x1 - x0) * 0.5f / ASPECT});
    // The inner max keeps the upper limit from falling below the starting size when MaxSize is set
    // smaller than it.
    targetSize = std::min(size, std::max(baseSize, MaxSize));
    frameCentre = {(x0 + x1) * 0.5f, (y0 + y1) * 0.5f};
    // Wider than the widest view: keep the cell's side in view.
    const float halfWidth = targetSize * ASPECT - Margin;
    // With a landing 40 units to the right and size 9, the box is 43 wide but the view only 32.
    // The centre then goes 14.5 to the right of the cell, leaving the cell 1.5 units inside the
    // left edge.
    if (x1 - x0 > 2.0f * targetSize * ASPECT) {
        const float towards = path.Landing.x >= player.x ? 1.0f : -1.0f;
        frameCentre.x = player.x + towards * halfWidth;
    }
    const float halfHeight = targetSize - Margin;
    // The same case vertically: the centre moves only as far as needed to keep the cell a margin
    // away from the upper and lower edges.
    if (y1 - y0 > 2.0f * targetSize) frameCentre.y = std::clamp(frameCentre.y, player.y - halfHeight, player.y + halfHeight);
}

void AimView::OnFrame() {
    engine::SceneObject* player = Player.Get();
    if (!follow || !player || !controller) return;
    engine::Runtime& rt = GetRuntime();
    const engine::Vec2 p = player->Position();
    // Measured against the position of the previous frame, so lastPlayer has to be updated on each
    // pass, whatever the state.
    const bool teleported = engine::Vec2::Distance(p, lastPlayer) > TELEPORT_DISTANCE;
    lastPlayer = p;
    const bool story = StoryManager::IsTrueEnding;

    // What the press aims at, when it is dragged past the dead zone.
    const engine::Input& input = rt.GetInput();
    bool aiming = false;
    engine::Vec2 velocity{};
    if (controller->IsTouchDown() && input.TouchCount() > 0 && !story && rt.GetTime().TimeScale != 0.0f) {
        const engine::Touch& touch = input.GetTouch(0);
        const engine::Vec2 at = touch.Position;
        const bool ending = touch.Phase == engine::TouchPhase::Ended || touch.Phase == engine::TouchPhase::Canceled;
        if (!ending && engine::Vec2::Distance(controller->BeganPos, at) > PlayerController::DRAG_DEAD_ZONE) {
            aiming = true;
            velocity = controller->CalculateVelocity(controller->BeganPos, at);
        }
    }

    const auto* body = player->GetComponent<engine::Body>();
    const float speed = body ? body->Velocity().Length() : 0.0f;
    if (aiming) {
        // The simulation runs again only when the aim changed noticeably, no frame exists yet or
        // the cell teleported; a still finger reuses the last frame.
        if (!framing || engine::Vec2::Distance(velocity, lastVelocity) > 1e-3f || teleported) Frame(p, FullLaunchPath(velocity));
        lastVelocity = velocity;
        framing = true;
        launched = false;
    } else if (wasAiming) {
        // The press ended; the release is handled after this frame's look, so whether
        // it launched shows over the next frames.
        waitingFrames = framing ? LAUNCH_WAIT_FRAMES : 0;
        // A teleport during the last aiming frame has already dropped the frame, and then there is
        // no launch to wait for.
        framing = waitingFrames > 0;
        restSeconds = 0.0f;
    } else if (waitingFrames > 0 && rt.GetTime().TimeScale != 0.0f) {
        // A launch (the cell took the aimed velocity) keeps the frame for its flight.
        launched = body && engine::Vec2::Distance(body->Velocity(), lastVelocity) < 1.0f;
        waitingFrames = launched ? 0 : waitingFrames - 1;
        framing = launched || waitingFrames > 0;
    } else if (launched) {
        // Any movement or loss of ground restarts the count, so a brief stop at the top of the
        // flight does not release the frame.
        restSeconds = (speed <= REST_SPEED && controller->IsGrounded()) ? restSeconds + rt.GetTime().DeltaTime : 0.0f;
        if (restSeconds >= REST_SECONDS) framing = launched = false;
    }
    wasAiming = aiming;
    // Runs after the branches above so that it overrides whatever they decided in this frame.
    if (teleported || story) {
        framing = launched = false;
        waitingFrames = 0;
    }
    if (!framing) {
        targetSize = baseSize;
        lastVelocity = {};
    }

    // The offset is relative to the cell, so subtracting its current position keeps the view aimed
    // at the fixed frame centre while the cell flies.
    const engine::Vec2 targetOffset = framing ? frameCentre - p : baseOffset;
    const float dt = rt.GetTime().UnscaledDeltaTime;
    // Makes the easing independent of the frame rate, because the remaining fractions multiply.
    // With EaseSeconds 0.6, a frame of 0.06 s leaves 0.05^0.1, about 0.74, and closes 26%; ten
    // such frames leave 5%. A zero or negative EaseSeconds jumps straight to the target.
    const float blend = EaseSeconds > 0.0f ? 1.0f - std::pow(REMAINING_AFTER_EASE, dt / EaseSeconds) : 1.0f;
    // The frame has been dropped by now, so this sets the base offset at once; the size still
    // eases.
    if (teleported) {
        follow->Offset = targetOffset;
    } else {
        follow->Offset = follow->Offset + (targetOffset - follow->Offset) * blend;
    }
    if (!story) follow->SetOrthographicSize(follow->OrthographicSize + (targetSize - follow->OrthographicSize) * blend);
}

}  // namespace slingcell
