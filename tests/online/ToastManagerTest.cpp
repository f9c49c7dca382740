// The single-instance services across scene loads, and the toast service's records.

#include <gtest/gtest.h>

#include "engine/core/SceneObject.h"
#include "engine/ui/ToastService.h"
#include "frontend/ToastManager.h"
#include "online/PlayfabManager.h"
#include "tests/online/AccountHarness.h"

namespace {

using namespace std::chrono_literals;
using slingcell::PlayfabManager;
using slingcell::ToastManager;
using slingcell::test::AccountRun;

// Checks that the toast and account services remain the same objects through scene loads, and that
// toasts are neither merged nor dropped. The first test keeps the Instance() pointers from before
// the loads and compares them afterwards, running frames after each load before it looks. Counting
// by name skips objects that are being destroyed, so a later copy that is already removing itself
// does not count as a second service.
int CountNamed(engine::Runtime& runtime, const std::string& name) {
    int count = 0;
    runtime.ForEachObject([&](engine::SceneObject& o) { count += o.Name() == name && !o.IsDestroying(); });
    return count;
}

TEST(SingleInstanceServices, OneOfEachLivesAcrossSceneLoadsAndLaterCopiesRemoveThemselves) {
    AccountRun run;
    engine::Runtime& runtime = run.Runtime();
    ToastManager* toasts = ToastManager::Instance();
    PlayfabManager* account = PlayfabManager::Instance();
    ASSERT_NE(toasts, nullptr);
    ASSERT_NE(account, nullptr);

    // Signed in, then away to another scene and back to the one that holds the services.
    account->Login();
    // The login finishes while frames run, so the ID is read only once IsLogin() holds; it is the
    // baseline for the comparison after the loads.
    ASSERT_TRUE(run.Pump([&] { return account->IsLogin(); }));
    const std::string id = account->Id();

    runtime.LoadSceneNow("Other");
    run.PumpFor(10ms);
    EXPECT_EQ(ToastManager::Instance(), toasts);
    EXPECT_EQ(PlayfabManager::Instance(), account);
    // Returning to the scene that holds the services is what could create second copies of them.
    runtime.LoadSceneNow("Account");
    run.PumpFor(10ms);

    EXPECT_EQ(ToastManager::Instance(), toasts);
    EXPECT_EQ(PlayfabManager::Instance(), account);
    // Equal Instance() pointers alone would not reveal a leftover copy, so the live objects are
    // counted too.
    EXPECT_EQ(CountNamed(runtime, "ToastManager"), 1);
    EXPECT_EQ(CountNamed(runtime, "PlayfabManager"), 1);
    EXPECT_EQ(CountNamed(runtime, "Window"), 1) << "the rest of the scene loads as usual";
    EXPECT_EQ(account->Id(), id) << "the signed-in state carries over";
    EXPECT_TRUE(toasts->Object().IsPersistent());
    EXPECT_TRUE(account->Object().IsPersistent());
}

TEST(SingleInstanceServices, ShowReturnsAtOnceAndEveryToastIsShownAndRecorded) {
    AccountRun run;
    // Empties the record first, so that only the three toasts below are compared.
    engine::ToastService::Of(run.Runtime())->ClearShown();
    ToastManager::Instance()->Show("로그인이 필요합니다");
    ToastManager::Instance()->Show("로그인이 필요합니다");
    ToastManager::Instance()->Show("로그인 후에 플레이하실 수 있습니다.");
    const std::vector<std::string> expected{"로그인이 필요합니다", "로그인이 필요합니다", "로그인 후에 플레이하실 수 있습니다."};
    EXPECT_EQ(run.Toasts(), expected);
    const auto& live = engine::ToastService::Of(run.Runtime())->Live();
    // A fatal check, because the loop below uses the index into live for expected as well, which
    // has three entries.
    ASSERT_EQ(live.size(), 3u) << "none cancels another";
    for (size_t i = 0; i < live.size(); ++i) EXPECT_EQ(live[i].Text, expected[i]);
}

}  // namespace
