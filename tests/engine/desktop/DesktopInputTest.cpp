// Device input: the letterbox mapping from window points to canvas pixels, and SDL
// events (synthesised with SDL_PushEvent on the dummy video driver) turned into the
// engine's FrameInput: mouse, touch phases and finger ids, wheel, keys, IME text,
// quitting; and a tap and typed Hangul going through a real runtime to a button and
// an input field.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "DesktopTestKit.h"
#include "engine/core/SceneObject.h"
#include "engine/desktop/DesktopInput.h"
#include "engine/desktop/Letterbox.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Text.h"

using namespace engine;
using engine::desktop::DesktopInput;
using engine::desktop::Letterbox;

namespace {

// The tolerance of 0.01 absorbs float rounding from the letterbox scaling. Both axes use EXPECT,
// so a wrong x does not hide a wrong y.
void ExpectNear(Vec2 got, Vec2 want, const std::string& what) {
    EXPECT_NEAR(got.x, want.x, 0.01f) << what;
    EXPECT_NEAR(got.y, want.y, 0.01f) << what;
}

// Pushes events through SDL's queue and hands them to the input, like the frame loop.
class Events : public ::testing::Test {
protected:
    // SDL's event queue is shared by the whole process, so whatever start-up or an earlier test
    // left there is dropped first. At 1280x720 the window has the canvas's 16:9 shape: there are
    // no bars, one window point is 1.5 canvas pixels, and y flips, so (100, 100) becomes (150,
    // 930).
    void SetUp() override {
        ASSERT_TRUE(video.ok) << SDL_GetError();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        input.SetWindowSize(1280, 720);
    }
    // SDL_PushEvent copies the event, so the address of the parameter is enough. It returns 1 only
    // when the event was queued; 0 means a filter dropped it. A failed ASSERT leaves this helper,
    // not the calling test.
    void Push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); }
    // Passing SDL_TOUCH_MOUSEID as which makes this a mouse event that SDL derived from a touch.
    void MouseMove(int x, int y, Uint32 which = 0) {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.which = which;
        e.motion.x = x;
        e.motion.y = y;
        Push(e);
    }
    void MouseButton(bool down, int x, int y, Uint8 button = SDL_BUTTON_LEFT, Uint32 which = 0) {
        SDL_Event e{};
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.which = which;
        e.button.button = button;
        e.button.x = x;
        e.button.y = y;
        Push(e);
    }
    // SDL gives finger positions as fractions of the window, 0 to 1 with y down, so x 0.1 at 1280
    // points wide is point 128 and canvas x 192. The default touch device only has to differ from
    // SDL_MOUSE_TOUCHID, which marks touches derived from the mouse.
    void Finger(Uint32 type, SDL_FingerID id, float x, float y, SDL_TouchID touch = 7) {
        SDL_Event e{};
        e.type = type;
        e.tfinger.touchId = touch;
        e.tfinger.fingerId = id;
        e.tfinger.x = x;
        e.tfinger.y = y;
        Push(e);
    }
    // Inside the fixture this name hides the engine's Key enum, which is why the tests spell out
    // engine::Key. Only the scancode is filled in; the keycode stays zero.
    void Key(bool down, SDL_Scancode code, bool repeat = false) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.keysym.scancode = code;
        e.key.repeat = repeat ? 1 : 0;
        Push(e);
    }
    // The two numbers matter for SDL_WINDOWEVENT_SIZE_CHANGED, where they are the new width and
    // height; the focus and visibility events leave them at zero.
    void Window(Uint8 what, int a = 0, int b = 0) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = what;
        e.window.data1 = a;
        e.window.data2 = b;
        Push(e);
    }
    // Drains the whole queue before building one frame, so everything pushed since the last call
    // counts as happening within that frame. Calling it with nothing pushed still advances a
    // frame, which is how the tests see held states and changes carried over. The result is a
    // reference, not a copy, so each test finishes reading one frame before asking for the next.
    const FrameInput& Frame() {
        SDL_Event e;
        while (SDL_PollEvent(&e)) input.HandleEvent(e);
        return input.BuildFrame(1.0 / 60.0);
    }
    // Looks a touch up by its engine id, so tests with several fingers do not depend on list
    // order. The pointer points into the frame's own list; null means no such finger.
    static const Touch* FindTouch(const FrameInput& f, int id) {
        for (const Touch& t : f.Touches)
            if (t.FingerId == id) return &t;
        return nullptr;
    }

    // Declared before the input so that SDL video is up before the input is constructed and goes
    // down only after it is destroyed.
    desktoptest::SdlVideo video;
    DesktopInput input;
};

}  // namespace

