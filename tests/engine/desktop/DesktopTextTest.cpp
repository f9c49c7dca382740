// Korean text through fontconfig and SDL2_ttf, drawn off-screen at scale 1 (a
// 1920x1080 target) and checked by where its ink falls: labels in their rectangle,
// the nine alignments, rich-text colours and bold, wrapping, the IME composition
// underlined in a focused input field, toasts, and a missing font.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "DesktopTestKit.h"
#include "engine/core/SceneObject.h"
#include "engine/desktop/FontLocator.h"
#include "engine/desktop/Painter.h"
#include "engine/desktop/RichText.h"
#include "engine/desktop/SceneRenderer.h"
#include "engine/desktop/TextRenderer.h"
#include "engine/render/Camera.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Text.h"
#include "engine/ui/ToastService.h"
#include "engine/ui/UiSystem.h"

using namespace engine;
using desktoptest::Near;
using desktoptest::Offscreen;
using desktoptest::Rgba;

namespace {

const Rgba BLACK{0, 0, 0, 255};

class TextDrawing : public ::testing::Test {
protected:
    void SetUp() override {
        renderer.reset();
        ASSERT_TRUE(desktoptest::KoreanFaces().has_value())
            << "no Korean font: install the Debian package " << engine::desktop::FontLocator::KOREAN_FONT_PACKAGE;
        rt = desktoptest::MakeRuntime();
        SceneObject& cam = rt->CreateObject("Main Camera");
        cam.AddComponentWith<Camera>([](Camera& c) { c.BackgroundColor = {0, 0, 0, 1}; });
        canvas = &rt->CreateObject("Canvas");
        canvas->AddComponent<Canvas>();
    }

    // An object with a rectangle (x, y, w, h) in canvas pixels (y up) under parent.
    SceneObject& Box(const char* name, SceneObject& parent, Rect r) {
        SceneObject& o = rt->CreateObject(name, &parent);
        RectTransform& t = o.EnsureRect();
        t.AnchorMin = t.AnchorMax = {0.0f, 0.0f};
        t.Pivot = {0.0f, 0.0f};
        t.AnchoredPosition = {r.x, r.y};
        t.SizeDelta = {r.width, r.height};
        return o;
    }
    Text& Label(const char* name, Rect r, std::string text, int size = 60,
                TextAlignment alignment = TextAlignment::MiddleCenter) {
        return Box(name, *canvas, r).AddComponentWith<Text>([&](Text& t) {
            t.SetText(std::move(text));
            t.FontSize = size;
            t.Alignment = alignment;
        });
    }
    void Draw() {
        rt->RunFrame();
        renderer = std::make_unique<engine::desktop::SceneRenderer>(*rt, target.Renderer(), desktoptest::KoreanFaces());
        renderer->Render();
    }
    // Ink inside a canvas rectangle (y up).
    int Ink(Rect r) const {
        return target.Ink(static_cast<int>(r.x), static_cast<int>(1080 - r.y - r.height), static_cast<int>(r.x + r.width),
                          static_cast<int>(1080 - r.y), BLACK);
    }

    std::unique_ptr<Runtime> rt;
    SceneObject* canvas = nullptr;
    Offscreen target{1920, 1080};
    std::unique_ptr<engine::desktop::SceneRenderer> renderer;
};

}  // namespace

TEST_F(TextDrawing, ALabelDrawsInItsRectangleAndNowhereElse) {
    Label("Greeting", {400, 500, 1000, 200}, "안녕하세요, 셀!");
    Draw();
    EXPECT_GT(Ink({400, 500, 1000, 200}), 2000) << "Korean glyphs drawn in the label's rectangle";
    EXPECT_EQ(Ink({0, 0, 1920, 480}), 0) << "nothing below it";
    EXPECT_EQ(Ink({0, 720, 1920, 360}), 0) << "nothing above it";
}

TEST_F(TextDrawing, TheNineAlignmentsPlaceTheTextInTheirThird) {
    const TextAlignment all[] = {TextAlignment::TopLeft,    TextAlignment::TopCenter,    TextAlignment::TopRight,
                                 TextAlignment::MiddleLeft, TextAlignment::MiddleCenter, TextAlignment::MiddleRight,
                                 TextAlignment::BottomLeft, TextAlignment::BottomCenter, TextAlignment::BottomRight};
    Text& label = Label("Label", {0, 0, 1920, 1080}, "셀", 120);
    for (TextAlignment a : all) {
        label.Alignment = a;
        Draw();
        Vec2 c = target.InkCentre(0, 0, 1920, 1080, BLACK);
        int column = static_cast<int>(a) % 3, row = static_cast<int>(a) / 3;
        EXPECT_EQ(static_cast<int>(c.x / 640.0f), column) << "alignment " << static_cast<int>(a) << ": ink at x " << c.x;
        EXPECT_EQ(static_cast<int>(c.y / 360.0f), row) << "alignment " << static_cast<int>(a) << ": ink at y " << c.y;
    }
}

