// A steady frame of play, drawn, makes no heap allocation: the real game scene on real
// maps (36: viruses, an enemy walking, maces, a mace wall, a river, a turning saw and a
// sliding saw; 15: two rivers and polygon grounds; 44: maces, a chest and polygon
// grounds), real physics and injected input, drawn by the desktop renderer
// into an off-screen target each frame, with operator new counted in this program
// (tests/kit/AllocationCounter). Each state is warmed up first, so that every buffer,
// pool, layout and texture it needs exists, then counted over many frames. A story
// dialog typing its line in allocates nothing for each character either.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <ostream>
#include <string>

#include "engine/core/Runtime.h"
#include "engine/core/SceneObject.h"
#include "engine/physics/Body.h"
#include "engine/render/Animator.h"
#include "engine/render/ParticleBurst.h"
#include "engine/ui/Text.h"
#include "engine/ui/ToastService.h"
#include "game/PlayerController.h"
#include "world/Chest.h"
#include "world/Virus.h"
#include "tests/kit/AllocationCounter.h"
#include "tests/kit/DrawnGame.h"

namespace slingcell::test {
namespace {

constexpr int COUNTED_FRAMES = 300;

// The game on a map, its story clicked away and the cell at rest, every raster made.
class PlayDrawingOn : public ::testing::Test {
protected:
    void Start(int map) {
        game = std::make_unique<DrawnGame>(map);
        runtime = &game->Rt();
        // Input lists keep their room from frame to frame.
        runtime->NextInput().Touches.reserve(4);
        runtime->NextInput().KeysHeld.reserve(4);
        runtime->NextInput().Clicks.reserve(4);
        // The map's story shows on its first frames.
        Frame();
        Frame();
        ASSERT_TRUE(Shown("Canvas/StoryWindow")) << "map " << map << " tells no story";
        if (keepStory) return;
        // It is clicked away, then the cell comes to rest.
        ASSERT_TRUE(game->DismissStory());
        int still = 0;
        for (int i = 0; i < 600 && still < 10; ++i) {
            Frame();
            still = Controller().IsGrounded() && Body().Velocity().Length() < 1e-4f ? still + 1 : 0;
        }
        ASSERT_EQ(still, 10) << "the cell never came to rest";
        // Every raster asked for has arrived (this map's sprites and its neighbours',
        // made ahead on the sprite cache's worker).
        ASSERT_TRUE(game->AwaitRasters()) << "the sprite cache's worker never finished";
    }

    // One frame of the game, then drawn.
    void Frame() { game->Frame(); }
    void Mouse(engine::Vec2 at, bool down) {
        runtime->NextInput().MousePosition = at;
        runtime->NextInput().MouseDown = down;
        Frame();
    }

    bool Shown(const std::string& path) { return game->Shown(path); }
    engine::SceneObject& Player() { return *runtime->FindPath("Player"); }
    PlayerController& Controller() { return *Player().GetComponent<PlayerController>(); }
    engine::Body& Body() { return *Player().GetComponent<engine::Body>(); }