TEST(LetterboxMapping, WindowPointsBecomeCanvasPixelsThroughTheBars) {
    struct Case { float w, h; Vec2 window; Vec2 canvas; const char* why; };
    // The scale is the smaller of width/1920 and height/1080, and the spare space is split evenly.
    // For 1000x1000 the scale is 1000/1920, the canvas is 562.5 points high, and each bar is (1000
    // - 562.5) / 2 = 218.75. For 2560x1080 the scale is 1 and each side bar is (2560 - 1920) / 2 =
    // 320.
    const Case cases[] = {
        {1920, 1080, {0, 0}, {0, 1080}, "same size: top left is the canvas's top left (y up)"},
        {1920, 1080, {1920, 1080}, {1920, 0}, "bottom right"},
        {1280, 720, {640, 360}, {960, 540}, "a smaller 16:9 window scales by 2/3"},
        {1280, 720, {128, 648}, {192, 108}, "a tenth in from the bottom left"},
        {3840, 2160, {960, 540}, {480, 810}, "a 4K output scales by 2"},
        {1000, 1000, {500, 218.75f}, {960, 1080}, "square: bars above and below; the canvas starts 218.75 down"},
        {1000, 1000, {0, 500}, {0, 540}, "square: the left edge touches the window"},
        {1000, 1000, {500, 100}, {960, 1308}, "on the top bar: above the canvas, distance kept"},
        {2560, 1080, {320, 540}, {0, 540}, "ultra-wide: bars left and right, 320 points each"},
        {2560, 1080, {2240, 0}, {1920, 1080}, "ultra-wide: the canvas's top right"},
        {2560, 1080, {0, 1080}, {-320, 0}, "on the left bar: left of the canvas"},
    };
    for (const Case& c : cases) {
        Letterbox box(c.w, c.h);
        ExpectNear(box.ToCanvas(c.window), c.canvas, c.why);
        // The way back must hold for points on the bars too, so neither direction may clamp to the
        // canvas edge.
        ExpectNear(box.ToTarget(c.canvas), c.window, std::string(c.why) + " (back)");
    }
    // With no area the scale would be zero and the mapping would divide by it, so a fixed point is
    // expected instead, whatever the input.
    Letterbox none(0, 0);
    ExpectNear(none.ToCanvas({10, 10}), {960, 540}, "a window with no area maps to the centre");
}

TEST_F(Events, TheMouseGivesCanvasPositionsAndAPressThatLastsAtLeastOneFrame) {
    MouseMove(640, 360);
    const FrameInput& moved = Frame();
    ExpectNear(moved.MousePosition, {960, 540}, "window centre");
    EXPECT_FALSE(moved.MouseDown);

    MouseButton(true, 0, 720);
    const FrameInput& down = Frame();
    ExpectNear(down.MousePosition, {0, 0}, "bottom left of the window is the canvas origin");
    EXPECT_TRUE(down.MouseDown);
    EXPECT_TRUE(Frame().MouseDown) << "held";
    MouseButton(false, 0, 720);
    EXPECT_FALSE(Frame().MouseDown);

    // A click quicker than a frame still shows as a press, then a release.
    MouseButton(true, 100, 100);
    MouseButton(false, 100, 100);
    // Both events were drained together, yet the release has to wait for the next frame; reporting
    // only the final state would lose the click.
    EXPECT_TRUE(Frame().MouseDown);
    EXPECT_FALSE(Frame().MouseDown);

    // Other buttons and the mouse events SDL makes from touches are not the mouse.
    MouseButton(true, 10, 10, SDL_BUTTON_RIGHT);
    // If this counted as the mouse, the position would jump to about (1.5, 1078.5) instead of
    // staying at (150, 930).
    MouseMove(1, 1, SDL_TOUCH_MOUSEID);
    MouseButton(true, 1, 1, SDL_BUTTON_LEFT, SDL_TOUCH_MOUSEID);
    const FrameInput& ignored = Frame();
    EXPECT_FALSE(ignored.MouseDown);
    ExpectNear(ignored.MousePosition, {150, 930}, "still where the last real event left it");
}