TEST_F(TextDrawing, RichTextColoursItsRunsAndHidesItsTags) {
    Text& rich = Label("Rich", {0, 600, 1920, 200}, "<color=#ff0000>빨강빨강</color><b><color=#0000ff>파랑파랑</color></b>", 80);
    rich.RichText = true;
    Text& plain = Label("Plain", {0, 200, 1920, 200}, "빨강빨강파랑파랑", 80);
    Draw();
    int red = 0, blue = 0, misplaced = 0;
    for (int y = 280; y < 480; ++y)
        for (int x = 0; x < 1920; ++x) {
            Rgba p = target.At(x, y);
            bool isRed = p.r > 150 && p.b < 90, isBlue = p.b > 150 && p.r < 90;
            red += isRed;
            blue += isBlue;
            misplaced += (isRed && x > 960) || (isBlue && x < 960);
        }
    EXPECT_GT(red, 500) << "the colour tag's run is red";
    EXPECT_GT(blue, 500) << "the second run is blue";
    EXPECT_EQ(misplaced, 0) << "red on the left, blue on the right";

    // Tags take no room: both lines are about as wide; bold takes a little more.
    auto width = [&](int y0, int y1) {
        int x0 = 1920, x1 = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = 0; x < 1920; ++x)
                if (!Near(target.At(x, y), BLACK, 40)) x0 = std::min(x0, x), x1 = std::max(x1, x);
        return x1 - x0;
    };
    int richWidth = width(280, 480), plainWidth = width(680, 880);
    EXPECT_GT(plainWidth, 300);
    EXPECT_NEAR(richWidth, plainWidth, plainWidth * 0.12) << "no tag shows as text";
    (void)plain;
}

TEST_F(TextDrawing, WrappingBreaksAtSpacesAndInsideWordsLongerThanTheLine) {
    Draw();
    engine::desktop::TextRenderer& text = renderer->Text();
    std::vector<engine::desktop::TextRun> runs;
    engine::desktop::RichText::Parse("하나 둘 셋 넷 다섯 여섯 일곱 여덟", false, {1, 1, 1, 1}, runs);
    Vec2 oneLine = text.Measure(runs, 0.0f, 40.0f);
    Vec2 wrapped = text.Measure(runs, 300.0f, 40.0f);
    EXPECT_GT(oneLine.x, 300.0f);
    EXPECT_LE(wrapped.x, 300.0f) << "every line fits";
    EXPECT_GE(wrapped.y, 2.5f * oneLine.y) << "several lines";

    engine::desktop::RichText::Parse("가나다라마바사아자차카타파하", false, {1, 1, 1, 1}, runs);
    Vec2 word = text.Measure(runs, 200.0f, 40.0f);
    EXPECT_LE(word.x, 200.0f) << "a word longer than the line breaks between characters";
    EXPECT_GT(word.y, 1.5f * oneLine.y);

    engine::desktop::RichText::Parse("첫 줄\n둘째 줄", false, {1, 1, 1, 1}, runs);
    EXPECT_GE(text.Measure(runs, 0.0f, 40.0f).y, 1.8f * oneLine.y) << "a line feed always breaks";
}

