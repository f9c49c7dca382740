// The demo scene played headless: a drag on the play field flings the cell with a
// sound and sparks, a press on the panel does not; the button shows its toast, the
// slider sets the cell's gravity and its label, the toggle gives the cell its white
// pose, the text input greets a Hangul name, the list scrolls, the dialog line types
// out whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/demo/DemoComponents.h"
#include "engine/audio/AudioComponents.h"
#include "engine/audio/AudioDevice.h"
#include "engine/core/Runtime.h"
#include "engine/core/SceneObject.h"
#include "engine/physics/Body.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/render/ParticleBurst.h"
#include "engine/render/RenderComponents.h"
#include "engine/render/SpriteRenderer.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/InputField.h"
#include "engine/ui/ScrollRect.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiComponents.h"
#include "engine/audio/AudioSystem.h"
#include "engine/ui/ToastService.h"

using namespace engine;

namespace {

// Drives the demo scene by feeding input and stepping frames: a test or helper fills the runtime's
// next input, runs a frame, then reads component state, the shown toasts or the played effects.
// Every test gets its own runtime, built in SetUp, where physics, UI and audio are installed
// before the scene is loaded. Within a test the steps build on each other, since the toast and
// effect lists still hold the entries of earlier steps when they are counted.
class DemoScene : public ::testing::Test {
protected:
    void SetUp() override {
        // GoogleTest builds a new fixture object for each test, so only a function static can
        // remember across tests that the component types are already registered.
        static bool registered = false;
        if (!registered) {
            RegisterPhysicsComponents();
            RegisterRenderComponents();
            RegisterUiComponents();
            RegisterAudioComponents();
            slingcell::demo::RegisterDemoComponents();
            registered = true;
        }
        RuntimeOptions options;
        options.ContentDir = SLINGCELL_CONTENT_DIR;
        rt = std::make_unique<Runtime>(options);
        rt->GetResources().AddAssetDir(SLINGCELL_AUDIO_DIR);
        InstallPhysics(*rt);
        InstallUi(*rt);
        InstallAudio(*rt);
        rt->LoadSceneNow("Demo");
        // Two frames pass before a test body starts; the welcome toast is expected by then without
        // any further frame.
        rt->RunFrames(2);
    }

    SceneObject& Find(const char* path) {
        SceneObject* o = rt->FindPath(path);
        EXPECT_NE(o, nullptr) << path;
        return *o;
    }
    // The middle of the object's canvas rectangle, used directly as a touch position: x 100 and
    // width 40 give 120.
    Vec2 Centre(const char* path) {
        Rect r = Canvas::RectOf(Find(path));
        return {r.x + r.width * 0.5f, r.y + r.height * 0.5f};
    }
    // Runs one frame per touch, so each phase is seen in a frame of its own.
    void Touch(Vec2 at, TouchPhase phase) {
        rt->NextInput().Touches.push_back({0, at, {}, phase});
        rt->RunFrame();
    }
    // Takes three frames, with the move at the midpoint: from {960, 300} to {760, 200} it passes
    // {860, 250}, and the release is at the far end.
    void Drag(Vec2 from, Vec2 to) {
        Touch(from, TouchPhase::Began);
        Touch((from + to) * 0.5f, TouchPhase::Moved);
        Touch(to, TouchPhase::Ended);
    }
    const std::string& Label(const char* path) { return Find(path).GetComponent<Text>()->GetText(); }
    int Count(const std::vector<std::string>& list, const std::string& what) {
        return static_cast<int>(std::count(list.begin(), list.end(), what));
    }

    std::unique_ptr<Runtime> rt;
};

}  // namespace

TEST_F(DemoScene, ADragOnThePlayFieldFlingsTheCellTheOtherWay) {
    Body* cell = Find("Cell").GetComponent<Body>();
    Vec2 before = Find("Cell").Position();
    // Touch y grows upward, so this pull of (-200, -100) must give the cell a positive velocity on
    // both axes.
    Drag({960, 300}, {760, 200});   // pulled down and left
    EXPECT_GT(cell->Velocity().x, 3.0f) << "flung right";
    EXPECT_GT(cell->Velocity().y, 1.0f) << "and up";
    EXPECT_EQ(Count(engine::AudioSystem::Of(*rt)->Effects(), "jump_06"), 1) << "with the jump sound";
    EXPECT_GT(Find("LaunchBurst").GetComponent<ParticleBurst>()->LiveCount(), 0) << "and sparks";
    rt->RunFrames(20);
    EXPECT_GT(Find("Cell").Position().x, before.x + 0.5f);

    // A drag that starts on the interface panel is not a launch.
    rt->RunFrames(300);
    // The second drag has the same offset as the first, (-200, -100), so only its starting point
    // can explain why nothing is launched. The expected count stays 1 because the first launch is
    // still in the list.
    Vec2 panel = Centre("Canvas/Panel");
    Drag(panel, panel - Vec2{200, 100});
    EXPECT_EQ(Count(engine::AudioSystem::Of(*rt)->Effects(), "jump_06"), 1);
}

