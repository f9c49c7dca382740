// Interface controls driven through the headless runtime: button listeners from data
// and code, sliders and toggles that notify only on a change, the text input's
// character limit, the scroll view's elastic ends, text tags, toasts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UiTestKit.h"
#include "engine/core/Registry.h"
#include "engine/core/Resources.h"
#include "engine/ui/Button.h"
#include "engine/ui/InputField.h"
#include "engine/ui/ScrollRect.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Text.h"
#include "engine/ui/ToastService.h"
#include "engine/ui/Toggle.h"

using namespace engine;
using uitest::Finger;

namespace {

// Plays input into a headless runtime frame by frame and compares what the controls' listeners
// recorded with the sequence expected. The UiControls fixture supplies the runtime and canvas, and
// ScrollView adds a list scene with its drag helpers. Controls are built either in code or from
// scene text, where listeners are bound by name to methods of Handlers, so that type has to be
// registered before such text is instantiated. Click listeners and Handlers::CloseWindow append to
// one shared vector, which shows their relative order; other tests collect values in local vectors
// that their listeners capture by reference.
std::vector<std::string> calls;

// A game-side component with methods that scene files bind to controls.
class Handlers final : public Component {
public:
    void CloseWindow() { calls.push_back("close"); }
    void OnScrollChanged(Vec2 position) { scrolls.push_back(position); }
    std::vector<Vec2> scrolls;
    // The strings given here are what scene text writes after "Handlers.", as in
    // "MessageWindow:Handlers.CloseWindow", so renaming one means changing the bindings too.
    static void Describe(TypeBuilder<Handlers>& t) {
        t.Method("CloseWindow", &Handlers::CloseWindow);
        t.Method("OnScrollChanged", &Handlers::OnScrollChanged);
    }
};

class UiControls : public ::testing::Test {
protected:
    // The calls vector lives outside the fixture and would otherwise carry entries from one test
    // into the next.
    void SetUp() override {
        calls.clear();
        Registry::Global().Register<Handlers>("Handlers");
    }
    // Has to be declared before canvas: members are initialized in declaration order, and
    // MakeCanvas already uses the runtime.
    std::unique_ptr<Runtime> rt = uitest::MakeRuntime();
    SceneObject& canvas = uitest::MakeCanvas(*rt);

    // Builds objects from scene-file text under the canvas.
    SceneObject& FromData(const std::string& json) {
        auto desc = rt->GetResources().ParseJson(json, "test.json");
        return rt->InstantiateDesc(*desc, &canvas, false);
    }
};

TEST_F(UiControls, ButtonListenersAddedRemovedClearedAndReplaced) {
    // The quit button of a message window: the scene binds closing; code adds more.
    SceneObject& window = FromData(R"({ "version": 1, "objects": [
        { "name": "MessageWindow", "components": [ { "type": "Handlers" } ], "children": [
          { "name": "QuitButton", "rect": { "anchor": [0, 0], "pivot": [0, 0], "size": [200, 100] },
            "components": [ { "type": "Image" },
                            { "type": "Button", "OnClick": [ "MessageWindow:Handlers.CloseWindow" ] } ] } ] } ] })");
    auto& button = *window.FindChild("QuitButton")->GetComponent<Button>();
    rt->RunFrame();
    auto click = [&] {
        // The button's pivot and anchor are its lower-left corner and its size is 200 by 100, so
        // (50, 50) falls inside it.
        uitest::Tap(*rt, {50, 50});
        // The bar closes each click's group, so the expected list also proves which click caused
        // which call.
        calls.push_back("|");
    };

    // Only this id is kept, because the second listener is later removed along with the others
    // rather than singly.
    ListenerId first = button.AddListener([] { calls.push_back("first"); });
    button.AddListener([] { calls.push_back("second"); });
    click();
    EXPECT_TRUE(button.RemoveListener(first));
    // The id is already gone, so a second removal reports false and leaves the remaining listener
    // alone.
    EXPECT_FALSE(button.RemoveListener(first));
    click();
    // Cleared: the scene's binding stays, code listeners go.
    button.RemoveAllListeners();
    click();
    // Replaced, as a confirmation window rebinds its button each time it opens.
    for (const char* action : {"restart", "menu"}) {
        // Clearing on each pass drops "restart" before "menu" is added, so the next click runs
        // only the scene's binding and "menu".
        button.RemoveAllListeners();
        // The pointer is captured by value; it refers to a string literal, which outlives the loop
        // variable.
        button.AddListener([action] { calls.push_back(action); });
    }
    click();
    EXPECT_EQ(calls, (std::vector<std::string>{"close", "first", "second", "|", "close", "second", "|", "close", "|",
                                               "close", "menu", "|"}));
}

