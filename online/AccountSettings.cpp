#include "online/AccountSettings.h"

#include "engine/core/Runtime.h"
#include "server/EmbeddedServer.h"

namespace slingcell {

AccountSettings::AccountSettings(AccountSettingsDef d) : def(std::move(d)) {}
AccountSettings::~AccountSettings() = default;
AccountSettings& AccountSettings::Install(engine::Runtime& runtime, AccountSettingsDef d) {
    if (AccountSettings* existing = Of(runtime)) return *existing;
    return runtime.AddSystem(std::make_unique<AccountSettings>(std::move(d)));
}
AccountSettings* AccountSettings::Of(const engine::Runtime& runtime) { return runtime.GetSystem<AccountSettings>(); }
const playfab::PlayfabClientDef& AccountSettings::ClientDef() { return clientDef; }
void AccountSettings::StartEmbedded() {}

}  // namespace slingcell