    bool keepStory = false;   // Start leaves the map's story on screen
    std::unique_ptr<DrawnGame> game;
    engine::Runtime* runtime = nullptr;
};

// The parameter is the map the run starts on.
class PlayDrawing : public PlayDrawingOn, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override { Start(GetParam()); }
};

// Flights and toasts, on map 36 only.
class PlayDrawingOneMap : public PlayDrawing {};

TEST_P(PlayDrawing, ACellAtRestAmongMovingHazardsMakesNoHeapAllocation) {
    for (int i = 0; i < 120; ++i) Frame();
    CountedAllocations counted;
    for (int i = 0; i < COUNTED_FRAMES; ++i) Frame();
    EXPECT_EQ(counted.Stop(), 0) << "heap allocations in " << COUNTED_FRAMES << " drawn frames at rest";
}

TEST_P(PlayDrawing, AimingWithThePreviewAndTheZoomMakesNoHeapAllocation) {
    // The finger circles, so the aim, the dots, the cost bar and the view's zoom
    // change every frame; the first rounds have every size drawn once.
    const engine::Vec2 start{960.0f, 540.0f};
    auto aimAt = [&](int i) {
        const float turn = 6.2831853f * static_cast<float>(i % 120) / 120.0f;
        Mouse({start.x - 200.0f + 80.0f * std::cos(turn), start.y - 200.0f + 80.0f * std::sin(turn)}, true);
    };
    Mouse(start, true);
    for (int i = 0; i < 480; ++i) aimAt(i);
    ASSERT_TRUE(Controller().IsAiming());
    CountedAllocations counted;
    for (int i = 0; i < COUNTED_FRAMES; ++i) aimAt(i);
    EXPECT_EQ(counted.Stop(), 0) << "heap allocations in " << COUNTED_FRAMES << " drawn frames of aiming";
    EXPECT_TRUE(Controller().IsAiming());
}

TEST_P(PlayDrawingOneMap, AFlightMakesNoHeapAllocation) {
    // A first flight warms up the launch, the flight and the landing.
    auto fling = [&] {
        const engine::Vec2 start{960.0f, 540.0f};
        Mouse(start, true);
        for (int i = 0; i < 30; ++i) Mouse({start.x + 40.0f, start.y - 250.0f}, true);
        Mouse({start.x + 40.0f, start.y - 250.0f}, false);
    };
    fling();
    for (int i = 0; i < 240; ++i) Frame();
    fling();
    ASSERT_GT(Body().Velocity().Length(), 1.0f) << "the cell did not launch";
    CountedAllocations counted;
    int flying = 0;
    for (int i = 0; i < 40; ++i) {
        Frame();
        if (!Controller().IsGrounded()) ++flying;
    }
    EXPECT_EQ(counted.Stop(), 0) << "heap allocations in 40 drawn frames after a launch";
    EXPECT_GT(flying, 20) << "the cell was not in the air";
}

TEST_P(PlayDrawingOneMap, ToastsOverPlayMakeNoHeapAllocationOnceShown) {
    auto* toasts = engine::ToastService::Of(*runtime);
    ASSERT_NE(toasts, nullptr);
    // Two stacked toasts, each far longer than a string kept without the heap.
    toasts->Show("네트워크 연결이 원활하지 않습니다. 잠시 후 다시 시도해 주세요.");
    toasts->Show("스테이지가 저장되었습니다");
    for (int i = 0; i < 20; ++i) Frame();
    CountedAllocations counted;
    for (int i = 0; i < 60; ++i) Frame();   // both fully shown, then fading out
    EXPECT_EQ(counted.Stop(), 0) << "heap allocations in 60 drawn frames under two toasts";
    EXPECT_EQ(toasts->Live().size(), 2u);
}

// Events of play, each drawn from the frame the cell touches what makes it through
// the second after: the things a map holds are built with room for what they do, and
// what a kind of event needs beyond that (a routine's frame, a burst's sprite) is
// there once one such event has happened on the map.
enum class EventKind { VirusDies, Heal, KnockBack, ChestOpens };

struct PlayEvent {
    const char* Name;
    int Map;
    const char* First;     // touched first, not counted (nullptr: nothing)
    const char* Counted;   // touched while allocations are counted
    EventKind Kind;
};

void PrintTo(const PlayEvent& event, std::ostream* out) { *out << event.Name; }

class PlayEvents : public PlayDrawingOn, public ::testing::WithParamInterface<PlayEvent> {
protected:
    void SetUp() override {
        Start(GetParam().Map);
        rest = Player().Position();
    }

