#include "game/PlayerController.h"

#include <cmath>
#include <utility>

#include "audio/AudioManager.h"
#include "engine/core/Input.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/core/SceneObject.h"
#include "engine/physics/Body.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/render/Animator.h"
#include "engine/render/ParticleBurst.h"
#include "engine/render/SpriteRenderer.h"
#include "game/GameManager.h"
#include "game/PlayerObserver.h"
#include "story/StoryManager.h"

namespace slingcell {

namespace {
constexpr engine::Color NORMAL_COLOR{1.0f, 1.0f, 1.0f, 1.0f};
constexpr engine::Color INVINCIBLE_COLOR{1.0f, 1.0f, 1.0f, 0.56f};
constexpr float KNOCK_BACK_SPEED = 7.0f;
constexpr float UNSTICK_SPEED = 2.0f;
constexpr double INVINCIBLE_TAIL_SECONDS = 0.25;
constexpr float FACING_SPEED = 0.1f;
constexpr float PREVIEW_STEPS_PER_DOT = 15.0f;

float SignOf(float v) { return v >= 0.0f ? 1.0f : -1.0f; }

void SetShown(engine::SceneObject* o, bool shown) {
    if (o) o->SetActive(shown);
}
}  // namespace

// ---- press state ----

void PlayerController::SetIsTouchDown(bool value) {
    if (isTouchDown == value) return;
    isTouchDown = value;
    if (!value) touchDownTime = 0.0f;
}

// ---- queries ----

bool PlayerController::IsGrounded() const {
    auto hit = engine::PhysicsWorld::Of(GetRuntime())
                   .CircleCast(Object().Position(), GROUND_CAST_RADIUS, {0.0f, -1.0f}, GROUND_CAST_DISTANCE, groundMask);
    return hit.has_value() && hit->HitBody != nullptr;
}

bool PlayerController::IsAiming() const { return IsGrounded() && isTouchDown && touchDownTime > AIM_HOLD_SECONDS; }

bool PlayerController::IsPressLive() const {
    return pressLive && pressInterruptions == GameManager::PlayInterruptions;
}

bool PlayerController::IsPointerOverInterface() const {
    const engine::Input& input = GetRuntime().GetInput();
    if (input.TouchCount() == 0) return false;
    const bool over = input.IsPointerOverInterface(input.GetTouch(0).FingerId);
    engine::LogInfo(over ? "True" : "False");
    return over;
}

bool PlayerController::IsOnPlayerLayer() const { return Object().Layer() == playerLayer; }

bool PlayerController::IsHealthZeroAndStopped() const {
    return GetRuntime().GetTime().TimeScale != 0.0f && GameManager::Health <= 0.0f && body &&
           body->Velocity().Length() <= STILL_SPEED;
}

bool PlayerController::IsDead() const { return IsHealthZeroAndStopped() && HealthZeroSec > DEATH_STILL_SECONDS; }

// ---- launch and cost ----

engine::Vec2 PlayerController::CalculateVelocity(engine::Vec2 beganPos, engine::Vec2 endedPos) const {
    engine::Vec2 d = (endedPos - beganPos) * -1.0f;
    d = d * Speed;
    d = d.ClampedLength(MAX_LAUNCH_SPEED);
    return d.Scaled({1.0f, VERTICAL_BOOST});
}

float PlayerController::CalculateDamageByJump(engine::Vec2 velocity) {
    return -(velocity.Length() * LAUNCH_COST_PER_SPEED + LAUNCH_BASE_COST);
}

// ---- lifecycle ----

void PlayerController::OnCreate() {
    IsAnimatingDead = false;
    const engine::ProjectSettings& project = GetRuntime().Project();
    playerLayer = project.LayerIndex("Player");
    invincibleLayer = project.LayerIndex("PlayerInvincible");
    groundMask = project.LayerMask({"Cliff", "Bottom"});
    body = Object().GetComponent<engine::Body>();
    sprite = Object().GetComponent<engine::SpriteRenderer>();
    animator = Object().GetComponent<engine::Animator>();
    particles = Object().GetComponentInChildren<engine::ParticleBurst>(true);
    if (!body || !sprite || !animator || !particles)
        engine::LogError("PlayerController on \"" + Object().Path() +
                         "\" needs a Body, a SpriteRenderer, an Animator and a ParticleBurst");
    PlayerObserver::OnDamaged.Subscribe<&PlayerController::Damaged>(this);
    PlayerObserver::OnPlayerActivated.Subscribe<&PlayerController::ChangePlayerState>(this);
}

void PlayerController::OnDestroy() {
    PlayerObserver::OnDamaged.Unsubscribe<&PlayerController::Damaged>(this);
    PlayerObserver::OnPlayerActivated.Unsubscribe<&PlayerController::ChangePlayerState>(this);
}

void PlayerController::OnStart() {
    // The ten dots are made once and afterwards only moved, shown and hidden.
    engine::Runtime& rt = GetRuntime();
    TrajectoryPts.clear();
    CantJumpTrajectoryPts.clear();
    for (int i = 0; i < TRAJECTORY_POINT_COUNT; ++i) {
        if (!TrajectoryPt.Empty()) TrajectoryPts.push_back(rt.Instantiate(TrajectoryPt.Path).GetHandle());
        if (!CantJumpTrajectoryPt.Empty())
            CantJumpTrajectoryPts.push_back(rt.Instantiate(CantJumpTrajectoryPt.Path).GetHandle());
    }
}

// ---- the frame ----

void PlayerController::OnFrame() {
    const engine::Time& clock = GetRuntime().GetTime();
    // A press in progress when play stops can no longer launch.
    if (clock.TimeScale == 0.0f) {
        if (isTouchDown) pressStopped = true;
        pressLive = false;
        return;
    }
    // Play resumes after a stop that took the press's launch away: once no finger is
    // down any more (it was lifted during the pause or the dialog), its marker goes.
    if (pressStopped) {
        const engine::Input& input = GetRuntime().GetInput();
        const bool held = input.TouchCount() > 0 && (input.GetTouch(0).Phase == engine::TouchPhase::Moved ||
                                                     input.GetTouch(0).Phase == engine::TouchPhase::Stationary);
        if (!held) {
            pressStopped = false;
            InactivateTouchDown();
        }
    }

    // Touches aim and launch while the cell lives and no credit rolls.
    if (GameManager::Health > 0.0f && !StoryManager::IsEndingCredit) {
        if (GetRuntime().GetInput().TouchCount() > 0) HandleTouchInput();
        UnstickInAir();
    } else {
        InactivateTouchDown();
    }

    // The hold counts until it has passed the aiming threshold. Counting only while
    // below it could stop exactly on it (15 frames of 1/60 s add up to 0.25 exactly),
    // and a hold that never exceeds the threshold would never aim.
    if (isTouchDown && touchDownTime <= AIM_HOLD_SECONDS) touchDownTime += clock.DeltaTime;

    // Facing by movement (the velocity includes a launch made above). The sign test
    // compares with FACING_SPEED rather than 0; inside the speed check both agree.
    const engine::Vec2 v = body ? body->Velocity() : engine::Vec2{};
    if (std::fabs(v.x) > FACING_SPEED) {
        if (sprite) sprite->FlipX = false;
        SetIsFlipToLocalScale(v.x < FACING_SPEED ? -1.0f : 1.0f);
    }

    // Facing while aiming: towards the launch, opposite to the drag.
    const bool aiming = IsAiming();
    if (aiming && sprite) {
        const float pointerX = GetRuntime().GetInput().MousePosition().x;
        sprite->FlipX = (BeganPos.x - pointerX < 0.0f) != (Object().LocalScale().x < 0.0f);
    }

    // Zero-health timer.
    if (IsHealthZeroAndStopped()) HealthZeroSec += clock.DeltaTime;
    else HealthZeroSec = 0.0f;

    // The animation follows the body and the aim.
    if (animator) {
        animator->SetFloat("Speed", std::fabs(v.x));
        animator->SetFloat("JumpSpeed", v.y);
        animator->SetBool("Grounded", IsGrounded());
        animator->SetBool("IsAiming", aiming);
    }

    // Death trigger, once per death.
    if (IsHealthZeroAndStopped() && HealthZeroSec > DEATH_STILL_SECONDS && !IsAnimatingDead) {
        IsAnimatingDead = true;
        if (animator) animator->SetBool("IsDead", IsDead());
        engine::Routine gameOver = PlayerObserver::GameOver();
        if (gameOver.Valid()) Object().StartRoutine(std::move(gameOver));
    }
}

void PlayerController::HandleTouchInput() {
    const engine::Touch& touch = GetRuntime().GetInput().GetTouch(0);
    if (IsPointerOverInterface()) {
        // A press that begins on a button is not one to launch with, and one that
        // ends there is over.
        if (touch.Phase != engine::TouchPhase::Moved && touch.Phase != engine::TouchPhase::Stationary) pressLive = false;
        HideTrajectoryPoints();
        return;
    }
    switch (touch.Phase) {
        case engine::TouchPhase::Began:
            BeganPos = touch.Position;
            ShowPoint(true, touch.Position);
            isTouchDown = true;
            pressLive = true;
            pressInterruptions = GameManager::PlayInterruptions;
            break;
        case engine::TouchPhase::Moved:
        case engine::TouchPhase::Stationary:
            HandleTouchingDown(touch.Position);
            break;
        case engine::TouchPhase::Ended:
            HandleTouchingUp(touch.Position);
            break;
        case engine::TouchPhase::Canceled:
            // The finger went elsewhere (the window lost focus): its press is over.
            pressLive = false;
            break;
    }
}

void PlayerController::HandleTouchingDown(engine::Vec2 touchingPos) {
    if (!isTouchDown || !IsPressLive()) return;
    if (engine::Vec2::Distance(BeganPos, touchingPos) <= DRAG_DEAD_ZONE) return;
    if (IsPointerOverInterface()) return;
    const engine::Vec2 v = CalculateVelocity(BeganPos, touchingPos);
    PlayerObserver::LossHealthChanged(CalculateDamageByJump(v));
    HandleTrajectoryPoint(v);
}

void PlayerController::HandleTouchingUp(engine::Vec2 touchingPos) {
    if (IsOnPlayerLayer() && isTouchDown && IsPressLive() && engine::Vec2::Distance(BeganPos, touchingPos) > DRAG_DEAD_ZONE &&
        IsGrounded()) {
        AudioManager::PlayEffect("jump_06");
        // The pointer (the engine's mouse position, which follows the first touch on a
        // touch screen) rather than the touch's own position: the two are the same point
        // there, and recorded runs were made this way.
        const engine::Vec2 v = CalculateVelocity(BeganPos, GetRuntime().GetInput().MousePosition());
        PlayerObserver::HealthChanged(CalculateDamageByJump(v));
        if (body) body->SetVelocity(v);
        if (particles) {
            particles->Clear();
            particles->Play();
        }
    }
    InactivateTouchDown();
}

void PlayerController::InactivateTouchDown() {
    pressLive = false;
    pressStopped = false;
    if (isTouchDown) {
        isTouchDown = false;
        touchDownTime = 0.0f;
    }
    ShowPoint(false, {});
    HideTrajectoryPoints();
}

void PlayerController::HideTrajectoryPoints() {
    PlayerObserver::LossHealthChanged(0.0f);
    HandleTrajectoryPoint({});
}

void PlayerController::HandleTrajectoryPoint(engine::Vec2 velocity) {
    const size_t launchCount = TrajectoryPts.size();
    const size_t cantCount = CantJumpTrajectoryPts.size();
    if (velocity == engine::Vec2{}) {
        for (const auto& dot : TrajectoryPts) SetShown(dot.Get(), false);
        for (const auto& dot : CantJumpTrajectoryPts) SetShown(dot.Get(), false);
        return;
    }
    // Step the body's flight forward with the physics settings of this moment: each
    // dot is PREVIEW_STEPS_PER_DOT fixed steps spread over the velocity iterations.
    const engine::PhysicsWorld& world = engine::PhysicsWorld::Of(GetRuntime());
    const float h = world.FixedDeltaTime() * PREVIEW_STEPS_PER_DOT / static_cast<float>(world.VelocityIterations());
    const float gravityScale = body ? body->GravityScale : 1.0f;
    const float drag = body ? body->LinearDrag : 0.0f;
    const engine::Vec2 g = world.Gravity() * (gravityScale * h * h);
    const float k = 1.0f - h * drag;
    engine::Vec2 s = velocity * h;
    engine::Vec2 p = Object().Position();
    const bool canLaunch = IsOnPlayerLayer() && IsGrounded();
    for (size_t i = 0; i < static_cast<size_t>(TRAJECTORY_POINT_COUNT); ++i) {
        s = (s + g) * k;
        p = p + s;
        engine::SceneObject* launchDot = i < launchCount ? TrajectoryPts[i].Get() : nullptr;
        engine::SceneObject* cantDot = i < cantCount ? CantJumpTrajectoryPts[i].Get() : nullptr;
        engine::SceneObject* shown = canLaunch ? launchDot : cantDot;
        engine::SceneObject* hidden = canLaunch ? cantDot : launchDot;
        if (shown) {
            shown->SetPosition(p);
            shown->SetActive(true);
        }
        if (hidden) {
            hidden->SetPosition(p);
            hidden->SetActive(false);
        }
    }
}

void PlayerController::SetIsFlipToLocalScale(float directionX) {
    const engine::Vec2 scale = Object().LocalScale();
    Object().SetLocalScale({std::fabs(scale.x) * directionX, scale.y});
}

void PlayerController::ShowPoint(bool shown, engine::Vec2 screen) {
    engine::SceneObject* point = Point.Get();
    if (!point) return;
    if (shown) {
        if (engine::RectTransform* rect = point->Rect()) rect->AnchoredPosition = screen;
        else point->SetLocalPosition(screen);
    }
    point->SetActive(shown);
}

// ---- body: damage, invincibility, unsticking ----

void PlayerController::Damaged() {
    const engine::Vec2 scale = Object().LocalScale();
    if (body) body->SetVelocity({SignOf(scale.x) * -KNOCK_BACK_SPEED, SignOf(scale.y) * KNOCK_BACK_SPEED});
    ChangeInvincibleState();
}

void PlayerController::ChangeInvincibleState() {
    if (sprite) sprite->Color = INVINCIBLE_COLOR;
    if (invincibleLayer >= 0) Object().SetLayer(invincibleLayer);
}

engine::Routine PlayerController::ChangePlayerState() {
    engine::Handle<PlayerController> self(this);
    co_await engine::WaitSeconds(INVINCIBLE_TAIL_SECONDS);
    PlayerController* player = self.Get();
    if (!player) co_return;
    if (player->sprite) player->sprite->Color = NORMAL_COLOR;
    if (player->Object().Layer() == player->invincibleLayer && player->playerLayer >= 0)
        player->Object().SetLayer(player->playerLayer);
}

void PlayerController::UnstickInAir() {
    if (!body || IsGrounded()) return;
    const engine::Vec2 v = body->Velocity();
    if (v.x == 0.0f && v.y == 0.0f) body->SetVelocity({-UNSTICK_SPEED * SignOf(Object().LocalScale().x), 0.0f});
}

// ---- registry ----

void PlayerController::Describe(engine::TypeBuilder<PlayerController>& t) {
    t.Field("TrajectoryPt", &PlayerController::TrajectoryPt);
    t.Field("CantJumpTrajectoryPt", &PlayerController::CantJumpTrajectoryPt);
    t.Field("Point", &PlayerController::Point);
    t.Field("Speed", &PlayerController::Speed);
    t.Method("InactivateTouchDown", &PlayerController::InactivateTouchDown);
    t.Method("HideTrajectoryPoints", &PlayerController::HideTrajectoryPoints);
}

}  // namespace slingcell