TEST_F(TextDrawing, AFocusedInputFieldShowsTheCompositionUnderlined) {
    SceneObject& fieldObject = Box("Field", *canvas, {200, 500, 800, 100});
    fieldObject.AddComponentWith<Image>([](Image& i) { i.Color = {0, 0, 0, 1}; });
    Text& shown = Box("Text", fieldObject, {0, 0, 800, 100}).AddComponentWith<Text>([](Text& t) {
        t.FontSize = 64;
        t.Alignment = TextAlignment::MiddleLeft;
        t.Wrap = false;
    });
    InputField& field = fieldObject.AddComponentWith<InputField>([&](InputField& f) { f.TextComponent = Handle<Text>(&shown); });
    rt->NextInput().Clicks.push_back("Canvas/Field");
    rt->RunFrame();
    ASSERT_TRUE(field.IsFocused());

    // The IME composes "한" after the committed "셀".
    rt->NextInput().Text = "셀";
    rt->RunFrame();
    rt->NextInput().Composition = "한";
    rt->RunFrame();
    ASSERT_EQ(field.GetText(), "셀");
    ASSERT_EQ(field.Composition(), "한");
    rt->NextInput().Composition = "한";
    Draw();

    // The underline is the only ink below the glyphs (under the baseline, where
    // Hangul has none), as wide as the composed syllable.
    auto longestRun = [&](int y, int x0, int x1) {
        int best = 0, run = 0;
        for (int x = x0; x < x1; ++x) {
            run = Near(target.At(x, y), BLACK, 60) ? 0 : run + 1;
            best = std::max(best, run);
        }
        return best;
    };
    int fieldMiddle = 1080 - 550;
    int bestUnderline = 0;
    for (int y = fieldMiddle + 31; y < fieldMiddle + 45; ++y) bestUnderline = std::max(bestUnderline, longestRun(y, 200, 1000));
    EXPECT_GE(bestUnderline, 40) << "a straight line under the composed syllable";
    EXPECT_GT(target.Ink(200, fieldMiddle - 40, 1000, fieldMiddle + 40, BLACK), 1500) << "both syllables drawn";

    // Committed, it is plain text: no underline any more.
    rt->NextInput().Text = "한";
    rt->RunFrame();
    ASSERT_EQ(field.GetText(), "셀한");
    field.EndEdit();
    Draw();
    bestUnderline = 0;
    for (int y = fieldMiddle + 31; y < fieldMiddle + 45; ++y) bestUnderline = std::max(bestUnderline, longestRun(y, 200, 1000));
    EXPECT_EQ(bestUnderline, 0) << "committed text is not underlined";
}

TEST_F(TextDrawing, ToastsStackInBubblesNearTheBottomCentreAndGo) {
    struct Case { const char* what; bool withSprite; };
    for (Case c : {Case{"drawn bubble", false}, Case{"toast_bubble.svg", true}}) {
        SetUp();
        if (c.withSprite) rt->GetResources().AddAssetDir(SLINGCELL_CONTENT_DIR);
        ToastService* toasts = ToastService::Of(*rt);
        ASSERT_NE(toasts, nullptr);
        toasts->Show("안녕하세요!");
        toasts->Show("두 번째 알림");
        rt->RunFrames(20);   // past the fade-in
        Draw();
        const float bottom = engine::desktop::SceneRenderer::TOAST_BOTTOM;
        // The newest is lowest, the older one right above it; both centred, with text.
        int newest = Ink({760, bottom, 400, 90});
        int older = Ink({760, bottom + 130, 400, 90});
        EXPECT_GT(newest, 3000) << c.what << ": the newest bubble at the bottom centre";
        EXPECT_GT(older, 3000) << c.what << ": the older one stacked above";
        EXPECT_EQ(Ink({0, bottom, 400, 300}), 0) << c.what << ": centred, not at the side";
        EXPECT_EQ(Ink({0, 600, 1920, 480}), 0) << c.what << ": near the bottom only";

        rt->RunFrames(150);   // 2.5 s
        Draw();
        EXPECT_EQ(Ink({0, 0, 1920, 1080}), 0) << c.what << ": gone after about two seconds";
    }
}

TEST(TextWithoutFont, NamesThePackageAndDrawsEverythingElse) {
    auto rt = desktoptest::MakeRuntime();
    SceneObject& canvas = rt->CreateObject("Canvas");
    canvas.AddComponent<Canvas>();
    SceneObject& label = rt->CreateObject("Label", &canvas);
    label.AddComponentWith<Text>([](Text& t) { t.SetText("글자"); });
    SceneObject& panel = rt->CreateObject("Panel", &canvas);
    panel.AddComponentWith<Image>([](Image& i) { i.Color = {0, 1, 0, 1}; });
    ToastService::Of(*rt)->Show("알림");
    rt->RunFrames(20);

    Offscreen target(960, 540);
    engine::desktop::SceneRenderer renderer(*rt, target.Renderer(), std::nullopt);
    EXPECT_FALSE(renderer.Text().Ready());
    EXPECT_NE(renderer.Text().Error().find(engine::desktop::FontLocator::KOREAN_FONT_PACKAGE), std::string::npos)
        << renderer.Text().Error();
    renderer.Render();
    EXPECT_TRUE(Near(target.At(480, 100), {0, 255, 0, 255})) << "the interface is drawn without text";
}

