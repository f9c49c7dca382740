#include "game/PlayerController.h"

namespace slingcell {

void PlayerController::SetIsTouchDown(bool) {}
bool PlayerController::IsGrounded() const { return false; }
bool PlayerController::IsAiming() const { return false; }
bool PlayerController::IsPointerOverInterface() const { return false; }
engine::Vec2 PlayerController::CalculateVelocity(engine::Vec2, engine::Vec2) const { return {}; }
float PlayerController::CalculateDamageByJump(engine::Vec2) { return 0; }
void PlayerController::HandleTouchingUp(engine::Vec2) {}
void PlayerController::InactivateTouchDown() {}
void PlayerController::HideTrajectoryPoints() {}
void PlayerController::Damaged() {}
void PlayerController::ChangeInvincibleState() {}
engine::Routine PlayerController::ChangePlayerState() { co_return; }
void PlayerController::OnCreate() {}
void PlayerController::OnStart() {}
void PlayerController::OnFrame() {}
void PlayerController::OnDestroy() {}
void PlayerController::Describe(engine::TypeBuilder<PlayerController>&) {}

}  // namespace slingcell
