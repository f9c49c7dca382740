// A window shown for the first time in a run finds the fonts of its labels open: the
// fonts of every label of a scene, hidden ones too, are opened ahead in the frames after
// it loads (one a frame), so the frame that opens a chest's message (its title, text and
// button at three sizes no other label uses) opens none. The real game scene on a map
// with a chest, drawn by the desktop renderer into an off-screen target.
#include <gtest/gtest.h>

#include <memory>

#include "engine/core/SceneObject.h"
#include "engine/desktop/SceneRenderer.h"
#include "engine/desktop/TextRenderer.h"
#include "engine/physics/Body.h"
#include "tests/kit/DrawnGame.h"

namespace slingcell::test {
namespace {

constexpr const char* MESSAGE_WINDOW = "Canvas/MessageWindow";

TEST(WindowFonts, AChestsMessageShownForTheFirstTimeOpensNoFont) {
    DrawnGame game(44);   // a lore chest
    for (int i = 0; i < 5; ++i) game.Frame();
    ASSERT_TRUE(game.DismissStory());
    for (int i = 0; i < 60; ++i) game.Frame();
    ASSERT_FALSE(game.Shown(MESSAGE_WINDOW));
    const long fonts = game.Scene().Text().FontsOpened();

    engine::SceneObject& player = *game.Rt().FindIncludingInactive("Player");
    const engine::SceneObject* chest = game.Rt().Find("Chest");
    ASSERT_NE(chest, nullptr);
    bool shown = false;
    for (int i = 0; i < 180 && !shown; ++i) {
        player.SetPosition(chest->Position());
        player.GetComponent<engine::Body>()->SetVelocity({0.0f, 0.0f});
        game.Frame();
        shown = game.Shown(MESSAGE_WINDOW);
    }
    ASSERT_TRUE(shown) << "the chest's message never showed";
    for (int i = 0; i < 10; ++i) game.Frame();
    EXPECT_EQ(game.Scene().Text().FontsOpened(), fonts) << "fonts opened to show the chest's message";
}

}  // namespace
}  // namespace slingcell::test