TEST(FontLookup, FindsAFaceThatCoversKorean) {
    std::string error;
    auto faces = engine::desktop::FontLocator::FindKorean(&error);
    ASSERT_TRUE(faces) << error;
    EXPECT_TRUE(std::filesystem::exists(faces->Regular)) << faces->Regular;
    EXPECT_TRUE(error.empty());
}

TEST(RichTextRuns, StyleTheEnclosedTextAndLeaveOtherAnglesAlone) {
    using engine::desktop::RichText;
    using engine::desktop::TextRun;
    const Color base{0.5f, 0.5f, 0.5f, 0.8f};
    const Color red{1, 0, 0, 0.8f};
    struct Case { const char* text; bool rich; std::vector<TextRun> want; };
    const Case cases[] = {
        {"<b>셀:</b> 안녕", true, {{"셀:", base, true, false}, {" 안녕", base, false, false}}},
        {"a <color=#ff0000>red <b>bold</b></color> end", true,
         {{"a ", base, false, false}, {"red ", red, false, false}, {"bold", red, true, false}, {" end", base, false, false}}},
        {"half <color=#ff000080>alpha</color>", true, {{"half ", base, false, false}, {"alpha", {1, 0, 0, 0.8f * 128 / 255.0f}, false, false}}},
        {"1 < 2 <i>x</i> <color=red>", true, {{"1 < 2 <i>x</i> <color=red>", base, false, false}}},
        {"</color></b>stray closers", true, {{"stray closers", base, false, false}}},
        {"<b>as typed</b>", false, {{"<b>as typed</b>", base, false, false}}},
        {"", true, {}},
    };
    std::vector<TextRun> got;
    for (const Case& c : cases) {
        RichText::Parse(c.text, c.rich, base, got);
        ASSERT_EQ(got.size(), c.want.size()) << c.text;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].Text, c.want[i].Text) << c.text;
            EXPECT_EQ(got[i].Bold, c.want[i].Bold) << c.text;
            EXPECT_NEAR(got[i].Color.r, c.want[i].Color.r, 1e-3) << c.text;
            EXPECT_NEAR(got[i].Color.b, c.want[i].Color.b, 1e-3) << c.text;
            EXPECT_NEAR(got[i].Color.a, c.want[i].Color.a, 1e-3) << c.text;
        }
    }
}

TEST_F(TextDrawing, ALineTooWideForItsColumnEndsInAnEllipsisInsideIt) {
    // The leaderboard's name column: 25 characters (the longest name) at the row's size.
    const std::string longest = "가나다라마바사아자차카타파하가나다라마바사아자차카";
    const Rect column{180, 500, 520, 80};
    Text& cut = Label("Cut", column, longest, 38, TextAlignment::MiddleLeft);
    cut.Wrap = false;
    cut.Ellipsis = true;
    Draw();
    EXPECT_GT(Ink(column), 1000);
    EXPECT_EQ(Ink({column.x + column.width, 0, 1920 - column.x - column.width, 1080}), 0)
        << "nothing drawn past the column";
    engine::desktop::TextRenderer& text = renderer->Text();
    const std::vector<engine::desktop::TextRun> runs{{longest, {0, 0, 0, 1}}};
    std::vector<engine::desktop::TextRun> fitted;
    ASSERT_TRUE(text.FitWithEllipsis(runs, 520.0f, 38.0f, fitted));
    ASSERT_FALSE(fitted.empty());
    EXPECT_TRUE(fitted.back().Text == "\u2026");
    EXPECT_LE(text.Measure(fitted, 0.0f, 38.0f).x, 520.0f);
    EXPECT_GT(text.Measure(fitted, 0.0f, 38.0f).x, 520.0f - 2 * 38.0f) << "as much as fits is kept";

    // A line that fits is left whole; without the setting the long line runs over.
    const std::vector<engine::desktop::TextRun> shortName{{"나의세포", {0, 0, 0, 1}}};
    std::vector<engine::desktop::TextRun> untouched;
    EXPECT_FALSE(text.FitWithEllipsis(shortName, 520.0f, 38.0f, untouched));
    EXPECT_TRUE(untouched.empty());
    cut.Ellipsis = false;
    Draw();  // a new renderer: text above is gone
    EXPECT_GT(Ink({column.x + column.width, 0, 1920 - column.x - column.width, 1080}), 100);
}

