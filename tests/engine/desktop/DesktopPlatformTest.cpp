// The window's settings file, and the desktop platform in a runtime on SDL's dummy
// video driver: frames drawn, F11 switching full screen and remembering it, and SDL
// text input following the focused input field.
#include <gtest/gtest.h>

#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <unistd.h>

#include "DesktopTestKit.h"
#include "engine/core/SceneObject.h"
#include "engine/desktop/DesktopPlatform.h"
#include "engine/desktop/WindowSettings.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"

using namespace engine;
using engine::desktop::DesktopPlatform;
using engine::desktop::WindowSettings;
namespace fs = std::filesystem;

namespace {

// Checks that settings loaded from disk are usable whatever the file holds, and that a platform
// installed in a runtime reacts to SDL events. The runtime tests bring up SDL video first, install
// the platform, then step frames by hand: RunFrame takes the input PollInput has just gathered, so
// a pushed event shows its effect only after the next step. Locals are destroyed in reverse order,
// so the runtime goes before SDL video does. TempDir gives a test its own folder, with the process
// id and a counter in its name to keep folders apart, and removes it at scope exit.
struct TempDir {
    TempDir() {
        path = fs::temp_directory_path() / ("slingcell-desktop-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        fs::create_directories(path);
    }
    ~TempDir() {
        // With an error_code, remove_all reports a failure instead of throwing; an exception
        // leaving a destructor would end the test program.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    fs::path path;
    static inline int counter = 0;
};

// The temporary stream truncates the file and closes at the end of the statement, so the whole
// text can be read back as soon as this returns.
void Write(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

}  // namespace

TEST(WindowSettingsFile, KeepsSizeAndFullScreenAndFallsBackOnBadFiles) {
    TempDir dir;
    const fs::path file = dir.path / "window.json";
    const WindowSettings defaults;
    struct Case { const char* what; const char* text; WindowSettings want; };
    const Case cases[] = {
        {"a good file", R"({"version": 1, "width": 1600, "height": 900, "fullscreen": true})", {1600, 900, true}},
        {"not JSON", "{width: 1600", defaults},
        {"not an object", "[1600, 900]", defaults},
        {"wrong types keep the defaults", R"({"width": "wide", "height": 900.5, "fullscreen": 1})", defaults},
        {"a size too small to use is raised", R"({"width": 10, "height": -5})",
         {WindowSettings::MIN_WIDTH, WindowSettings::MIN_HEIGHT, false}},
        // A damaged file must not ask for a window no screen can hold, nor wrap
        // around the range of an int.
        {"a size beyond any screen is lowered", R"({"width": 5000000000, "height": 18446744073709551615})",
         {WindowSettings::MAX_SIDE, WindowSettings::MAX_SIDE, false}},
        {"a size beyond a double keeps the defaults", R"({"width": 1e309})", defaults},
    };
    for (const Case& c : cases) {
        Write(file, c.text);
        EXPECT_EQ(WindowSettings::Load(file), c.want) << c.what;
    }
    EXPECT_EQ(WindowSettings::Load(dir.path / "missing.json"), defaults) << "no file yet";

    WindowSettings saved{1024, 600, true};
    ASSERT_TRUE(saved.Save(file));
    EXPECT_EQ(WindowSettings::Load(file), saved) << "what is saved comes back";
    EXPECT_FALSE(fs::exists(dir.path / "window.json.tmp")) << "no temporary file left";
    // The parent folders do not exist, so this also holds Save to returning false rather than
    // creating them.
    EXPECT_FALSE(saved.Save(dir.path / "no" / "such" / "folder.json")) << "an unwritable place is reported, not thrown";
}

TEST(DesktopPlatformInRuntime, DrawsFramesSwitchesFullScreenAndFollowsTextFocus) {
    desktoptest::SdlVideo video;
    ASSERT_TRUE(video.ok) << SDL_GetError();
    TempDir dir;
    const fs::path settings = dir.path / "window.json";
    // Declared outside the block because it is compared after the platform is gone.
    int width = 0;
    {
        // The runtime lives only in this block: its end takes the platform down while SDL video
        // and the temporary folder still exist.
        auto rt = desktoptest::MakeRuntime();
        engine::desktop::DesktopOptions options;
        options.Window.SettingsFile = settings;
        options.PacedFrameRate = 0.0;   // no pacing in a test
        DesktopPlatform& platform = DesktopPlatform::Install(*rt, options);
        EXPECT_EQ(DesktopPlatform::Of(*rt), &platform);
        width = platform.Window().Settings().Width;   // the default, shrunk to the display

        SceneObject& canvas = rt->CreateObject("Canvas");
        canvas.AddComponent<Canvas>();
        SceneObject& fieldObject = rt->CreateObject("Field", &canvas);
        fieldObject.AddComponent<Image>();
        InputField& field = fieldObject.AddComponent<InputField>();

        rt->RunFrame(platform.PollInput());
        rt->RunFrame(platform.PollInput());
        EXPECT_EQ(platform.FramesDrawn(), 2);
        EXPECT_FALSE(SDL_IsTextInputActive()) << "no text input without a focused field";

        // A click on the field (the whole canvas) focuses it: SDL text input starts.
        SDL_Event e{};
        e.type = SDL_MOUSEBUTTONDOWN;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.x = 100;
        e.button.y = 100;
        SDL_PushEvent(&e);
        // SDL_PushEvent copies the event, so the same struct serves for the release, at the same
        // point and with the same button as the press.
        e.type = SDL_MOUSEBUTTONUP;
        SDL_PushEvent(&e);
        rt->RunFrame(platform.PollInput());
        rt->RunFrame(platform.PollInput());
        ASSERT_TRUE(field.IsFocused());
        EXPECT_TRUE(SDL_IsTextInputActive());
        field.EndEdit();
        rt->RunFrame(platform.PollInput());
        EXPECT_FALSE(SDL_IsTextInputActive()) << "stopped when editing ends";

        // F11: full screen, remembered at once.
        SDL_Event key{};
        key.type = SDL_KEYDOWN;
        // Only the scancode is filled in; the key code stays 0, so F11 has to be recognised by its
        // scancode.
        key.key.keysym.scancode = SDL_SCANCODE_F11;
        SDL_PushEvent(&key);
        rt->RunFrame(platform.PollInput());
        EXPECT_TRUE(platform.Window().IsFullscreen());
        // Read from disk while the platform still runs, which shows the switch itself saves, not
        // just the shutdown.
        EXPECT_TRUE(WindowSettings::Load(settings).Fullscreen);
        // The event's repeat field is still 0, so this counts as a new press and switches back.
        SDL_PushEvent(&key);
        rt->RunFrame(platform.PollInput());
        EXPECT_FALSE(platform.Window().IsFullscreen());

        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
        rt->RunFrame(platform.PollInput());
        EXPECT_TRUE(rt->QuitRequested()) << "closing the window quits the game";
    }
    // Full screen was saved as true at the first F11, so false here shows that the later state
    // replaced it.
    WindowSettings kept = WindowSettings::Load(settings);
    EXPECT_FALSE(kept.Fullscreen);
    EXPECT_EQ(kept.Width, width) << "saved when the platform goes";
    EXPECT_GE(kept.Width, WindowSettings::MIN_WIDTH);
}

TEST(DesktopPlatformInRuntime, AHiddenWindowDrawsNothingAndTheGameHearsItWentToTheBackground) {
    desktoptest::SdlVideo video;
    ASSERT_TRUE(video.ok) << SDL_GetError();
    auto rt = desktoptest::MakeRuntime();
    engine::desktop::DesktopOptions options;
    options.PacedFrameRate = 0.0;   // no pacing in a test
    DesktopPlatform& platform = DesktopPlatform::Install(*rt, options);
    rt->RunFrame(platform.PollInput());
    ASSERT_EQ(platform.FramesDrawn(), 1);
    EXPECT_FALSE(rt->GetInput().InBackground());

    SDL_HideWindow(platform.Window().Window());   // as a minimised or unmapped window
    // All five frames must count as skipped, the first one after hiding included, while the drawn
    // count stays at 1.
    for (int i = 0; i < 5; ++i) rt->RunFrame(platform.PollInput());
    EXPECT_EQ(platform.FramesDrawn(), 1) << "nothing is drawn for a window nobody sees";
    EXPECT_EQ(platform.FramesSkipped(), 5) << "the frames still run";
    EXPECT_TRUE(rt->GetInput().InBackground());

    SDL_ShowWindow(platform.Window().Window());
    rt->RunFrame(platform.PollInput());
    EXPECT_EQ(platform.FramesDrawn(), 2);
    EXPECT_FALSE(rt->GetInput().InBackground());
}

TEST(DesktopPlatformInRuntime, WithoutAKoreanFontThePlatformRefusesToStartAndNamesThePackage) {
    desktoptest::SdlVideo video;
    ASSERT_TRUE(video.ok) << SDL_GetError();
    TempDir dir;
    // A fontconfig that knows no font at all.
    const fs::path config = dir.path / "fonts.conf";
    // The configuration lists no font directory, so fontconfig finds nothing; its cache goes into
    // the temporary folder too.
    std::ofstream(config) << "<?xml version=\"1.0\"?><fontconfig><cachedir>" << (dir.path / "cache").string()
                          << "</cachedir></fontconfig>";
    const char* before = std::getenv("FONTCONFIG_FILE");
    // Copied because setenv may invalidate the pointer from getenv; afterwards the pointer only
    // tells whether the variable was set.
    const std::string kept = before ? before : "";
    setenv("FONTCONFIG_FILE", config.c_str(), 1);
    auto rt = desktoptest::MakeRuntime();
    engine::desktop::DesktopOptions options;
    options.RequireKoreanFont = true;
    // Stays empty if Install does not throw, so the search for the package name below fails in
    // that case too.
    std::string message;
    try {
        DesktopPlatform::Install(*rt, options);
    } catch (const std::runtime_error& e) {
        message = e.what();
    }
    // Restored before the checks; a variable that was not set is removed, since an empty value is
    // not the same as none.
    if (before) setenv("FONTCONFIG_FILE", kept.c_str(), 1);
    else unsetenv("FONTCONFIG_FILE");
    EXPECT_NE(message.find("fonts-nanum"), std::string::npos) << "no clear refusal: " << message;
    // A refused Install leaves nothing behind in the runtime, so the same runtime can be used for
    // the second attempt.
    EXPECT_EQ(DesktopPlatform::Of(*rt), nullptr);

    options.RequireKoreanFont = false;   // tests and tools draw without text
    // The fontless configuration is set again, so that success comes from the option and not from
    // a font found on the machine.
    setenv("FONTCONFIG_FILE", config.c_str(), 1);
    EXPECT_NO_THROW(DesktopPlatform::Install(*rt, options));
    if (before) setenv("FONTCONFIG_FILE", kept.c_str(), 1);
    else unsetenv("FONTCONFIG_FILE");
}