TEST_F(UiControls, ListenerChangesDuringAClickApplyFromTheNextClick) {
    SceneObject& object = uitest::MakePanel(*rt, "B", canvas, 0, 0, 100, 100);
    auto& button = object.AddComponent<Button>();
    // This listener removes itself and its neighbour while the click is still being delivered,
    // then adds a new one.
    button.AddListener([&] {
        calls.push_back("rebind");
        button.RemoveAllListeners();
        button.AddListener([] { calls.push_back("new"); });
    });
    button.AddListener([] { calls.push_back("old"); });
    rt->RunFrame();
    uitest::Tap(*rt, {50, 50});
    uitest::Tap(*rt, {50, 50});
    // The first click still delivers "old" although it was removed a moment earlier, and does not
    // yet reach "new". The second click finds "new" alone.
    EXPECT_EQ(calls, (std::vector<std::string>{"rebind", "old", "new"}));
}

TEST_F(UiControls, SliderNotifiesOnlyWhenTheValueChanges) {
    SceneObject& object = uitest::MakePanel(*rt, "EffectSlider", canvas, 100, 100, 1000, 40);
    auto& slider = object.AddComponent<Slider>();
    std::vector<float> seen;
    slider.OnValueChanged.Add([&](float v) { seen.push_back(v); });
    rt->RunFrame();

    struct Step { float set; bool silent; };
    const Step steps[] = {{0.5f, false}, {0.5f, false}, {2.0f, false}, {1.0f, false}, {0.25f, true}, {0.25f, false}};
    // The last two steps belong together: the silent call has to store 0.25, or the loud call with
    // the same value would count as a change and add a third entry.
    for (const Step& s : steps) s.silent ? slider.SetValueWithoutNotify(s.set) : slider.SetValue(s.set);
    EXPECT_EQ(seen, (std::vector<float>{0.5f, 1.0f}));   // 2 clamps to 1; the rest change nothing

    // Dragging across the slider: 300 px of 1000 is 0.3; holding still adds nothing.
    seen.clear();
    // The slider holds 0.25 from the steps above, so the press itself is a change and notifies
    // without any movement.
    uitest::Touch(*rt, {Finger(0, {400, 120}, TouchPhase::Began)});
    uitest::Touch(*rt, {Finger(0, {400, 120}, TouchPhase::Stationary)});
    // The slider spans x from 100 to 1100, so 2000 would be 1.9 of its width and is clamped to 1.
    uitest::Touch(*rt, {Finger(0, {2000, 120}, TouchPhase::Moved)});
    uitest::Touch(*rt, {Finger(0, {2000, 120}, TouchPhase::Ended)});
    // One entry comes from the press and one from the move; the release at the same point adds
    // none. The assertion stops the test before the indexing below if an entry is missing.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_NEAR(seen[0], 0.3f, 1e-5f);
    EXPECT_EQ(seen[1], 1.0f);
}

TEST_F(UiControls, ToggleNotifiesOnlyOnAChangeAndFlipsOnClick) {
    SceneObject& object = uitest::MakePanel(*rt, "ShowStoryToggle", canvas, 0, 0, 100, 100);
    SceneObject& mark = uitest::MakePanel(*rt, "Checkmark", object, 10, 10, 80, 80);
    auto& toggle = object.AddComponentWith<Toggle>([&](Toggle& t) { t.Checkmark = mark.GetHandle(); });
    std::vector<bool> seen;
    toggle.OnValueChanged.Add([&](bool v) { seen.push_back(v); });
    rt->RunFrame();
    // A toggle starts off, and its checkmark object is deactivated to match.
    EXPECT_FALSE(mark.ActiveSelf());

    toggle.SetIsOn(false);               // already off
    toggle.SetIsOn(true);
    toggle.SetIsOn(true);
    // Turns the toggle off without a report, so the tap that follows has something to flip and no
    // false appears in the list.
    toggle.SetIsOnWithoutNotify(false);
    uitest::Tap(*rt, {50, 50});          // on the toggle's own image: flips to on
    // The first true comes from SetIsOn(true) and the second from the tap; the repeated and silent
    // calls leave no trace.
    EXPECT_EQ(seen, (std::vector<bool>{true, true}));
    EXPECT_TRUE(mark.ActiveSelf());
}

