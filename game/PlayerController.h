#pragma once
// The component on the player's object: slingshot input, launch and its health cost,
// the five-dot arc preview, the ground test, facing, the animation parameters, and the
// body side (knock-back, invincibility, unsticking, the zero-health timer, death).
//
// Press on the play field, drag more than 60 pixels and release: the cell launches
// opposite to the drag at (drag reversed x Speed, length clamped to 14.5, vertical x
// 1.25) units per second, costing |v| x 0.2647 + 0.25 health, but only when the player
// is on layer "Player" and grounded. While the finger is down five dots preview the
// arc (launch dots when a release would launch, can't-launch dots otherwise) and the
// loss-health bar previews the cost. Only the first touch is read; nothing is read at
// time scale 0 or while health is 0 or an ending credit rolls.
//
// Only a press the controller saw begin on the play field while the game was running
// previews and launches, and only while play has not stopped or resumed since (a
// window opening or closing, GameManager::PlayInterruptions): a press that began over
// a button, or before a pause, a dialog or the game-over window, never launches, even
// when the window that was in the way has closed by the time it is released.
//
// Needs on its object: Body, SpriteRenderer, Animator, ParticleBurst, a collider.
// Main thread only.

#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Handle.h"
#include "engine/core/Math.h"
#include "engine/core/Registry.h"
#include "engine/core/Routine.h"

namespace engine {
class Animator;
class Body;
class ParticleBurst;
class SpriteRenderer;
}  // namespace engine

namespace slingcell {

class PlayerController : public engine::Component {
public:
    static constexpr float DRAG_DEAD_ZONE = 60.0f;          // pixels; a drag must be longer
    static constexpr float MAX_LAUNCH_SPEED = 14.5f;        // before the vertical boost
    static constexpr float VERTICAL_BOOST = 1.25f;
    static constexpr float AIM_HOLD_SECONDS = 0.25f;
    static constexpr float GROUND_CAST_RADIUS = 0.3f;
    static constexpr float GROUND_CAST_DISTANCE = 0.4f;
    static constexpr int TRAJECTORY_POINT_COUNT = 5;
    static constexpr float DEATH_STILL_SECONDS = 0.5f;
    static constexpr float STILL_SPEED = 0.0001f;
    // A launch costs LAUNCH_BASE_COST health plus LAUNCH_COST_PER_SPEED per unit of speed.
    static constexpr float LAUNCH_BASE_COST = 0.25f;
    static constexpr float LAUNCH_COST_PER_SPEED = 0.2647f;

    // ---- fields, in declaration order ----
    engine::TemplateRef TrajectoryPt;          // dot where a release would launch
    engine::TemplateRef CantJumpTrajectoryPt;  // dot where a release would not launch
    engine::ObjectHandle Point;                // touch-start marker on the interface
    std::vector<engine::ObjectHandle> TrajectoryPts;         // index 0 nearest the player
    std::vector<engine::ObjectHandle> CantJumpTrajectoryPts;
    engine::Vec2 BeganPos{};                   // screen pixels where the touch began
    float Speed = 0.03f;                       // world speed per pixel of drag
    static inline bool IsAnimatingDead = false;  // death latch: the death trigger fires once
    float HealthZeroSec = 0.0f;                // seconds lain still with zero health

    // ---- queries ----
    [[nodiscard]] bool IsTouchDown() const { return isTouchDown; }
    void SetIsTouchDown(bool value);
    [[nodiscard]] float TouchDownTime() const { return touchDownTime; }
    // A circle cast (radius 0.3, 0.4 down) hits a collider with a body on "Cliff" or "Bottom".
    [[nodiscard]] bool IsGrounded() const;
    [[nodiscard]] bool IsAiming() const;
    // The press in progress began on the play field in running play, and play has not
    // stopped or resumed since: only such a press previews and launches.
    [[nodiscard]] bool IsPressLive() const;
    // Asks the interface whether the first touch is over an element; logs True or False.
    [[nodiscard]] bool IsPointerOverInterface() const;

    // ---- launch and cost ----
    [[nodiscard]] engine::Vec2 CalculateVelocity(engine::Vec2 beganPos, engine::Vec2 endedPos) const;
    [[nodiscard]] static float CalculateDamageByJump(engine::Vec2 velocity);

    // ---- operations ----
    void HandleTouchingUp(engine::Vec2 touchingPos);
    // Ends any press: clears it, hides the marker and the preview.
    void InactivateTouchDown();
    // Empties the loss-health bar and hides all ten dots.
    void HideTrajectoryPoints();
    // OnDamaged: knock-back (sx x -7, sy x 7) and invincibility.
    void Damaged();
    // Translucent, on layer "PlayerInvincible".
    void ChangeInvincibleState();
    // OnPlayerActivated: the routine (not started) that ends invincibility 0.25 s later.
    engine::Routine ChangePlayerState();

    void OnCreate() override;
    void OnStart() override;
    void OnFrame() override;
    void OnDestroy() override;
    static void Describe(engine::TypeBuilder<PlayerController>& t);

private:
    void HandleTouchInput();
    void HandleTouchingDown(engine::Vec2 touchingPos);
    void HandleTrajectoryPoint(engine::Vec2 velocity);
    void SetIsFlipToLocalScale(float directionX);
    void UnstickInAir();
    [[nodiscard]] bool IsHealthZeroAndStopped() const;
    [[nodiscard]] bool IsDead() const;
    [[nodiscard]] bool IsOnPlayerLayer() const;
    void ShowPoint(bool shown, engine::Vec2 screen);

    float touchDownTime = 0.0f;
    bool isTouchDown = false;
    bool pressLive = false;            // see IsPressLive
    int pressInterruptions = 0;        // GameManager::PlayInterruptions when it began
    bool pressStopped = false;         // play stopped while it was down
    engine::Body* body = nullptr;
    engine::SpriteRenderer* sprite = nullptr;
    engine::Animator* animator = nullptr;
    engine::ParticleBurst* particles = nullptr;
    int playerLayer = -1;
    int invincibleLayer = -1;
    uint32_t groundMask = 0;
};

}  // namespace slingcell
