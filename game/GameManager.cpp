#include "game/GameManager.h"

namespace slingcell {

void GameManager::ChangeTimeScale(int) {}
std::string GameManager::TimeText() { return FormatTime(time); }
std::string GameManager::FormatTime(float) { return {}; }
std::string GameManager::StatusLabel() const { return {}; }
void GameManager::HealthBarChanged(float) {}
void GameManager::LossHealthBarChanged(float) {}
void GameManager::SetPlayerScaleByHealth() {}
void GameManager::GamePause() {}
void GameManager::ClickRestartBtn() {}
void GameManager::ClickMenuBtn() {}
void GameManager::CloseConfirmWindow() {}
void GameManager::ShowSaveConfirmWindow() {}
void GameManager::CloseSaveConfirmWindow() {}
void GameManager::SaveStage() {}
void GameManager::ClickRevivalBtn() {}
void GameManager::OnCreate() {}
void GameManager::OnFrame() {}
void GameManager::OnDestroy() {}
void GameManager::Describe(engine::TypeBuilder<GameManager>&) {}
engine::Routine GameManager::GameOver() { co_return; }
void GameManager::Revival() {}
void GameManager::SetConfirmWindow(std::string, std::function<void()>) {}
void GameManager::GameRestart() {}
void GameManager::LoadMenuScene() {}
void GameManager::SetUpGameoverWindow() {}
void GameManager::SetSaveStageDescription(int) {}
void GameManager::PollDeveloperKeys() {}
void GameManager::PlayEffect(const char*) {}
void GameManager::Unsubscribe() {}

}  // namespace slingcell