TEST_F(UiControls, InputFieldCountsKoreanSyllablesAsOneCharacter) {
    SceneObject& object = uitest::MakePanel(*rt, "name", canvas, 0, 0, 600, 80);
    SceneObject& label = uitest::MakeBox(*rt, "Text", object, 0, 0, 600, 80);
    auto& shown = label.AddComponent<Text>();
    auto& field = object.AddComponentWith<InputField>([&](InputField& f) {
        // The limit counts characters rather than bytes: a Hangul syllable takes three bytes in
        // UTF-8, so a byte limit of 4 would admit only one.
        f.CharacterLimit = 4;
        f.TextComponent = Handle<Text>(&shown);
    });
    std::vector<std::string> changes, ends;
    field.OnValueChanged.Add([&](std::string s) { changes.push_back(std::move(s)); });
    field.OnEndEdit.Add([&](std::string s) { ends.push_back(std::move(s)); });
    rt->RunFrame();

    // Typing before focus does nothing; a tap focuses.
    rt->NextInput().Text = "x";
    rt->RunFrame();
    uitest::Tap(*rt, {10, 10});
    ASSERT_TRUE(field.IsFocused());

    rt->NextInput().Text = "셀";
    rt->RunFrame();
    // One of the four places is taken, so "본a안" fits and "녕" is dropped.
    rt->NextInput().Text = "본a안녕";     // five more characters: only three fit
    rt->NextInput().Composition = "하";  // composing: shown, not part of the text
    rt->RunFrame();
    EXPECT_EQ(field.GetText(), "셀본a안");
    // The composition is held apart from the text, so it is kept even though the text is already
    // at its limit.
    EXPECT_EQ(field.Composition(), "하");
    // Removes the whole syllable "안", not just its last byte, which leaves "셀본a".
    rt->NextInput().KeysHeld.push_back(Key::Backspace);
    rt->RunFrame();
    rt->NextInput().KeysHeld.push_back(Key::Return);
    rt->RunFrame();

    // There is one report per frame that altered the text. The "x" typed before focus, the
    // composition and Return add none.
    EXPECT_EQ(changes, (std::vector<std::string>{"셀", "셀본a안", "셀본a"}));
    EXPECT_EQ(ends, (std::vector<std::string>{"셀본a"}));
    EXPECT_EQ(shown.GetText(), "셀본a");
    EXPECT_FALSE(field.IsFocused());
}

TEST_F(UiControls, EveryBackspacePressAndRepeatDeletesInTheOrderOfTheTyping) {
    SceneObject& object = uitest::MakePanel(*rt, "name", canvas, 0, 0, 600, 80);
    auto& field = object.AddComponentWith<InputField>([](InputField& f) { f.CharacterLimit = 6; });
    rt->RunFrame();
    uitest::Tap(*rt, {10, 10});
    ASSERT_TRUE(field.IsFocused());
    // Queues one frame of typing. The number in a KeyPress is the offset in this frame's text at
    // which the key was struck, which lets typing and corrections be replayed in order. The same
    // keys are also listed as held.
    auto frame = [&](std::string text, std::vector<KeyPress> presses) {
        rt->NextInput().Text = std::move(text);
        rt->NextInput().KeyPresses = std::move(presses);
        for (const KeyPress& p : rt->NextInput().KeyPresses) rt->NextInput().KeysHeld.push_back(p.Key);
        rt->RunFrame();
    };
    struct Case {
        const char* what;
        std::string text;
        std::vector<KeyPress> presses;
        std::string after;
    };
    // The cases share one field, so each starts from the text the previous one left. In the third,
    // "abx" is typed, Backspace at offset 3 removes the "x", and "cd" follows. In the last, "ab"
    // takes "cdef" up to the limit of 6, "gh" is refused, and Backspace removes the "f".
    const Case cases[] = {
        {"typed", "느린세포", {}, "느린세포"},
        {"four presses inside one frame (12 ms apart) delete four", "", {{Key::Backspace, 0}, {Key::Backspace, 0}, {Key::Backspace, 0}, {Key::Backspace, 0}}, ""},
        {"typing, a correction and more typing in one frame", "abxcd", {{Key::Backspace, 3}}, "abcd"},
        {"a held key repeats at the system's rate", "", {{Key::Backspace, 0}, {Key::Backspace, 0}}, "ab"},
        {"past the limit nothing is taken, so Backspace removes what is shown", "cdefgh", {{Key::Backspace, 6}}, "abcde"},
    };
    for (const Case& c : cases) {
        frame(c.text, c.presses);
        EXPECT_EQ(field.GetText(), c.after) << c.what;
    }
    // Return ends editing; what comes after it in the frame is not typed.
    frame("zz", {{Key::Return, 0}});
    // Return stands at offset 0, ahead of both letters, so the field has lost focus before "zz"
    // could reach it.
    EXPECT_FALSE(field.IsFocused());
    EXPECT_EQ(field.GetText(), "abcde");
}

