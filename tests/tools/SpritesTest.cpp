// The sprites in content/sprites: each one must be something nanosvg (inside
// SDL2_image) really draws, the game's names must all be there, and the tiles must meet
// themselves at their edges.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path SPRITES = fs::path(SLINGCELL_CONTENT_DIR) / "sprites";

struct SurfaceFree {
  void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using Surface = std::unique_ptr<SDL_Surface, SurfaceFree>;

// Rendered by SDL2_image, as the game does, converted to RGBA bytes. (0, 0) means the
// size declared in the file.
Surface Render(const fs::path& file, int w, int h) {
  SDL_RWops* rw = SDL_RWFromFile(file.c_str(), "rb");
  if (!rw) return nullptr;
  Surface raw(IMG_LoadSizedSVG_RW(rw, w, h));
  SDL_RWclose(rw);
  if (!raw) return nullptr;
  return Surface(SDL_ConvertSurfaceFormat(raw.get(), SDL_PIXELFORMAT_RGBA32, 0));
}

const Uint8* Pixel(const SDL_Surface* s, int x, int y) {
  return static_cast<const Uint8*>(s->pixels) + y * s->pitch + x * 4;
}

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<fs::path> AllSprites() {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(SPRITES))
    if (e.path().extension() == ".svg") out.push_back(e.path());
  return out;
}

// Mean and largest per-channel difference between column a and column b (or rows).
struct EdgeDiff {
  double mean = 0;
  int max = 0;
};

EdgeDiff Columns(const SDL_Surface* s, int a, int b) {
  EdgeDiff d;
  for (int y = 0; y < s->h; ++y)
    for (int k = 0; k < 4; ++k) {
      int v = std::abs(Pixel(s, a, y)[k] - Pixel(s, b, y)[k]);
      d.mean += v;
      d.max = std::max(d.max, v);
    }
  d.mean /= s->h * 4.0;
  return d;
}

EdgeDiff Rows(const SDL_Surface* s, int a, int b) {
  EdgeDiff d;
  for (int x = 0; x < s->w; ++x)
    for (int k = 0; k < 4; ++k) {
      int v = std::abs(Pixel(s, x, a)[k] - Pixel(s, x, b)[k]);
      d.mean += v;
      d.max = std::max(d.max, v);
    }
  d.mean /= s->w * 4.0;
  return d;
}

}  // namespace

TEST(Sprites, EveryNameTheGameUsesExists) {
  const char* names[] = {
      "cell", "cell_white", "cell_dead", "dot_launch", "dot_cantlaunch", "touch_marker",
      "bar_health", "bar_losshealth", "bar_frame", "window_panel", "button", "button_pressed",
      "button_round", "icon_pause", "icon_close", "icon_next", "icon_prev", "slider_track",
      "slider_fill", "slider_handle", "toggle_off", "toggle_on", "input_field", "scroll_bg",
      "toast_bubble", "speech_bubble_left", "speech_bubble_right", "portrait_cell", "portrait_bone",
      "virus", "healcell", "chest_closed", "chest_open", "chest_final_closed", "chest_final_open",
      "mace", "macewall", "saw", "enemy", "mapline", "particle_puff", "particle_spark",
      "bg_menu"};
  for (const char* n : names) EXPECT_TRUE(fs::exists(SPRITES / (std::string(n) + ".svg"))) << n << ".svg is missing";
  for (const char* season : {"spring", "autumn", "winter", "final"})
    for (const char* kind : {"ground_", "bottomground_", "bg_", "river_", "river_fill_"})
      EXPECT_TRUE(fs::exists(SPRITES / (std::string(kind) + season + ".svg"))) << kind << season << ".svg is missing";
}

// nanosvg silently skips what it does not support, so a sprite using it would look
// wrong in the game with no error anywhere.
TEST(Sprites, UseOnlyWhatNanosvgDraws) {
  const std::regex unsupported(R"(<\s*(text|filter|mask|use|style|clipPath|image|pattern|foreignObject)\b|\bclass\s*=)");
  // Gradient geometry given as bare numbers is read wrongly by nanosvg: percentages only.
  const std::regex unitlessGradient(R"(<(linear|radial)Gradient[^>]*\b(x1|x2|y1|y2|cx|cy|r|fx|fy)\s*=\s*"[-0-9.]+")");
  const std::regex root(R"(<svg\b[^>]*>)");
  for (const fs::path& p : AllSprites()) {
    std::string text = ReadAll(p);
    EXPECT_FALSE(std::regex_search(text, unsupported)) << p.filename() << " uses an element nanosvg ignores";
    EXPECT_FALSE(std::regex_search(text, unitlessGradient)) << p.filename() << " has a gradient coordinate without %";
    std::smatch m;
    ASSERT_TRUE(std::regex_search(text, m, root)) << p.filename();
    std::string tag = m.str();
    for (const char* attr : {"width=", "height=", "viewBox="})
      EXPECT_NE(tag.find(attr), std::string::npos) << p.filename() << " root lacks " << attr;
  }
}

