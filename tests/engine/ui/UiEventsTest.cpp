// The interface event system: hit tests in drawing order, clicks from press and
// release that bubble to the nearest handler, pointer-over-interface per finger, and
// buttons that are disabled or not interactable.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UiTestKit.h"
#include "engine/core/PointerEvent.h"
#include "engine/ui/Button.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiSystem.h"

using namespace engine;
using uitest::Finger;

namespace {

// Records which object each click it handles was aimed at.
class ClickProbe final : public Component {
public:
    void OnClick(PointerEvent& event) override { hits.push_back(event.Hit->Name()); }
    std::vector<std::string> hits;
};

class UiEvents : public ::testing::Test {
protected:
    std::unique_ptr<Runtime> rt = uitest::MakeRuntime();
    SceneObject& canvas = uitest::MakeCanvas(*rt);
};

TEST_F(UiEvents, ClickBubblesToTheNearestHandlerAndNamesTheObjectHit) {
    // Window (handler) > Bubble (image) > Label (text); a Button sits on a sibling.
    SceneObject& window = uitest::MakePanel(*rt, "Window", canvas, 100, 100, 800, 600);
    auto& windowProbe = window.AddComponent<ClickProbe>();
    SceneObject& bubble = uitest::MakePanel(*rt, "Bubble", window, 50, 50, 400, 200);
    SceneObject& label = uitest::MakeBox(*rt, "Label", bubble, 10, 10, 200, 50);
    label.AddComponent<Text>();
    SceneObject& nearer = uitest::MakePanel(*rt, "Nearer", window, 500, 50, 200, 200);
    auto& nearerProbe = nearer.AddComponent<ClickProbe>();
    SceneObject& inner = uitest::MakePanel(*rt, "Inner", nearer, 10, 10, 50, 50);
    rt->RunFrame();

    uitest::Tap(*rt, {170, 170});   // on Label (window 100 + bubble 50 + label 10)
    uitest::Tap(*rt, {300, 300});   // on Bubble, outside Label
    uitest::Tap(*rt, {615, 165});   // on Inner, whose nearest handler is Nearer
    EXPECT_EQ(windowProbe.hits, (std::vector<std::string>{"Label", "Bubble"}));
    EXPECT_EQ(nearerProbe.hits, (std::vector<std::string>{"Inner"}));
    (void)inner;
}

TEST_F(UiEvents, PressAndReleaseOnDifferentObjectsIsNoClick) {
    SceneObject& a = uitest::MakePanel(*rt, "A", canvas, 0, 0, 100, 100);
    auto& probeA = a.AddComponent<ClickProbe>();
    SceneObject& b = uitest::MakePanel(*rt, "B", canvas, 200, 0, 100, 100);
    auto& probeB = b.AddComponent<ClickProbe>();
    rt->RunFrame();

    uitest::Touch(*rt, {Finger(0, {50, 50}, TouchPhase::Began)});
    uitest::Touch(*rt, {Finger(0, {250, 50}, TouchPhase::Moved)});
    uitest::Touch(*rt, {Finger(0, {250, 50}, TouchPhase::Ended)});
    EXPECT_TRUE(probeA.hits.empty());
    EXPECT_TRUE(probeB.hits.empty());
}

TEST_F(UiEvents, TopmostObjectCatchesThePointer) {
    // Two overlapping panels in one canvas (later sibling on top), a higher canvas
    // over both, and a picture that does not catch pointers over everything.
    SceneObject& early = uitest::MakePanel(*rt, "Early", canvas, 0, 0, 400, 400);
    SceneObject& late = uitest::MakePanel(*rt, "Late", canvas, 200, 0, 400, 400);
    SceneObject& high = uitest::MakeCanvas(*rt, "High", 5);
    SceneObject& popup = uitest::MakePanel(*rt, "Popup", high, 500, 0, 300, 300);
    SceneObject& glass = uitest::MakePanel(*rt, "Glass", high, 0, 0, 1920, 1080);
    glass.GetComponent<Image>()->RaycastTarget = false;
    rt->RunFrame();

    UiSystem& ui = *UiSystem::Of(*rt);
    struct Case { Vec2 at; SceneObject* expected; const char* why; };
    const Case cases[] = {
        {{100, 100}, &early, "only the early panel"},
        {{300, 100}, &late, "the later sibling covers the earlier"},
        {{550, 100}, &popup, "a higher sort order covers a lower canvas"},
        {{1500, 900}, nullptr, "the glass does not catch pointers"},
    };
    for (const Case& c : cases) EXPECT_EQ(ui.HitTest(c.at), c.expected) << c.why;
}

TEST_F(UiEvents, PointerOverInterfaceAnswersPerFinger) {
    SceneObject& button = uitest::MakePanel(*rt, "PauseButton", canvas, 1700, 900, 200, 160);
    button.AddComponent<Button>();
    rt->RunFrame();

    // Finger 3 holds the button, finger 5 aims on the play field.
    uitest::Touch(*rt, {Finger(3, {1800, 1000}, TouchPhase::Began), Finger(5, {400, 300}, TouchPhase::Began)});
    const Input& input = rt->GetInput();
    EXPECT_TRUE(input.IsPointerOverInterface(3));
    EXPECT_FALSE(input.IsPointerOverInterface(5));

    // Once the button's object goes, nothing is under finger 3 either.
    button.SetActive(false);
    uitest::Touch(*rt, {Finger(3, {1800, 1000}, TouchPhase::Stationary), Finger(5, {400, 300}, TouchPhase::Stationary)});
    EXPECT_FALSE(rt->GetInput().IsPointerOverInterface(3));
}

TEST_F(UiEvents, ButtonsThatCannotBeUsedIgnoreClicks) {
    SceneObject& window = uitest::MakePanel(*rt, "Window", canvas, 0, 0, 1000, 1000);
    auto& windowProbe = window.AddComponent<ClickProbe>();
    SceneObject& object = uitest::MakePanel(*rt, "ContinueButton", window, 100, 100, 200, 100);
    auto& button = object.AddComponent<Button>();
    int clicks = 0;
    button.AddListener([&] { ++clicks; });
    rt->RunFrame();
    const Vec2 on{150, 150};

    uitest::Tap(*rt, on);
    EXPECT_EQ(clicks, 1);

    // Not interactable: nothing happens, and the window behind does not get it.
    button.Interactable = false;
    uitest::Tap(*rt, on);
    rt->NextInput().Clicks.push_back("Canvas/Window/ContinueButton");
    rt->RunFrame();
    button.Click();
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(windowProbe.hits.empty());

    // Disabled: not a handler any more, so the click goes on to the window.
    button.Interactable = true;
    button.SetEnabled(false);
    uitest::Tap(*rt, on);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(windowProbe.hits, (std::vector<std::string>{"ContinueButton"}));

    // Inactive: the object is not hit at all; the window itself is.
    button.SetEnabled(true);
    object.SetActive(false);
    uitest::Tap(*rt, on);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(windowProbe.hits, (std::vector<std::string>{"ContinueButton", "Window"}));
}

TEST_F(UiEvents, PressedStateLastsWhileTheButtonIsHeld) {
    SceneObject& object = uitest::MakePanel(*rt, "B", canvas, 0, 0, 100, 100);
    auto& button = object.AddComponent<Button>();
    rt->RunFrame();
    uitest::Touch(*rt, {Finger(0, {50, 50}, TouchPhase::Began)});
    EXPECT_TRUE(button.IsPressed());
    uitest::Touch(*rt, {Finger(0, {50, 50}, TouchPhase::Ended)});
    EXPECT_FALSE(button.IsPressed());
}

TEST_F(UiEvents, MouseButtonClicksLikeAFinger) {
    SceneObject& object = uitest::MakePanel(*rt, "B", canvas, 0, 0, 100, 100);
    int clicks = 0;
    object.AddComponent<Button>().AddListener([&] { ++clicks; });
    rt->RunFrame();
    rt->NextInput().MousePosition = {40, 40};
    rt->NextInput().MouseDown = true;
    rt->RunFrame();
    rt->NextInput().MouseDown = false;
    rt->RunFrame();
    EXPECT_EQ(clicks, 1);
}

}  // namespace
