#include "frontend/ToastManager.h"

namespace slingcell {

ToastManager* ToastManager::Instance() { return nullptr; }
void ToastManager::Show(const std::string&) {}
void ToastManager::Describe(engine::TypeBuilder<ToastManager>&) {}
void ToastManager::OnCreate() {}
void ToastManager::OnDestroy() {}

}  // namespace slingcell