TEST_F(UiControls, PressElsewhereEndsEditing) {
    SceneObject& object = uitest::MakePanel(*rt, "name", canvas, 0, 0, 600, 80);
    auto& field = object.AddComponent<InputField>();
    int ends = 0;
    field.OnEndEdit.Add([&](const std::string&) { ++ends; });
    rt->RunFrame();
    uitest::Tap(*rt, {10, 10});
    // The field is 80 high, so y = 500 is well outside it.
    uitest::Tap(*rt, {10, 500});
    EXPECT_FALSE(field.IsFocused());
    // Editing ends once for the whole tap, not again on release, and it is reported even though
    // nothing was typed.
    EXPECT_EQ(ends, 1);
}

// Adds a scrollable list to the fixture. Build has to come first in a test, since scroll and
// handlers are null until then, and a Pull is finished by a Release with the same distance.
class ScrollView : public UiControls {
protected:
    // A 400-pixel viewport over a list of the given height, bound from data to a
    // handler as the leaderboard binds its list.
    void Build(float contentHeight) {
        // Content hangs from the top edge of the view: both vertical anchors and the pivot are at
        // 1, so extra height extends downwards. Its height of 100 is only provisional.
        SceneObject& root = FromData(R"({ "version": 1, "objects": [
          { "name": "Leaderboard", "components": [ { "type": "Handlers" } ], "children": [
            { "name": "Scroll", "rect": { "anchor": [0, 0], "pivot": [0, 0], "position": [100, 100], "size": [600, 400] },
              "components": [ { "type": "Image" }, { "type": "RectMask" },
                { "type": "ScrollRect", "Content": "Leaderboard/Scroll/Content",
                  "OnValueChanged": [ "Leaderboard:Handlers.OnScrollChanged" ] } ],
              "children": [ { "name": "Content", "rect": { "anchorMin": [0, 1], "anchorMax": [1, 1], "pivot": [0.5, 1],
                                                            "size": [0, 100] } } ] } ] } ] })");
        handlers = root.GetComponent<Handlers>();
        scroll = root.FindChild("Scroll")->GetComponent<ScrollRect>();
        // With both vertical anchors equal, the size delta is the height itself. It is set before
        // the first frame runs, so the list is first laid out at the requested height.
        root.FindChild("Scroll/Content")->Rect()->SizeDelta.y = contentHeight;
        rt->RunFrame();
    }
    // Drags the list up by dy pixels over a few frames and holds it there.
    void Pull(float dy) {
        // The centre of the view, which covers x from 100 to 700 and y from 100 to 500.
        const Vec2 start{400, 300};
        uitest::Touch(*rt, {Finger(0, start, TouchPhase::Began)});
        // A pull of 200 moves the finger to 50, 100, 150 and 200 above the start, one frame each.
        // No end is sent, so the list stays in the finger's grip.
        for (int i = 1; i <= 4; ++i) uitest::Touch(*rt, {Finger(0, start + Vec2{0, dy * i / 4}, TouchPhase::Moved)});
    }
    // Lifts the finger where Pull left it, so that the release adds no movement of its own.
    void Release(float dy) { uitest::Touch(*rt, {Finger(0, Vec2{400, 300 + dy}, TouchPhase::Ended)}); }

    Handlers* handlers = nullptr;
    ScrollRect* scroll = nullptr;
};