// A block kept from frame to frame draws exactly what a block drawn afresh does, while
// it is laid out only when its text changes and renders again only the pieces that
// changed: a dialog line typed in one character at a time (a word wrapping to the next
// line as it grows, a word longer than the line), rich colours and bold, a composition.
TEST(TextBlocks, AKeptBlockDrawsAsAFreshOneAndRedoesOnlyWhatChanged) {
    using engine::desktop::Painter;
    using engine::desktop::RichText;
    using engine::desktop::TextRenderer;
    using engine::desktop::TextRun;
    ASSERT_TRUE(desktoptest::KoreanFaces().has_value());
    Offscreen fresh(640, 240), kept(640, 240);
    Painter freshPainter(fresh.Renderer()), keptPainter(kept.Renderer());
    TextRenderer freshText(fresh.Renderer(), freshPainter, desktoptest::KoreanFaces());
    TextRenderer keptText(kept.Renderer(), keptPainter, desktoptest::KoreanFaces());
    auto same = [&] {
        for (int y = 0; y < fresh.Height(); ++y)
            for (int x = 0; x < fresh.Width(); ++x)
                if (const Rgba a = fresh.At(x, y), b = kept.At(x, y); a.r != b.r || a.g != b.g || a.b != b.b || a.a != b.a)
                    return false;
        return true;
    };
    const Rect rect{20.0f, 20.0f, 600.0f, 200.0f};
    const Color white{1, 1, 1, 1};
    struct Case { const char* what; std::string text; bool rich; };
    const Case cases[] = {
        {"a typed dialog line", " 셀아, 저기 저 하얀 것 좀 봐. 구름이 내려앉은 것 같아!", false},
        {"a word longer than the line", "가나다라마바사아자차카타파하가나다라마바사아자차카타파하가나다라마바사아자", false},
        {"rich text", "<b>본:</b> 저건 <color=#ff8040>눈</color>이야. 곧 더 <b>많이</b> 올 거야.", true},
    };
    for (const Case& c : cases) {
        TextRenderer::Block block;
        std::vector<TextRun> runs;
        // Every prefix of the text, one character more each time, as the dialog types.
        size_t at = 0;
        while (at < c.text.size()) {
            do ++at;
            while (at < c.text.size() && (static_cast<unsigned char>(c.text[at]) & 0xC0) == 0x80);
            RichText::Parse(std::string_view(c.text).substr(0, at), c.rich, white, runs);
            const uint64_t layouts = block.Layouts(), renders = block.Renders();
            for (int frame = 0; frame < 2; ++frame) {
                freshPainter.Clear({0, 0, 0, 1});
                keptPainter.Clear({0, 0, 0, 1});
                freshText.Draw(runs, rect, TextAlignment::TopLeft, true, 36.0f);
                keptText.Draw(block, runs, rect, TextAlignment::TopLeft, true, 36.0f);
                ASSERT_TRUE(same()) << c.what << ": " << c.text.substr(0, at) << " (frame " << frame << ")";
            }
            // One layout for the new text, none for drawing it again; at most the last
            // line and the one a growing word left are rendered again (or, as rich text
            // types, a tag's runs).
            EXPECT_EQ(block.Layouts(), layouts + 1) << c.what << ": " << c.text.substr(0, at);
            EXPECT_LE(block.Renders(), renders + (c.rich ? 3 : 2)) << c.what << ": " << c.text.substr(0, at);
        }
    }
    // A composition being typed (underlined) in the same block, then the text alone again.
    TextRenderer::Block block;
    std::vector<TextRun> runs{{"이름: ", white, false, false}, {"ㅎ", white, false, true}};
    for (int k = 0; k < 2; ++k) {
        freshPainter.Clear({0, 0, 0, 1});
        keptPainter.Clear({0, 0, 0, 1});
        freshText.Draw(runs, rect, TextAlignment::MiddleCenter, false, 48.0f);
        keptText.Draw(block, runs, rect, TextAlignment::MiddleCenter, false, 48.0f);
        EXPECT_TRUE(same()) << "composition " << k;
        runs.pop_back();
    }
}