TEST_F(DemoScene, TheControlsDoWhatTheySay) {
    EXPECT_EQ(Count(engine::ToastService::Of(*rt)->Shown(), "slingcell 데모에 오신 것을 환영해요!"), 1) << "a welcome at the start";

    rt->NextInput().Clicks.push_back("Canvas/Panel/GreetButton");
    rt->RunFrame();
    EXPECT_EQ(Count(engine::ToastService::Of(*rt)->Shown(), "안녕하세요!"), 1) << "the button's toast";
    EXPECT_EQ(Count(engine::AudioSystem::Of(*rt)->Effects(), "button_click_01"), 1) << "and its click";
    rt->NextInput().Clicks.push_back("Canvas/Panel/LockedButton");
    rt->RunFrame();
    // The two are the welcome and the greeting; a third would mean that the locked button had
    // reacted.
    EXPECT_EQ(engine::ToastService::Of(*rt)->Shown().size(), 2u) << "the locked button does nothing";

    // Dragging the slider past its left end: no gravity.
    Rect slider = Canvas::RectOf(Find("Canvas/Panel/GravitySlider"));
    // The touch begins on the middle of the slider to take hold of it, then goes 40 units beyond
    // the left edge, so the value has to stop at its minimum.
    Touch({slider.x + slider.width * 0.5f, slider.y + slider.height * 0.5f}, TouchPhase::Began);
    Touch({slider.x - 40, slider.y + slider.height * 0.5f}, TouchPhase::Moved);
    Touch({slider.x - 40, slider.y + slider.height * 0.5f}, TouchPhase::Ended);
    EXPECT_EQ(Label("Canvas/Panel/GravityLabel"), "중력 0.0");
    EXPECT_EQ(Find("Cell").GetComponent<Body>()->GravityScale, 0.0f);

    // The toggle: the white cell.
    std::vector<SpriteDraw> sprites;
    // Collects the draws anew on each call and picks the one whose renderer sits on the cell. A
    // cell that is not drawn gives an empty string, which fails the comparison.
    auto cellSprite = [&] {
        CollectSprites(*rt, sprites);
        for (const SpriteDraw& s : sprites)
            if (&s.Renderer->Object() == &Find("Cell")) return std::string(s.Sprite);
        return std::string();
    };
    EXPECT_EQ(cellSprite(), "sprites/cell.svg");
    rt->NextInput().Clicks.push_back("Canvas/Panel/WhiteToggle");
    rt->RunFrame();
    EXPECT_EQ(cellSprite(), "sprites/cell_white.svg");

    // The name field takes Hangul and greets it when editing ends.
    rt->NextInput().Clicks.push_back("Canvas/Panel/NameField");
    rt->RunFrame();
    // The typing below depends on the focus, so the test stops here without it.
    ASSERT_TRUE(Find("Canvas/Panel/NameField").GetComponent<InputField>()->IsFocused());
    // An unfinished syllable comes first and the committed text a frame later; the field must end
    // with the committed syllable alone.
    rt->NextInput().Composition = "ㅅ";
    rt->RunFrame();
    rt->NextInput().Text = "셀";
    rt->RunFrame();
    rt->NextInput().KeysHeld.push_back(Key::Return);
    rt->RunFrame();
    EXPECT_EQ(Label("Canvas/Panel/NameField/Text"), "셀");
    EXPECT_EQ(Label("Canvas/Panel/NameLabel"), "반가워요, 셀님!");

    // The list scrolls under the wheel.
    auto* list = Find("Canvas/ListPanel/ListView").GetComponent<ScrollRect>();
    EXPECT_FLOAT_EQ(list->VerticalNormalizedPosition(), 1.0f);
    rt->NextInput().MousePosition = Centre("Canvas/ListPanel/ListView");
    // The pointer is placed over the list in the same input as the wheel. The check after 30
    // frames asks only for a position below 0.9, so the exact scroll distance is left open.
    rt->NextInput().WheelDelta = -3.0f;
    rt->RunFrames(30);
    EXPECT_LT(list->VerticalNormalizedPosition(), 0.9f);
}

TEST_F(DemoScene, TheDialogLineTypesOutWithItsTagsWhole) {
    const std::string& line = Label("Canvas/Dialog/Line");
    // size() counts bytes, and a Hangul syllable takes three in UTF-8, so under 20 means six
    // syllables at most.
    EXPECT_LT(Text::StripTags(line).size(), 20u) << "still typing";
    for (int i = 0; i < 30; ++i) {
        rt->RunFrames(5);
        // Never half a tag on screen.
        std::string shown = Text::StripTags(Label("Canvas/Dialog/Line"));
        // StripTags takes out whole tags, so a "<" that is left over would come from a tag cut in
        // the middle.
        EXPECT_EQ(shown.find("<"), std::string::npos) << shown;
    }
    // By now the loop has run 30 times 5, or 150 frames, which must be enough for the whole line.
    EXPECT_EQ(Text::StripTags(Label("Canvas/Dialog/Line")),
              "셀: 안녕, 본! 오늘은 바람이 정말 좋다. 멀리 날아가 볼까?");
}
