// Every label of the menu's and the game's interface reads against what is drawn
// behind it: WCAG contrast of at least 4.5:1 for body text and 3:1 for large titles.
//
// Measured on the rendered frame, so sprites, nine-slicing, button tints and plain
// colour panels count as the player sees them: each window is shown in turn and the
// frame is drawn twice off screen, once without any text (the background) and once
// with it. The pixels where the two differ are a label's ink; its contrast is its own
// colour against the background pixels under that ink (a low percentile of them, so a
// stray anti-aliased edge does not decide it).
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "engine/core/SceneObject.h"
#include "engine/platform/PlatformServices.h"
#include "engine/desktop/FontLocator.h"
#include "engine/desktop/SceneRenderer.h"
#include "engine/ui/Button.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Text.h"
#include "engine/ui/ToastService.h"
#include "engine/render/Camera.h"
#include "engine/ui/Image.h"
#include "engine/ui/UiSystem.h"
#include "game/GameManager.h"
#include "online/LeaderboardWindow.h"
#include "online/PlayfabManager.h"
#include "story/StoryManager.h"
#include "tests/frontend/MenuKit.h"

namespace slingcell::test {
namespace {

constexpr int WIDTH = 1920;
constexpr int HEIGHT = 1080;
constexpr int LARGE_FONT = 56;   // canvas pixels: window titles and the game's name

struct Frame {
    SDL_Surface* Surface = nullptr;
    SDL_Renderer* Renderer = nullptr;
    Frame() {
        Surface = SDL_CreateRGBSurfaceWithFormat(0, WIDTH, HEIGHT, 32, SDL_PIXELFORMAT_RGBA32);
        if (Surface) Renderer = SDL_CreateSoftwareRenderer(Surface);
    }
    ~Frame() {
        if (Renderer) SDL_DestroyRenderer(Renderer);
        if (Surface) SDL_FreeSurface(Surface);
    }
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;
    [[nodiscard]] engine::Color At(int x, int y) const {
        const auto* p = static_cast<const Uint8*>(Surface->pixels) + y * Surface->pitch + x * 4;
        return {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, 1.0f};
    }
};

double Linear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
double Luminance(engine::Color c) { return 0.2126 * Linear(c.r) + 0.7152 * Linear(c.g) + 0.0722 * Linear(c.b); }
double Contrast(engine::Color a, engine::Color b) {
    double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

bool Differs(engine::Color a, engine::Color b) {
    return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) > 0.12f;
}

struct Finding {
    std::string Label;
    std::string Back;   // the background colour under the ink at the measured percentile
    double Ratio = 0.0;
    double Needed = 0.0;
};

std::string PathOf(const engine::SceneObject& o) {
    std::string path = o.Name();
    for (const engine::SceneObject* p = o.Parent(); p; p = p->Parent()) path = p->Name() + "/" + path;
    return path;
}

// The contrast of every label shown now, measured as described above.
std::vector<Finding> Measure(MenuKit& kit) {
    engine::UiSystem* ui = engine::UiSystem::Of(kit.Rt());
    std::vector<engine::UiDrawItem> items;
    ui->CollectDrawList(items);
    // A label with no text yet (a collection page, a message) gets a sample line; an
    // empty input field keeps showing its placeholder.
    for (const auto& item : items)
        if (item.Text && item.Text->VisibleText().empty() && !item.Graphic->Object().GetComponentInParent<engine::InputField>())
            const_cast<engine::Text*>(item.Text)->SetText("가나다라 마바사 ABC 123");

    Frame plain, inked;
    EXPECT_TRUE(plain.Renderer && inked.Renderer) << SDL_GetError();
    {
        engine::desktop::SceneRenderer renderer(kit.Rt(), plain.Renderer, std::nullopt);
        renderer.Render();
        // CONTRAST_DUMP=/tmp/frame saves each background as /tmp/frame-N.bmp to look at.
        static int dumped = 0;
        if (const char* dump = std::getenv("CONTRAST_DUMP"))
            SDL_SaveBMP(plain.Surface, (std::string(dump) + "-" + std::to_string(dumped++) + ".bmp").c_str());
    }
    {
        engine::desktop::SceneRenderer renderer(kit.Rt(), inked.Renderer, engine::desktop::FontLocator::FindKorean());
        renderer.Render();
    }

    std::vector<Finding> out;
    for (size_t i = 0; i < items.size(); ++i) {
        const auto& item = items[i];
        if (!item.Text || item.Tint.a < 0.05f) continue;
        // A label under a later picture (a window's dimming veil, another window) is
        // not one the player needs to read now.
        const engine::Vec2 centre{item.ScreenRect.x + item.ScreenRect.width / 2, item.ScreenRect.y + item.ScreenRect.height / 2};
        bool covered = false;
        for (size_t j = i + 1; j < items.size() && !covered; ++j)
            covered = items[j].Image && items[j].Tint.a > 0.05f && items[j].ScreenRect.Contains(centre) &&
                      items[j].Clip.Contains(centre);
        if (covered) continue;
        // A greyed-out button's label is dimmed on purpose: it tells the player the
        // button does nothing now.
        if (const auto* button = item.Graphic->Object().GetComponentInParent<engine::Button>(); button && !button->Interactable)
            continue;
        std::vector<std::pair<double, engine::Color>> ratios;
        const engine::Rect r = item.ScreenRect;
        int x0 = std::max(0, static_cast<int>(std::max(r.x, item.Clip.x)));
        int x1 = std::min(WIDTH, static_cast<int>(std::min(r.x + r.width, item.Clip.x + item.Clip.width)));
        int y0 = std::max(0, HEIGHT - static_cast<int>(std::min(r.y + r.height, item.Clip.y + item.Clip.height)));
        int y1 = std::min(HEIGHT, HEIGHT - static_cast<int>(std::max(r.y, item.Clip.y)));
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                engine::Color back = plain.At(x, y);
                if (!Differs(back, inked.At(x, y))) continue;
                // Ink of a later label over this one's rectangle belongs to that label.
                bool later = false;
                for (size_t j = i + 1; j < items.size() && !later; ++j)
                    later = items[j].Text && items[j].ScreenRect.Contains({x + 0.5f, HEIGHT - y - 0.5f});
                if (later) continue;
                engine::Color c = item.Tint;
                engine::Color fore{c.r * c.a + back.r * (1 - c.a), c.g * c.a + back.g * (1 - c.a),
                                   c.b * c.a + back.b * (1 - c.a), 1.0f};
                ratios.emplace_back(Contrast(fore, back), back);
            }
        if (ratios.size() < 20) continue;   // nothing measurable (clipped away)
        std::sort(ratios.begin(), ratios.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        const auto& [low, back] = ratios[ratios.size() / 20];
        char hex[8];
        std::snprintf(hex, sizeof hex, "#%02X%02X%02X", static_cast<int>(back.r * 255 + 0.5f),
                      static_cast<int>(back.g * 255 + 0.5f), static_cast<int>(back.b * 255 + 0.5f));
        double needed = item.Text->FontSize >= LARGE_FONT ? 3.0 : 4.5;
        out.push_back({PathOf(item.Graphic->Object()), hex, low, needed});
    }
    return out;
}

void ExpectReadable(const std::vector<Finding>& findings, const std::string& where) {
    EXPECT_FALSE(findings.empty()) << where << ": no label was measured";
    for (const auto& f : findings)
        EXPECT_GE(f.Ratio, f.Needed) << where << ": " << f.Label << " has contrast " << f.Ratio << ":1 against " << f.Back;
}

void ShowOnly(MenuKit& kit, const std::vector<std::string>& windows, const std::string& shown) {
    for (const auto& w : windows) kit.Object("Canvas/" + w).SetActive(w == shown);
    kit.Rt().RunFrame();
    // Toasts are measured where they are drawn, not as part of the labels they pass over.
    kit.Pump([&] { return engine::ToastService::Of(kit.Rt())->Live().empty(); });
}

TEST(InterfaceContrast, EveryMenuLabelReadsAgainstWhatIsBehindIt) {
    if (!engine::desktop::FontLocator::FindKorean()) GTEST_SKIP() << "no Korean font on this machine";
    MenuKit kit;
    kit.LoadMenu();
    const std::vector<std::string> windows = {"StartMenu",        "SettingMenu", "StoryWindow",     "ChestWindow",
                                              "LeaderboardWindow", "LoginWindow", "CreateUserWindow"};
    ShowOnly(kit, windows, "");
    ExpectReadable(Measure(kit), "menu");
    for (const auto& w : windows) {
        ShowOnly(kit, windows, w);
        ExpectReadable(Measure(kit), w);
    }
}

TEST(InterfaceContrast, EveryGameWindowLabelReadsAgainstWhatIsBehindIt) {
    if (!engine::desktop::FontLocator::FindKorean()) GTEST_SKIP() << "no Korean font on this machine";
    MenuKit kit;
    kit.LoadMenu();
    kit.Rt().LoadSceneNow("GameScene");
    kit.Rt().RunFrame();
    const std::vector<std::string> windows = {"StoryWindow",   "MessageWindow",    "PauseWindow",
                                              "GameoverWindow", "ConfirmWindow", "SaveConfirmWindow"};
    for (const auto& w : windows) {
        ShowOnly(kit, windows, w);
        ExpectReadable(Measure(kit), w);
    }
}

// The game's own labels (the stage label, and the story window's lines) over the
// scenery of every season, the last maps' cold tint among them: a saved run continued
// on a map of each season, with the camera where the run starts.
TEST(InterfaceContrast, TheGamesLabelsReadOverEverySeasonsScenery) {
    if (!engine::desktop::FontLocator::FindKorean()) GTEST_SKIP() << "no Korean font on this machine";
    for (int map : {15, 30, 40, 46, 51}) {
        MenuKit kit;
        kit.LoadMenu();
        kit.Provision("season", "계절세포", map, "");
        kit.SignIn("season");
        kit.Click("Canvas/MenuScene/Buttons/StartBtn");
        kit.Click("Canvas/StartMenu/Buttons/ContinueGameButton");
        kit.Rt().RunFrames(3);
        ASSERT_EQ(GameManager::MapNum, map);
        const std::vector<std::string> windows = {"StoryWindow", "MessageWindow", "PauseWindow", "GameoverWindow",
                                                  "ConfirmWindow", "SaveConfirmWindow"};
        const std::string where = "map " + std::to_string(map);
        ShowOnly(kit, windows, "");
        const auto hud = Measure(kit);
        bool stage = false;
        for (const auto& f : hud) stage = stage || f.Label.ends_with("StageText");
        EXPECT_TRUE(stage) << where << ": the stage label was not measured";
        ExpectReadable(hud, where);
        ShowOnly(kit, windows, "StoryWindow");
        ExpectReadable(Measure(kit), where + " story window");
    }
}

// The leaderboard once rows are listed: each rank, name and time, the own row below.
TEST(InterfaceContrast, AFilledLeaderboardReadsAgainstItsRows) {
    if (!engine::desktop::FontLocator::FindKorean()) GTEST_SKIP() << "no Korean font on this machine";
    MenuKit kit;
    kit.LoadMenu();
    const char* names[] = {"하얀세포", "끝없이길게이어지는이름을가진아주멋진세포", "빠른세포", "작은별"};
    for (int i = 0; i < 4; ++i) kit.Provision("p" + std::to_string(i), names[i], std::nullopt, "", -(5230 + 1187 * i));
    kit.Provision("me", "나의세포", 3, "", -14321);
    kit.SignIn("me");
    ASSERT_TRUE(kit.Pump([&] { return kit.Account().MyBest().has_value(); }));
    kit.Click("Canvas/MenuScene/Buttons/RankBtn");
    auto& board = *kit.Object("Canvas/LeaderboardWindow").GetComponent<LeaderboardWindow>();
    ASSERT_TRUE(kit.Pump([&] { return board.IsShown() && board.Rows().size() >= 4u && !kit.Account().IsLoading(); }));
    for (int i = 0; i < 5; ++i) kit.Rt().RunFrame();
    kit.Pump([&] { return engine::ToastService::Of(kit.Rt())->Live().empty(); });
    const auto findings = Measure(kit);
    int rowLabels = 0;
    for (const auto& f : findings) rowLabels += f.Label.find("ListView/Content/") != std::string::npos;
    EXPECT_GE(rowLabels, 12) << "the rows' rank, name and time were not all measured";
    ExpectReadable(findings, "filled leaderboard");
}

// The ending's title, text and credit roll up over the last map under the window's
// veil at the strength it fades in to: measured with the title and text on screen and
// again when the credit's lines are up, over the view of the normal ending (where the
// cell stands) and of the true one (closed in on the opened final chest).
TEST(InterfaceContrast, TheEndingsTextsReadOverTheVeiledLastMap) {
    if (!engine::desktop::FontLocator::FindKorean()) GTEST_SKIP() << "no Korean font on this machine";
    MenuKit kit;
    kit.LoadMenu();
    kit.Provision("ender", "끝의세포", 51, "True, True, True, True, True, True, True, True, True, True, True");
    kit.SignIn("ender");
    kit.Click("Canvas/MenuScene/Buttons/StartBtn");
    kit.Click("Canvas/StartMenu/Buttons/ContinueGameButton");
    kit.Rt().RunFrames(3);
    ASSERT_EQ(GameManager::MapNum, 51);
    for (const char* w : {"StoryWindow", "MessageWindow", "PauseWindow", "GameoverWindow", "ConfirmWindow", "SaveConfirmWindow"})
        kit.Object(std::string("Canvas/") + w).SetActive(false);
    // As an ending does: the stage label, the health bar and the pause button go.
    for (const char* hud : {"StageText", "HealthHolder", "PauseButton"})
        if (engine::SceneObject* item = kit.Object("Canvas").FindChild(hud)) item->SetActive(false);
    engine::SceneObject& window = kit.Object("Canvas/GameEndingWindow");
    window.SetActive(true);
    window.GetComponent<engine::Image>()->Color.a = StoryManager::CREDIT_FADE_IN_ALPHA;
    engine::SceneObject& block = kit.Object("Canvas/GameEndingWindow/EndingText");
    engine::Camera* camera = engine::Camera::Main(kit.Rt());
    ASSERT_TRUE(camera);
    const engine::Vec2 start = block.Position();
    struct View {
        const char* Ending;
        const char* Title;
        std::optional<engine::Vec2> At;   // none: where the cell stands
        float Size;
    };
    for (const View& view : {View{"normal", "Normal Ending", std::nullopt, 4.5f},
                             View{"true", "True Ending", engine::Vec2{18.0f, -1.8f}, StoryManager::TRUE_ENDING_CAMERA_SIZE}}) {
        kit.Object("Canvas/GameEndingWindow/EndingText/EndingTitle").GetComponent<engine::Text>()->SetText(view.Title);
        for (float up : {900.0f, 1800.0f}) {
            block.SetPosition({start.x, start.y + up});
            kit.Rt().RunFrame();
            if (view.At) camera->Object().SetPosition(*view.At);
            camera->OrthographicSize = view.Size;
            const auto findings = Measure(kit);
            int endingLabels = 0;
            for (const auto& f : findings) endingLabels += f.Label.find("GameEndingWindow/") != std::string::npos;
            const std::string where = std::string(view.Ending) + " ending, rolled " + std::to_string(int(up));
            EXPECT_GE(endingLabels, 1) << where << ": no text of the ending measured";
            ExpectReadable(findings, where);
        }
    }
}

// Every story page (the last is nearly twice as long as the others) and every chest
// page stays inside the sheet it is written on, below the sheet's top highlight.
TEST(CollectionWindows, EveryPageIsWrittenInsideItsSheet) {
    if (!engine::desktop::FontLocator::FindKorean()) GTEST_SKIP() << "no Korean font on this machine";
    MenuKit kit;
    kit.LoadMenu();
    const std::vector<std::string> windows = {"StartMenu",        "SettingMenu", "StoryWindow",     "ChestWindow",
                                              "LeaderboardWindow", "LoginWindow", "CreateUserWindow"};
    struct Pages {
        std::string Window;
        std::vector<std::string> Texts;
    };
    const auto& phrases = engine::PlatformServices::Of(kit.Rt()).Phrases();
    Pages story{"StoryWindow", {}}, chest{"ChestWindow", {}};
    for (int n = 1; n <= 51; ++n) story.Texts.push_back(phrases.Find("Story" + std::to_string(n)).value_or(""));
    std::string chests = phrases.Find("Chest").value_or("");
    for (size_t begin = 0; begin < chests.size();) {
        size_t end = chests.find('\n', begin);
        if (end == std::string::npos) end = chests.size();
        chest.Texts.push_back(chests.substr(begin, end - begin));
        begin = end + 1;
    }
    chest.Texts.push_back("-");
    ASSERT_FALSE(story.Texts.back().empty());

    for (Pages* pages : {&story, &chest}) {
        ShowOnly(kit, windows, pages->Window);
        auto* content = kit.Object("Canvas/" + pages->Window + "/Content").GetComponent<engine::Text>();
        engine::Rect sheet{};
        std::vector<engine::UiDrawItem> items;
        engine::UiSystem::Of(kit.Rt())->CollectDrawList(items);
        for (const auto& item : items)
            if (&item.Graphic->Object() == &kit.Object("Canvas/" + pages->Window + "/ContentBg")) sheet = item.ScreenRect;
        ASSERT_GT(sheet.width, 0.0f);
        const int top = HEIGHT - static_cast<int>(sheet.y + sheet.height), bottom = HEIGHT - static_cast<int>(sheet.y);
        const int left = static_cast<int>(sheet.x), right = static_cast<int>(sheet.x + sheet.width);

        content->SetText("");
        Frame plain;
        {
            engine::desktop::SceneRenderer renderer(kit.Rt(), plain.Renderer, engine::desktop::FontLocator::FindKorean());
            renderer.Render();
        }
        for (size_t page = 0; page < pages->Texts.size(); ++page) {
            if (pages->Texts[page].empty()) continue;
            content->SetText(pages->Texts[page]);
            if (pages->Texts[page] == "-") content->FontSize *= 3;   // as the window shows a closed chest
            Frame inked;
            engine::desktop::SceneRenderer renderer(kit.Rt(), inked.Renderer, engine::desktop::FontLocator::FindKorean());
            renderer.Render();
            int inkTop = HEIGHT, inkBottom = -1, inkLeft = WIDTH, inkRight = -1;
            for (int y = 0; y < HEIGHT; ++y)
                for (int x = 0; x < WIDTH; ++x)
                    if (Differs(plain.At(x, y), inked.At(x, y))) {
                        inkTop = std::min(inkTop, y);
                        inkBottom = std::max(inkBottom, y);
                        inkLeft = std::min(inkLeft, x);
                        inkRight = std::max(inkRight, x);
                    }
            const std::string which = pages->Window + " page " + std::to_string(page + 1);
            ASSERT_GE(inkBottom, 0) << which << " draws nothing";
            // The sheet's highlight band ends 26 px below its top edge.
            EXPECT_GE(inkTop, top + 30) << which << " starts on the sheet's top border";
            EXPECT_LE(inkBottom, bottom - 10) << which << " runs below the sheet";
            EXPECT_GE(inkLeft, left + 10) << which;
            EXPECT_LE(inkRight, right - 10) << which;
            if (pages->Texts[page] == "-") {
                EXPECT_GE(inkRight - inkLeft, 24) << "a closed chest's dash is too small to see";
            }
        }
    }
}

// A toast on the menu covers none of its buttons.
TEST(MenuToasts, AToastCoversNoButtonOfTheMenu) {
    if (!engine::desktop::FontLocator::FindKorean()) GTEST_SKIP() << "no Korean font on this machine";
    MenuKit kit;
    kit.LoadMenu();
    const std::vector<std::string> windows = {"StartMenu",        "SettingMenu", "StoryWindow",     "ChestWindow",
                                              "LeaderboardWindow", "LoginWindow", "CreateUserWindow"};
    ShowOnly(kit, windows, "");
    Frame plain, toasted;
    {
        engine::desktop::SceneRenderer renderer(kit.Rt(), plain.Renderer, engine::desktop::FontLocator::FindKorean());
        renderer.Render();
    }
    engine::ToastService::Of(kit.Rt())->Show("로그인이 필요합니다. 잠시 후 다시 시도해 주세요.");
    for (int i = 0; i < 30; ++i) kit.Rt().RunFrame();   // fully faded in
    {
        engine::desktop::SceneRenderer renderer(kit.Rt(), toasted.Renderer, engine::desktop::FontLocator::FindKorean());
        renderer.Render();
    }
    std::vector<engine::UiDrawItem> items;
    engine::UiSystem::Of(kit.Rt())->CollectDrawList(items);
    int covered = 0, toast = 0;
    for (int y = 0; y < HEIGHT; ++y)
        for (int x = 0; x < WIDTH; ++x) {
            if (!Differs(plain.At(x, y), toasted.At(x, y))) continue;
            ++toast;
            const engine::Vec2 p{x + 0.5f, HEIGHT - y - 0.5f};
            for (const auto& item : items)
                if (item.Image && item.Graphic->Object().GetComponent<engine::Button>() && item.ScreenRect.Contains(p)) {
                    ++covered;
                    break;
                }
        }
    EXPECT_GT(toast, 1000) << "the toast was not drawn";
    EXPECT_EQ(covered, 0) << "pixels of the menu's buttons under the toast";
}

}  // namespace
}  // namespace slingcell::test
