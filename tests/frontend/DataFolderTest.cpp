// The data folder as the program finds it at start: a damaged settings file is moved
// aside, the player is told once, and the fresh store keeps what is set from then on.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "engine/core/Runtime.h"
#include "engine/platform/PlatformServices.h"
#include "frontend/SettingManager.h"
#include "tests/kit/HeadlessGame.h"
#include "engine/ui/ToastService.h"

namespace slingcell::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* RESET_TOAST = "설정 파일이 손상되어 설정을 초기화했습니다.";

long CountOf(const std::vector<std::string>& texts, const std::string& text) {
    return std::count(texts.begin(), texts.end(), text);
}

// The program's start on that data folder, up to a few frames of the menu.
std::unique_ptr<engine::Runtime> StartOn(const fs::path& data) {
    app::AppOptions options;
    options.NoPlayGames = true;
    auto runtime = MakeHeadlessGame(SLINGCELL_TEST_CONTENT, data, SLINGCELL_TEST_AUDIO, options, /*persistentData=*/true);
    runtime->LoadSceneNow("MenuScene");
    for (int i = 0; i < 10; ++i) runtime->RunFrame();
    return runtime;
}

TEST(DataFolder, ADamagedSettingsFileIsMovedAsideTheToastSaysSoOnceAndNewSettingsLast) {
    for (const char* fixture : {"damaged-page.db", "random-bytes.db", "other-schema.db", "truncated.db"}) {
        SCOPED_TRACE(fixture);
        TempFolder data("data");
        const fs::path damaged = fs::path(SLINGCELL_PREFERENCES_FIXTURES) / fixture;
        fs::copy_file(damaged, data.Path() / "preferences.db");
        {
            auto runtime = StartOn(data.Path());
            EXPECT_EQ(CountOf(engine::ToastService::Of(*runtime)->Shown(), RESET_TOAST), 1);
            const fs::path aside = engine::PlatformServices::Of(*runtime).Prefs().MovedAside();
            ASSERT_FALSE(aside.empty());
            EXPECT_TRUE(ReadFile(aside) == ReadFile(damaged)) << "the damaged file is kept, as it was";
            EXPECT_FLOAT_EQ(SettingManager::BgmVolume(), SettingManager::DEFAULT_VOLUME);
            SettingManager::SetBgmVolume(0.3f);
            SettingManager::SetIsShownStoryAlways(false);
        }
        auto runtime = StartOn(data.Path());
        EXPECT_EQ(CountOf(engine::ToastService::Of(*runtime)->Shown(), RESET_TOAST), 0) << "the fresh store is sound";
        EXPECT_FLOAT_EQ(SettingManager::BgmVolume(), 0.3f);
        EXPECT_FALSE(SettingManager::IsShownStoryAlways());
    }
}

}  // namespace
}  // namespace slingcell::test