TEST_F(ScrollView, PullPastTheBottomGoesBelowZeroAndSpringsBack) {
    Build(1400);   // scroll range 1000
    EXPECT_FLOAT_EQ(scroll->VerticalNormalizedPosition(), 1.0f);
    // Starts at the bottom end, where any upward drag is already past the limit.
    scroll->SetVerticalNormalizedPosition(0.0f);
    rt->RunFrame();
    // Drops the report of that jump, so that what follows comes from the drag and the spring
    // alone.
    handlers->scrolls.clear();

    Pull(200);
    float pulled = scroll->VerticalNormalizedPosition();
    EXPECT_LT(pulled, -0.01f);
    // Resistance: the list moved less than the finger (200 px is 0.2 of the range).
    EXPECT_GT(pulled, -0.2f);
    ASSERT_FALSE(handlers->scrolls.empty());
    // The handler was told the same position that the control now returns.
    EXPECT_FLOAT_EQ(handlers->scrolls.back().y, pulled);

    Release(200);
    rt->RunFrames(60);
    EXPECT_NEAR(scroll->VerticalNormalizedPosition(), 0.0f, 1e-4f);
    EXPECT_NEAR(handlers->scrolls.back().y, 0.0f, 1e-4f);
    // The spring rose back towards 0 without overshooting.
    for (size_t i = 1; i < handlers->scrolls.size(); ++i)
        if (handlers->scrolls[i - 1].y > pulled) {
            // A report may exceed 0 by no more than the tolerance. The condition above skips a
            // step whose predecessor is the lowest point itself.
            EXPECT_LE(handlers->scrolls[i].y, 1e-4f);
        }
}

TEST_F(ScrollView, PullPastTheTopGoesAboveOneAndSpringsBack) {
    Build(1400);
    // The list opens at its top, so dragging down overshoots at once and no jump is needed first.
    Pull(-150);
    EXPECT_GT(scroll->VerticalNormalizedPosition(), 1.0f);
    Release(-150);
    rt->RunFrames(60);
    EXPECT_NEAR(scroll->VerticalNormalizedPosition(), 1.0f, 1e-4f);
}

TEST_F(ScrollView, ShortListRestsAtTheTopAndReportsAPullPastItsBottom) {
    // Three rows in a 400-pixel view.
    Build(150);
    // 150 pixels in a view of 400 leave nothing to scroll, and the resting position is then given
    // as 1.
    EXPECT_FLOAT_EQ(scroll->VerticalNormalizedPosition(), 1.0f);
    Pull(100);
    // With no range to divide by, a pull still has to read as below 0, not as slightly less than
    // 1, so a handler can recognise it as past the bottom.
    EXPECT_LT(scroll->VerticalNormalizedPosition(), -0.01f);
    ASSERT_FALSE(handlers->scrolls.empty());
    EXPECT_LT(handlers->scrolls.back().y, -0.01f);
}

TEST_F(ScrollView, WheelScrollsTheListUnderTheMouse) {
    Build(1400);
    rt->NextInput().MousePosition = {400, 300};
    rt->NextInput().WheelDelta = -5.0f;   // towards the user: down the list
    rt->RunFrame();
    float moved = scroll->VerticalNormalizedPosition();
    EXPECT_LT(moved, 1.0f);
    rt->NextInput().MousePosition = {1500, 900};   // not over the list
    rt->NextInput().WheelDelta = -5.0f;
    rt->RunFrame();
    // Equality also requires that the first wheel step does not glide on into this frame.
    EXPECT_FLOAT_EQ(scroll->VerticalNormalizedPosition(), moved);
}

TEST(TextTags, StripLeavesWhatIsShown) {
    struct Case { const char* in; const char* out; };
    // The tags removed are bold and colours of six or eight hex digits. Five digits, a colour name
    // and italics are left in the text as written.
    const Case cases[] = {
        {"<color=#ff0000>셀</color>: 안녕", "셀: 안녕"},
        {"<b>본</b> <color=#00ff0080>!</color>", "본 !"},
        {"a < b <i>x</i> <color=red>", "a < b <i>x</i> <color=red>"},   // unsupported tags stay
        {"<color=#12345>", "<color=#12345>"},
    };
    for (const Case& c : cases) EXPECT_EQ(Text::StripTags(c.in), c.out) << c.in;
}

TEST_F(UiControls, ToastsAreRecordedStackAndExpire) {
    ToastService& toasts = *ToastService::Of(*rt);
    toasts.Show("로그인이 필요합니다");
    toasts.Show("로그인에 실패했습니다.");
    rt->RunFrames(30);   // half a second: both fully shown
    ASSERT_EQ(toasts.Live().size(), 2u);
    EXPECT_EQ(toasts.Live()[1].Alpha, 1.0f);
    rt->GetTime().TimeScale = 0.0f;   // frozen game: toasts still run out
    // Two more seconds at the same 60 frames per second outlast both toasts.
    rt->RunFrames(120);
    EXPECT_TRUE(toasts.Live().empty());
    // Shown keeps the messages in order after they have expired, whereas Live holds only those
    // still on screen.
    EXPECT_EQ(engine::ToastService::Of(*rt)->Shown(), (std::vector<std::string>{"로그인이 필요합니다", "로그인에 실패했습니다."}));
}

}  // namespace