// A size comes back after a pause (the dialog's text at the next map): its font is
// still open, so the frame that shows it again opens none. Only past the limit of open
// fonts (a window resized through many sizes) does one close: the one used least
// recently, never one drawn in this frame.
TEST_F(TextDrawing, AFontStaysOpenAcrossAPauseAndPastTheLimitTheLeastRecentlyUsedCloses) {
    using engine::desktop::TextRenderer;
    Text& stage = Label("Stage", {40, 900, 420, 80}, "<Stage1>", 48);
    Offscreen small(480, 270);   // hundreds of frames: a small target draws them quickly
    engine::desktop::SceneRenderer scene(*rt, small.Renderer(), desktoptest::KoreanFaces());
    auto frames = [&](int n) {
        for (int i = 0; i < n; ++i) {
            rt->RunFrame();
            scene.Render();
        }
    };
    frames(1);
    const long opened = scene.Text().FontsOpened();
    // Drawn unchanged for long, then given a new text.
    frames(TextRenderer::UNUSED_FRAMES + 20);
    stage.SetText("<Stage2>");
    frames(1);
    EXPECT_EQ(scene.Text().FontsOpened(), opened) << "the font in use was kept open";
    // Hidden for longer than a layout is kept, then shown again with a new text.
    stage.Object().SetActive(false);
    frames(TextRenderer::UNUSED_FRAMES + 20);
    stage.Object().SetActive(true);
    stage.SetText("<Stage3>");
    frames(1);
    EXPECT_EQ(scene.Text().FontsOpened(), opened) << "a size that comes back finds its font open";

    // One size after another, more than the limit: the oldest ones close. (The target
    // is a quarter of the canvas: 4 canvas pixels of font size are one pixel here; the
    // sizes are above every one opened so far.)
    const int first = stage.FontSize;
    auto size = [&](int k) { return 4 * (TextRenderer::MAX_PIXEL_SIZE / 8 + k); };
    for (int k = 1; k <= TextRenderer::MAX_OPEN_FONTS + 4; ++k) {
        stage.FontSize = size(k);
        frames(1);
        EXPECT_LE(scene.Text().OpenFonts(), static_cast<size_t>(TextRenderer::MAX_OPEN_FONTS)) << "after size " << k;
    }
    const long many = scene.Text().FontsOpened();
    EXPECT_EQ(many, opened + TextRenderer::MAX_OPEN_FONTS + 4) << "one font opened for each new size";
    stage.FontSize = size(TextRenderer::MAX_OPEN_FONTS + 3);   // drawn just before: still open
    frames(1);
    EXPECT_EQ(scene.Text().FontsOpened(), many);
    stage.FontSize = first;   // the least recently used: closed, and opened again
    frames(1);
    EXPECT_EQ(scene.Text().FontsOpened(), many + 1);
}

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
// The Korean font files are megabytes each, of which the game's text needs a small part:
// drawing text in both weights at several sizes reads them as glyphs are needed and
// keeps neither file in memory (what it holds, its fonts' tables and the text's
// textures, stays well below the size of one of the files).
TEST_F(TextDrawing, TheFontFilesAreReadAsNeededNotHeldInMemory) {
    const auto& faces = desktoptest::KoreanFaces();
    std::error_code error;
    const auto regularBytes = static_cast<long long>(std::filesystem::file_size(faces->Regular, error));
    ASSERT_FALSE(error);
    ASSERT_GT(regularBytes, 2LL << 20) << "the installed Korean font is too small to tell";
    for (int i = 0; i < 3; ++i) {
        const float y = 100.0f + 250.0f * static_cast<float>(i);
        Label("Plain", {40, y, 1800, 120}, "게임 시작 새 게임 이어하기 설정", 30 + 20 * i);
        Label("Bold", {40, y + 120, 1800, 120}, "<b>스테이지 1 스테이지가 저장되었습니다</b>", 30 + 20 * i).RichText = true;
    }
    rt->RunFrame();
    const size_t before = mallinfo2().uordblks + mallinfo2().hblkhd;
    engine::desktop::SceneRenderer scene(*rt, target.Renderer(), faces);
    scene.Render();
    ASSERT_GT(Ink({40, 100, 1800, 700}), 2000) << "no text was drawn";
    const size_t during = mallinfo2().uordblks + mallinfo2().hblkhd;
    EXPECT_LT(static_cast<long long>(during) - static_cast<long long>(before), regularBytes)
        << "bytes of heap held while text of two weights and three sizes is drawn, against " << regularBytes
        << " bytes of the regular font's file";
}
#endif