TEST_F(Events, EveryChangeOfTheButtonIsReportedWhereItHappenedOnePerFrame) {
    struct Step { bool down; Vec2 at; };
    struct Case {
        const char* what;
        std::vector<int> events;          // within one frame: 1 press, 0 release, 2 move, at the x below
        std::vector<Step> frames;         // what the frames then report
    };
    // Window points along the middle row: x 128 is canvas x 192, 640 is 960, 1024 is 1536.
    const Case cases[] = {
        {"press then a move: the press where it was made, the move next",
         {1, 2}, {{true, {192, 540}}, {true, {960, 540}}}},
        {"a flick: press, move and release inside one frame",
         {1, 2, 0}, {{true, {192, 540}}, {false, {1536, 540}}, {false, {1536, 540}}}},
        {"two clicks inside one frame",
         {1, 0, 1, 0}, {{true, {192, 540}}, {false, {960, 540}}, {true, {1536, 540}}, {false, {1536, 540}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The nth event of a case happens at the nth x. The index stops at the last entry, so the
        // fourth event of the two clicks shares x 1024 with the third.
        const int xs[] = {128, 640, 1024};
        size_t at = 0;
        for (int e : c.events) {
            const int x = xs[std::min<size_t>(at++, 2)];
            if (e == 2) MouseMove(x, 360);
            else MouseButton(e == 1, x, 360);
        }
        // The first pass takes in all of the case's events; later passes push nothing, so what
        // they report was held over. In the flick, the move to 960 gets no frame of its own: the
        // button did not change there, and the release at 1536 supersedes it.
        for (const Step& step : c.frames) {
            const FrameInput& f = Frame();
            EXPECT_EQ(f.MouseDown, step.down);
            ExpectNear(f.MousePosition, step.at, "position");
        }
        // The first case ends with the button still held, so it is released and one frame is
        // consumed before the next case starts.
        MouseButton(false, 640, 360);
        Frame();
    }
}

TEST_F(Events, AFingerBeginsWhereItWentDownAndEndsWhereItCameUp) {
    // Down, a long move and up, all inside one frame.
    Finger(SDL_FINGERDOWN, 5, 0.5f, 0.5f);
    Finger(SDL_FINGERMOTION, 5, 0.5f, 0.3f);
    Finger(SDL_FINGERUP, 5, 0.6f, 0.2f);
    // Only the touch-down shows here, though the move and the lift are already drained.
    const FrameInput& began = Frame();
    ASSERT_EQ(began.Touches.size(), 1u);
    EXPECT_EQ(began.Touches[0].Phase, TouchPhase::Began);
    ExpectNear(began.Touches[0].Position, {960, 540}, "where it went down");
    const FrameInput& ended = Frame();
    ASSERT_EQ(ended.Touches.size(), 1u);
    EXPECT_EQ(ended.Touches[0].Phase, TouchPhase::Ended);
    ExpectNear(ended.Touches[0].Position, {1152, 864}, "where it came up");
    // The delta runs from the last reported position, not from the unreported move at 0.3: 1152 -
    // 960 = 192 and 864 - 540 = 324.
    ExpectNear(ended.Touches[0].DeltaPosition, {192, 324}, "from where it began");
    // An ended touch is listed for exactly one frame.
    EXPECT_TRUE(Frame().Touches.empty());

    // Down and a move inside one frame: the move is the next frame's.
    Finger(SDL_FINGERDOWN, 6, 0.5f, 0.5f);
    Finger(SDL_FINGERMOTION, 6, 0.5f, 0.4f);
    ExpectNear(Frame().Touches.at(0).Position, {960, 540}, "began where it went down");
    // Nothing new was pushed, so this is the held-over move: (1 - 0.4) * 1080 = 648.
    const FrameInput& moved = Frame();
    EXPECT_EQ(moved.Touches.at(0).Phase, TouchPhase::Moved);
    ExpectNear(moved.Touches.at(0).Position, {960, 648}, "then moved");
}

TEST_F(Events, FingersBecomeTouchesWithPhasesAndSmallIds) {
    Finger(SDL_FINGERDOWN, 1001, 0.5f, 0.5f);
    const FrameInput& began = Frame();
    ASSERT_EQ(began.Touches.size(), 1u);
    EXPECT_EQ(began.Touches[0].FingerId, 0) << "the first finger down is finger 0";
    EXPECT_EQ(began.Touches[0].Phase, TouchPhase::Began);
    ExpectNear(began.Touches[0].Position, {960, 540}, "normalised window centre");

    // Finger 0 is still down, so this one becomes finger 1, whatever large id SDL gave it.
    Finger(SDL_FINGERDOWN, 2002, 0.25f, 0.75f);
    Finger(SDL_FINGERMOTION, 1001, 0.6f, 0.5f);
    const FrameInput& two = Frame();
    ASSERT_EQ(two.Touches.size(), 2u);
    const Touch* first = FindTouch(two, 0);
    const Touch* second = FindTouch(two, 1);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->Phase, TouchPhase::Moved);
    ExpectNear(first->DeltaPosition, {192, 0}, "moved a tenth of the window to the right");
    EXPECT_EQ(second->Phase, TouchPhase::Began);
    ExpectNear(second->Position, {480, 270}, "a quarter in, a quarter up");

    // With no events, fingers that are down must still be listed, or a consumer would take them
    // for lifted.
    const FrameInput& still = Frame();
    EXPECT_EQ(FindTouch(still, 0)->Phase, TouchPhase::Stationary);
    EXPECT_EQ(FindTouch(still, 1)->Phase, TouchPhase::Stationary);

    Finger(SDL_FINGERUP, 1001, 0.7f, 0.5f);
    const FrameInput& lifted = Frame();
    EXPECT_EQ(FindTouch(lifted, 0)->Phase, TouchPhase::Ended);
    ExpectNear(FindTouch(lifted, 0)->Position, {1344, 540}, "ends where it was lifted");
    // The one left is finger 1, which is still down and is cancelled further on.
    EXPECT_EQ(Frame().Touches.size(), 1u) << "an ended finger is gone the frame after";

    // Id 0 is free again; a tap within one frame begins now and ends next frame.
    Finger(SDL_FINGERDOWN, 3003, 0.1f, 0.1f);
    Finger(SDL_FINGERUP, 3003, 0.1f, 0.1f);
    const FrameInput& tap = Frame();
    ASSERT_NE(FindTouch(tap, 0), nullptr) << "the lowest free id";
    EXPECT_EQ(FindTouch(tap, 0)->Phase, TouchPhase::Began);
    EXPECT_EQ(FindTouch(Frame(), 0)->Phase, TouchPhase::Ended);

    // Losing the window's focus cancels the fingers still down.
    Window(SDL_WINDOWEVENT_FOCUS_LOST);
    // Finger 0's tap has already ended and gone, so only finger 1 is left to cancel. Like an ended
    // touch, a cancelled one is reported once and then dropped.
    const FrameInput& canceled = Frame();
    ASSERT_EQ(canceled.Touches.size(), 1u);
    EXPECT_EQ(canceled.Touches[0].Phase, TouchPhase::Canceled);
    EXPECT_TRUE(Frame().Touches.empty());

    // Touches SDL makes from the mouse are not touches.
    Finger(SDL_FINGERDOWN, 1, 0.5f, 0.5f, SDL_MOUSE_TOUCHID);
    EXPECT_TRUE(Frame().Touches.empty());
}

TEST_F(Events, TheWindowIsInTheBackgroundWhileUnfocusedMinimisedOrHidden) {
    EXPECT_FALSE(Frame().InBackground) << "a window no focus event has reached is in front (no window manager)";
    struct Step {
        Uint8 event;
        bool background;
    };
    // The steps build on each other, so their order matters. Restoring after a minimise and a
    // focus loss is not enough, because focus is still missing; only regaining it brings the
    // window to the front. Showing a hidden window or maximising a minimised one is enough by
    // itself, since focus was not lost there.
    const Step steps[] = {
        {SDL_WINDOWEVENT_FOCUS_LOST, true},   {SDL_WINDOWEVENT_FOCUS_GAINED, false},
        {SDL_WINDOWEVENT_MINIMIZED, true},    {SDL_WINDOWEVENT_FOCUS_LOST, true},
        {SDL_WINDOWEVENT_RESTORED, true},     {SDL_WINDOWEVENT_FOCUS_GAINED, false},
        {SDL_WINDOWEVENT_HIDDEN, true},       {SDL_WINDOWEVENT_SHOWN, false},
        {SDL_WINDOWEVENT_MINIMIZED, true},    {SDL_WINDOWEVENT_MAXIMIZED, false},
    };
    for (const Step& step : steps) {
        Window(step.event);
        const bool background = Frame().InBackground;
        // The cast makes the event print as a number; a Uint8 would print as a character.
        EXPECT_EQ(background, step.background) << "after window event " << int(step.event);
        EXPECT_EQ(Frame().InBackground, step.background) << "a state: it lasts";
    }

    // Away and back inside one frame is still one frame away.
    Window(SDL_WINDOWEVENT_FOCUS_LOST);
    Window(SDL_WINDOWEVENT_FOCUS_GAINED);
    // Both events were drained at once, but the trip away must show for one frame, so that code
    // watching this state does not miss it.
    EXPECT_TRUE(Frame().InBackground);
    EXPECT_FALSE(Frame().InBackground);
}

TEST_F(Events, EditingKeysAreListedPerPressWithTheSystemsRepeatAndWhereTheyFellInTheText) {
    auto text = [&](const char* typed) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        SDL_strlcpy(e.text.text, typed, sizeof e.text.text);
        Push(e);
    };
    // Four taps of Backspace 12 ms apart, inside one frame.
    for (int i = 0; i < 4; ++i) {
        Key(true, SDL_SCANCODE_BACKSPACE);
        Key(false, SDL_SCANCODE_BACKSPACE);
    }
    // No text was typed in this frame, so all four presses carry text position 0. Comparing the
    // whole list also catches presses merged into one.
    EXPECT_EQ(Frame().KeyPresses, (std::vector<KeyPress>(4, KeyPress{engine::Key::Backspace, 0})));
    // Held: the first press, then the system's repeats.
    Key(true, SDL_SCANCODE_BACKSPACE);
    EXPECT_EQ(Frame().KeyPresses.size(), 1u);
    EXPECT_TRUE(Frame().KeyPresses.empty()) << "no repeat yet";
    Key(true, SDL_SCANCODE_BACKSPACE, /*repeat=*/true);
    Key(true, SDL_SCANCODE_BACKSPACE, /*repeat=*/true);
    // Each repeat is its own entry, even when two fall into one frame.
    EXPECT_EQ(Frame().KeyPresses.size(), 2u);
    Key(false, SDL_SCANCODE_BACKSPACE);
    // Consumes the release, so the next part starts with a fresh frame.
    Frame();
    // Typed text and a correction keep their order; letters are not editing keys.
    text("ab");
    Key(true, SDL_SCANCODE_X);
    text("x");
    Key(true, SDL_SCANCODE_BACKSPACE);
    text("c");
    const FrameInput& typed = Frame();
    // The input does not apply the Backspace itself: the x stays in Text. The press at position 3,
    // after "abx", tells the consumer to delete the x before adding the c, which gives "abc".
    EXPECT_EQ(typed.Text, "abxc");
    EXPECT_EQ(typed.KeyPresses, (std::vector<KeyPress>{{engine::Key::Backspace, 3}}));
}

TEST_F(Events, AResizedWindowMapsThroughItsNewLetterbox) {
    Window(SDL_WINDOWEVENT_SIZE_CHANGED, 1000, 1000);
    // Under the old 1280x720 size this point would map to (750, 330), so the expected centre
    // proves that the new size is in use.
    MouseMove(500, 500);
    ExpectNear(Frame().MousePosition, {960, 540}, "centre of a square window");
    // The fraction covers the whole window, bars included: 0.21875 * 1000 = 218.75 points, exactly
    // where the canvas begins below the top bar.
    Finger(SDL_FINGERDOWN, 5, 0.0f, 0.21875f);
    ExpectNear(Frame().Touches.at(0).Position, {0, 1080}, "the canvas's top left in a square window");
}

TEST_F(Events, KeysWheelTextCompositionAndQuit) {
    Key(true, SDL_SCANCODE_P);
    Key(true, SDL_SCANCODE_LSHIFT);
    const FrameInput& held = Frame();
    // The vectors are compared element by element, so the order of the held keys counts as well.
    EXPECT_EQ(held.KeysHeld, (std::vector<engine::Key>{engine::Key::P, engine::Key::LeftShift}));
    Key(false, SDL_SCANCODE_P);
    EXPECT_EQ(Frame().KeysHeld, (std::vector<engine::Key>{engine::Key::LeftShift}));
    Key(false, SDL_SCANCODE_LSHIFT);
    // A key struck between two frames is held for one.
    Key(true, SDL_SCANCODE_BACKSPACE);
    Key(false, SDL_SCANCODE_BACKSPACE);
    EXPECT_EQ(Frame().KeysHeld, (std::vector<engine::Key>{engine::Key::Backspace}));
    EXPECT_TRUE(Frame().KeysHeld.empty());

    // F11 asks for full screen once per press, not per auto-repeat.
    Key(true, SDL_SCANCODE_F11);
    Key(true, SDL_SCANCODE_F11, /*repeat=*/true);
    // The toggle is noted while events are handled, so a frame has to drain the queue before it
    // can be taken.
    Frame();
    EXPECT_TRUE(input.TakeFullscreenToggle());
    // Taking the toggle clears it. A false here also shows that the auto-repeat did not queue a
    // second one.
    EXPECT_FALSE(input.TakeFullscreenToggle());
    Key(false, SDL_SCANCODE_F11);

    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.y = 2;
    wheel.wheel.preciseY = 2.0f;
    Push(wheel);
    wheel.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
    wheel.wheel.preciseY = 0.5f;
    Push(wheel);
    // The notches are 2.0 and a flipped 0.5, so 2.0 - 0.5 = 1.5. The second event still has y = 2,
    // so reading the whole-number field instead of preciseY would give 0.
    EXPECT_FLOAT_EQ(Frame().WheelDelta, 1.5f) << "notches add up; a flipped wheel counts the other way";
    EXPECT_FLOAT_EQ(Frame().WheelDelta, 0.0f);

    SDL_Event edit{};
    edit.type = SDL_TEXTEDITING;
    SDL_strlcpy(edit.edit.text, "ㅎ", sizeof edit.edit.text);
    Push(edit);
    const FrameInput& composing = Frame();
    EXPECT_EQ(composing.Composition, "ㅎ");
    // Text still being composed must stay out of Text, or a field would insert it once now and
    // again on commit.
    EXPECT_TRUE(composing.Text.empty());
    EXPECT_EQ(Frame().Composition, "ㅎ") << "the composition stays until the IME changes it";
    SDL_Event commit{};
    commit.type = SDL_TEXTINPUT;
    SDL_strlcpy(commit.text.text, "한", sizeof commit.text.text);
    Push(commit);
    const FrameInput& committed = Frame();
    EXPECT_EQ(committed.Text, "한");
    // The commit alone ends the composition; no empty SDL_TEXTEDITING event is pushed to clear it.
    EXPECT_TRUE(committed.Composition.empty());
    EXPECT_TRUE(Frame().Text.empty()) << "text comes once";

    EXPECT_FALSE(Frame().QuitRequested);
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    Push(quit);
    EXPECT_TRUE(Frame().QuitRequested) << "closing the window";
}

TEST(ScancodeKeys, MapToTheEngineKeys) {
    struct Case { SDL_Scancode code; engine::Key key; };
    // Both Enter keys map to Return, so callers need not tell them apart. Caps Lock stands for
    // keys the engine has no name for, which give None.
    const Case cases[] = {
        {SDL_SCANCODE_A, engine::Key::A},         {SDL_SCANCODE_Z, engine::Key::Z},
        {SDL_SCANCODE_1, engine::Key::Num1},      {SDL_SCANCODE_0, engine::Key::Num0},
        {SDL_SCANCODE_F1, engine::Key::F1},       {SDL_SCANCODE_F12, engine::Key::F12},
        {SDL_SCANCODE_RETURN, engine::Key::Return}, {SDL_SCANCODE_KP_ENTER, engine::Key::Return},
        {SDL_SCANCODE_ESCAPE, engine::Key::Escape}, {SDL_SCANCODE_SPACE, engine::Key::Space},
        {SDL_SCANCODE_LEFT, engine::Key::Left},   {SDL_SCANCODE_RCTRL, engine::Key::RightCtrl},
        {SDL_SCANCODE_CAPSLOCK, engine::Key::None},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DesktopInput::KeyFromScancode(c.code), c.key) << SDL_GetScancodeName(c.code);
}

TEST_F(Events, ATapClicksAButtonAndHangulReachesTheFocusedFieldThroughTheRuntime) {
    auto rt = desktoptest::MakeRuntime();
    SceneObject& canvas = rt->CreateObject("Canvas");
    canvas.AddComponent<Canvas>();
    // Anchors and pivot all sit at the parent's bottom left, so the rect is given directly in
    // canvas pixels. The return type is spelled out because a deduced one would drop the reference
    // and return a copy.
    auto box = [&](const char* name, Rect r) -> SceneObject& {
        SceneObject& o = rt->CreateObject(name, &canvas);
        RectTransform& t = o.EnsureRect();
        t.AnchorMin = t.AnchorMax = t.Pivot = {0, 0};
        t.AnchoredPosition = {r.x, r.y};
        t.SizeDelta = {r.width, r.height};
        o.AddComponent<Image>();
        return o;
    };
    int clicks = 0;
    box("Button", {0, 0, 480, 270}).AddComponent<Button>().AddListener([&] { ++clicks; });
    InputField& field = box("Field", {960, 540, 960, 540}).AddComponent<InputField>();

    // A finger tap on the bottom-left quarter of the window: the button.
    Finger(SDL_FINGERDOWN, 9, 0.1f, 0.9f);
    // Down and up go through the runtime in separate frames, as a real tap would. The point (0.1,
    // 0.9) is canvas (192, 108), inside the 480x270 button.
    rt->RunFrame(Frame());
    Finger(SDL_FINGERUP, 9, 0.1f, 0.9f);
    rt->RunFrame(Frame());
    EXPECT_EQ(clicks, 1);

    // A mouse click on the top-right quarter focuses the field; the IME types into it.
    MouseButton(true, 1000, 100);
    MouseButton(false, 1000, 100);
    // The press and release were queued together, so it takes two frames for the runtime to see
    // both. Window point (1000, 100) is canvas (1500, 930), inside the field, which starts at
    // (960, 540).
    rt->RunFrame(Frame());
    rt->RunFrame(Frame());
    // Typed text goes to the focused field, so without focus the checks below would say nothing
    // about the IME path.
    ASSERT_TRUE(field.IsFocused());
    SDL_Event commit{};
    commit.type = SDL_TEXTINPUT;
    SDL_strlcpy(commit.text.text, "셀", sizeof commit.text.text);
    Push(commit);
    rt->RunFrame(Frame());
    EXPECT_EQ(field.GetText(), "셀");
    EXPECT_EQ(clicks, 1) << "the click on the field did not reach the button";
}
