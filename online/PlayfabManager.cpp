#include "online/PlayfabManager.h"

#include "online/playfab/PlayfabClient.h"
#include "online/playgames/PlayGamesPlatform.h"

namespace slingcell {

PlayfabManager* PlayfabManager::Instance() { return nullptr; }
int PlayfabManager::Level() const { return 1; }
std::vector<bool> PlayfabManager::ChestList() const { return std::vector<bool>(CHEST_COUNT, false); }
void PlayfabManager::Login() {}
void PlayfabManager::PCLogin(const std::string&, Action) {}
void PlayfabManager::CreateUser(const std::string&, Action) {}
void PlayfabManager::GetUserData() {}
void PlayfabManager::SaveStage(int) {}
void PlayfabManager::SaveStage(int, const std::vector<bool>&) {}
void PlayfabManager::ReportScore(float) {}
void PlayfabManager::GetMyRecord() {}
void PlayfabManager::GetTotal() {}
void PlayfabManager::MoreScores(int, RowsCallback) {}
std::string PlayfabManager::ChestText(const std::vector<bool>&) { return {}; }
std::string PlayfabManager::LevelText(int level) { return std::to_string(level); }
PlayfabManager::PlayfabManager() = default;
PlayfabManager::~PlayfabManager() = default;
void PlayfabManager::Describe(engine::TypeBuilder<PlayfabManager>&) {}
void PlayfabManager::OnCreate() {}
void PlayfabManager::OnDestroy() {}
void PlayfabManager::OnLoginSuccess(const playfab::LoginResult&) {}
bool PlayfabManager::CheckName(const std::string&) { return false; }
void PlayfabManager::Toast(const std::string&) const {}

}  // namespace slingcell
