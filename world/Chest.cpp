#include "world/Chest.h"

#include <optional>
#include <string_view>

#include "audio/AudioManager.h"
#include "engine/core/Handle.h"
#include "engine/core/Runtime.h"
#include "engine/core/SceneObject.h"
#include "engine/physics/Collider.h"
#include "engine/platform/Localization.h"
#include "engine/platform/PlatformServices.h"
#include "engine/render/Animator.h"
#include "game/GameManager.h"
#include "game/PlayerObserver.h"

namespace slingcell {

const std::string Chest::SPECIAL_TEXT =
    "셀은 제자리에 가만 있지 못 한다. 본래 해야할 일을 인식하지 못 하고 이곳 저곳에 돌아다니면서 세상을 흰색으로 물들인다.\n"
    "이윽고 빠르게 세상의 온기를 빼앗으며 더더욱 증식속도를 높인다.\n"
    "마침내 이 세상을 모두 하얗게 뒤덮는 순간 자신을 위장하던 색을 버리고 이 세상을 물들여버린 흰색으로 그 모습을 물들인다.\n"
    "셀은 암세포다.";

namespace {

// The run's flag of a lore chest; a list shorter than the chest's index (an account that
// saved fewer flags) reads as closed.
bool IsOpenInRun(int index) {
    const auto& flags = GameManager::IsOpenChestList;
    return index >= 0 && static_cast<size_t>(index) < flags.size() && flags[static_cast<size_t>(index)];
}

}  // namespace

void Chest::Describe(engine::TypeBuilder<Chest>& t) { t.Field("ChestIndex", &Chest::ChestIndex); }

void Chest::OnStart() {
    // The special chest starts closed on every arrival.
    if (ChestIndex == SPECIAL_CHEST) return;
    // A lore chest shows whether this run opened it.
    if (auto* animator = Object().GetComponent<engine::Animator>()) animator->SetBool(IS_OPEN, IsOpenInRun(ChestIndex));
    // Every lore chest reloads the whole list.
    if (auto* services = GetRuntime().GetSystem<engine::PlatformServices>())
        if (std::optional<std::string> text = services->Phrases().Find("Chest")) Contents = engine::SplitLines(*text);
}

void Chest::OnTriggerEnter(engine::Collider& other) {
    if (!other.Object().CompareTag("Player") || Object().IsDestroying()) return;
    auto* animator = Object().GetComponent<engine::Animator>();
    if (!animator || animator->GetBool(IS_OPEN)) return;
    Object().StartRoutine(OpenChest());
}

engine::Routine Chest::OpenChest() {
    // The routine runs on this chest's object and is destroyed with it, so `this` stays
    // valid across the wait; a map switch during the wait ends it there.
    // The lid opens with its sound.
    if (auto* animator = Object().GetComponent<engine::Animator>()) animator->SetBool(IS_OPEN, true);
    AudioManager::PlayEffect("openchest");
    // The text waits for the lid.
    co_await engine::WaitSeconds(OPEN_DELAY_SECONDS);
    // The chest is remembered on this device (the special chest's key carries -1;
    // nothing reads it).
    if (auto* services = GetRuntime().GetSystem<engine::PlatformServices>())
        services->Prefs().SetInt("Chest" + std::to_string(ChestIndex), 1);
    // The special chest: its own text, and the music stops.
    if (ChestIndex == SPECIAL_CHEST) {
        PlayerObserver::ChestOpened(SPECIAL_TEXT);
        if (AudioManager* audio = AudioManager::Instance()) audio->StopBgm();
        co_return;
    }
    // A lore chest: its text and its flag in the run. An index outside the eleven
    // (a broken map) opens without a text or flag.
    if (ChestIndex < 0 || ChestIndex >= GameManager::CHEST_COUNT) co_return;
    const auto index = static_cast<size_t>(ChestIndex);
    PlayerObserver::ChestOpened(index < Contents.size() ? Contents[index] : std::string());
    auto& flags = GameManager::IsOpenChestList;
    if (flags.size() <= index) flags.resize(GameManager::CHEST_COUNT, false);
    flags[index] = true;
}

}  // namespace slingcell