TEST(Sprites, EveryOneDrawsSomethingAt64Pixels) {
  std::vector<fs::path> files = AllSprites();
  ASSERT_FALSE(files.empty());
  for (const fs::path& p : files) {
    Surface s = Render(p, 64, 64);
    ASSERT_TRUE(s) << p.filename() << ": " << IMG_GetError();
    EXPECT_LE(s->w, 64);
    EXPECT_LE(s->h, 64);
    long covered = 0;
    for (int y = 0; y < s->h; ++y)
      for (int x = 0; x < s->w; ++x) covered += Pixel(s.get(), x, y)[3] > 0;
    EXPECT_GT(covered, 0) << p.filename() << " renders fully transparent";
  }
}

// A tile repeats without a seam when its first and last columns (rows, for the
// vertical mace wall) carry the same pixels.
TEST(Sprites, TilesMeetThemselves) {
  std::vector<std::string> horizontal;
  for (const char* season : {"spring", "autumn", "winter", "final"}) {
    horizontal.push_back(std::string("river_") + season);
    horizontal.push_back(std::string("ground_") + season);
    horizontal.push_back(std::string("bottomground_") + season);
  }
  for (const std::string& n : horizontal) {
    Surface s = Render(SPRITES / (n + ".svg"), 0, 0);
    ASSERT_TRUE(s) << n;
    EdgeDiff d = Columns(s.get(), 0, s->w - 1);
    EXPECT_LT(d.mean, 3.0) << n << " left and right edges differ";
    EXPECT_LT(d.max, 48) << n << " left and right edges differ";
    // Solid ground fills its bottom row edge to edge, so stacked tiles close up.
    if (n.rfind("river", 0) != 0) {
      for (int x = 0; x < s->w; ++x) ASSERT_EQ(Pixel(s.get(), x, s->h - 1)[3], 255) << n << " bottom row has a hole at x=" << x;
    }
  }
  Surface wall = Render(SPRITES / "macewall.svg", 0, 0);
  ASSERT_TRUE(wall);
  EXPECT_GT(wall->h, wall->w) << "the mace wall is tall";
  EdgeDiff d = Rows(wall.get(), 0, wall->h - 1);
  EXPECT_LT(d.mean, 3.0);
  EXPECT_LT(d.max, 48);
}

// The game mirrors the player sprite to face left, so the cells are square and drawn
// facing right: the dark pupil sits right of the centre.
TEST(Sprites, PlayerCellsAreSquareAndFaceRight) {
  for (const char* n : {"cell", "cell_white", "cell_dead"}) {
    Surface s = Render(SPRITES / (std::string(n) + ".svg"), 0, 0);
    ASSERT_TRUE(s) << n;
    EXPECT_EQ(s->w, s->h) << n;
  }
  Surface s = Render(SPRITES / "cell.svg", 0, 0);
  ASSERT_TRUE(s);
  double sumX = 0, count = 0;
  for (int y = 0; y < s->h; ++y)
    for (int x = 0; x < s->w; ++x) {
      const Uint8* p = Pixel(s.get(), x, y);
      if (p[3] > 200 && p[0] + p[1] + p[2] < 3 * 90) {
        sumX += x;
        ++count;
      }
    }
  ASSERT_GT(count, 0) << "cell.svg has no dark pupil";
  EXPECT_GT(sumX / count, s->w * 0.55) << "the cell's pupil should be on its right";
}

TEST(Sprites, BackgroundsAreSixteenByNine) {
  for (const char* n : {"bg_menu", "bg_spring", "bg_autumn", "bg_winter", "bg_final"}) {
    Surface s = Render(SPRITES / (std::string(n) + ".svg"), 0, 0);
    ASSERT_TRUE(s) << n;
    EXPECT_EQ(s->w * 9, s->h * 16) << n << " is " << s->w << "x" << s->h;
    // Fully opaque: nothing of the camera colour shows through a background.
    EXPECT_EQ(Pixel(s.get(), 0, 0)[3], 255) << n;
    EXPECT_EQ(Pixel(s.get(), s->w - 1, s->h - 1)[3], 255) << n;
  }
}