    // The cell put on the object, still; then 60 drawn frames. `hurt`: the cell's own
    // burst (played when something hurts it) showed meanwhile.
    void Touch(const engine::SceneObject& target) {
        Player().SetPosition(target.Position());
        Body().SetVelocity({0.0f, 0.0f});
        auto* burst = Player().GetComponent<engine::ParticleBurst>();
        for (int i = 0; i < 60; ++i) {
            Frame();
            hurt = hurt || (burst && burst->IsAlive());
        }
    }
    // The cell back on the ground where it came to rest at the start, and time for what
    // the touch began to end (its invincibility ends once it lands).
    void Away() {
        Player().SetPosition(rest + engine::Vec2{0.0f, 0.5f});
        Body().SetVelocity({0.0f, 0.0f});
        const int invincible = runtime->Project().LayerIndex("PlayerInvincible");
        for (int i = 0; i < 900 && (i < 300 || Player().Layer() == invincible); ++i) Frame();
        ASSERT_NE(Player().Layer(), invincible) << "the cell stayed invincible";
        hurt = false;
    }
    bool hurt = false;
    engine::Vec2 rest{};
};

TEST_P(PlayEvents, AnEventDrawnMakesNoHeapAllocation) {
    const PlayEvent& event = GetParam();
    if (event.First) {
        engine::SceneObject* first = runtime->Find(event.First);
        ASSERT_NE(first, nullptr) << event.First;
        // The cell may still be invincible from its arrival: a hazard is touched until
        // it has hurt the cell once.
        bool hurtOnce = false;
        for (int i = 0; i < 4 && !(i > 0 && (event.Kind != EventKind::KnockBack || hurtOnce)); ++i) {
            Touch(*first);
            hurtOnce = hurt;
            Away();
        }
        if (event.Kind == EventKind::KnockBack) {
            ASSERT_TRUE(hurtOnce) << "touching " << event.First << " never hurt";
        }
    }
    engine::SceneObject* target = runtime->Find(event.Counted);
    ASSERT_NE(target, nullptr) << event.Counted;
    const engine::ObjectHandle handle = target->GetHandle();
    CountedAllocations counted;
    Touch(*target);
    for (int i = 0; i < 3 && event.Kind == EventKind::KnockBack && !hurt; ++i) {
        Away();
        Touch(*target);
    }
    const long allocations = counted.Stop();
    switch (event.Kind) {
        case EventKind::VirusDies: {
            const engine::SceneObject* virus = handle.Get();
            const engine::SceneObject* sprite = virus ? virus->FindChild(Virus::SPRITE_CHILD) : nullptr;
            EXPECT_TRUE(!sprite || !sprite->ActiveSelf()) << "the virus did not die";
            break;
        }
        case EventKind::Heal: EXPECT_EQ(handle.Get(), nullptr) << "the cell was not taken"; break;
        case EventKind::KnockBack: EXPECT_TRUE(hurt) << "the cell was not hurt"; break;
        case EventKind::ChestOpens: {
            const auto* animator = handle.Get() ? handle.Get()->GetComponent<engine::Animator>() : nullptr;
            EXPECT_TRUE(animator && animator->GetBool(Chest::IS_OPEN)) << "the chest did not open";
            break;
        }
    }
    EXPECT_EQ(allocations, 0) << "heap allocations in 60 drawn frames of " << event.Name;
}

// 36: three viruses, a cell to take, a turning saw; 44: a chest. The chest's text shows only
// after the lid has opened, past the frames counted: a new text is laid out once.
INSTANTIATE_TEST_SUITE_P(Play, PlayEvents,
                         ::testing::Values(PlayEvent{"AVirusDying", 36, "Virus (0)", "Virus (1)", EventKind::VirusDies},
                                           PlayEvent{"AHeal", 36, "Virus (0)", "Cell", EventKind::Heal},
                                           PlayEvent{"AKnockBack", 36, "SpinningSaw", "SpinningSaw", EventKind::KnockBack},
                                           PlayEvent{"AChestOpening", 44, nullptr, "Chest", EventKind::ChestOpens}),
                         [](const ::testing::TestParamInfo<PlayEvent>& info) { return std::string(info.param.Name); });

// The map's story dialog, drawn while its lines type in.
class DialogDrawing : public PlayDrawing {
protected:
    void SetUp() override {
        keepStory = true;
        PlayDrawing::SetUp();
    }
    const engine::Text& Label(const std::string& path) { return *runtime->FindPath(path)->GetComponent<engine::Text>(); }
    void Click() {
        runtime->NextInput().Clicks.push_back("Canvas/StoryWindow");
        Frame();
    }
};

TEST_P(DialogDrawing, TypingALineAllocatesNothingPerCharacter) {
    const engine::Text& cell = Label("Canvas/StoryWindow/CellSpeech/CellText");
    const engine::Text& bone = Label("Canvas/StoryWindow/BoneSpeech/BoneText");
    // The first two lines type for a while, are completed by a click and clicked on:
    // every buffer, layout and texture of the window has been made.
    for (int line = 0; line < 2; ++line) {
        for (int i = 0; i < 30; ++i) Frame();
        Click();
        Click();
    }
    // The third line has begun: each character it types is a change of its label.
    ASSERT_TRUE(Shown("Canvas/StoryWindow"));
    const uint64_t cellVersion = cell.Version(), boneVersion = bone.Version();
    CountedAllocations counted;
    for (int i = 0; i < 30; ++i) Frame();
    const long allocations = counted.Stop();
    const uint64_t typed = (cell.Version() - cellVersion) + (bone.Version() - boneVersion);
    ASSERT_GE(typed, 2u) << "the third line did not type";
    EXPECT_EQ(allocations, 0) << "heap allocations while " << typed << " characters typed";
}

INSTANTIATE_TEST_SUITE_P(Map36, DialogDrawing, ::testing::Values(36));

INSTANTIATE_TEST_SUITE_P(Maps, PlayDrawing, ::testing::Values(36, 15, 44),
                         [](const ::testing::TestParamInfo<int>& info) { return "Map" + std::to_string(info.param); });
INSTANTIATE_TEST_SUITE_P(Map36, PlayDrawingOneMap, ::testing::Values(36));

}  // namespace
}  // namespace slingcell::test

