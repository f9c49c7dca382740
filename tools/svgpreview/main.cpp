// svgpreview: renders every SVG of a folder into one PNG contact sheet, over a
// checkerboard, each sprite large and again at 32 pixels (the size at which it must
// still read), with its file name below. No window is opened.
//   svgpreview [SPRITES_DIR] [OUT.png] [--tile PIXELS] [--columns N]
#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Cell height and the boxes drawn in each cell are both built from these pixel sizes, so changing
// one moves the layout as a whole.
constexpr int SMALL = 32;
constexpr int LABEL = 22;
constexpr int PAD = 8;

// A sans-serif font file from fontconfig, or "" when there is none (labels are then
// left out; the sheet is still useful).
std::string FindFont() {
    std::string path;
    if (!FcInit()) return path;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif"));
    // Both substitutions have to run before the match: they fill in the configured aliases and the
    // defaults that FcFontMatch relies on.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    if (FcPattern* match = FcFontMatch(nullptr, pattern, &result)) {
        FcChar8* file = nullptr;
        // The string belongs to match, so it is copied into path before match is destroyed.
        if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) path = reinterpret_cast<const char*>(file);
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return path;
}

// Squares in the last column and row are cut to stay inside the area: a width of 100 with squares
// of 16 gives six full ones and one of 4 pixels.
void Checker(SDL_Surface* sheet, const SDL_Rect& area, int square) {
    for (int y = area.y; y < area.y + area.h; y += square)
        for (int x = area.x; x < area.x + area.w; x += square) {
            // Counting from the area's own corner, not the sheet's, makes the top left square of
            // every box a light one.
            bool dark = ((x - area.x) / square + (y - area.y) / square) % 2 == 1;
            SDL_Rect r{x, y, std::min(square, area.x + area.w - x), std::min(square, area.y + area.h - y)};
            SDL_FillRect(sheet, &r,
                         dark ? SDL_MapRGB(sheet->format, 150, 150, 158) : SDL_MapRGB(sheet->format, 205, 205, 212));
        }
}

// Returns a surface the caller must free, or null when the file cannot be opened or drawn.
SDL_Surface* Render(const fs::path& file, int w, int h) {
    SDL_RWops* rw = SDL_RWFromFile(file.c_str(), "rb");
    if (!rw) return nullptr;
    SDL_Surface* s = IMG_LoadSizedSVG_RW(rw, w, h);
    // The SVG loader leaves the stream open, so it is closed here whether or not loading worked.
    SDL_RWclose(rw);
    if (s) SDL_SetSurfaceBlendMode(s, SDL_BLENDMODE_BLEND);
    return s;
}

// Copies without scaling, half the spare room on each side: a picture 100 wide in a box of 160
// starts 30 pixels in.
void BlitCentered(SDL_Surface* src, SDL_Surface* dst, const SDL_Rect& box) {
    SDL_Rect r{box.x + (box.w - src->w) / 2, box.y + (box.h - src->h) / 2, src->w, src->h};
    SDL_BlitSurface(src, nullptr, dst, &r);
}

}  // namespace

int main(int argc, char** argv) {
    fs::path dir = "content/sprites";
    fs::path out = "docs/sprites.png";
    int tile = 160, columns = 8;
    int positional = 0;
    constexpr const char* usage =
        "usage: svgpreview [SPRITE_DIR [OUT.png]] [--tile PIXELS] [--columns N]\n"
        "  Draws a contact sheet of the SVG sprites (content/sprites into docs/sprites.png).\n";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(usage, stdout);
            return 0;
        }
        // An option given last, without its value, falls through to the error branch. Text that is
        // no number reads as 0 and is raised to the minimum, so "--columns x" gives 1 and the
        // divisions by columns below stay valid.
        if (arg == "--tile" && i + 1 < argc) tile = std::max(48, std::atoi(argv[++i]));
        else if (arg == "--columns" && i + 1 < argc) columns = std::max(1, std::atoi(argv[++i]));
        else if (arg.starts_with("-") || positional == 2) {
            std::fprintf(stderr, "svgpreview: unexpected %s\n%s", arg.c_str(), usage);
            return 2;
        } else if (positional == 0) {
            dir = arg;
            ++positional;
        } else {
            out = arg;
            ++positional;
        }
    }
    std::vector<fs::path> files;
    std::error_code ec;
    // Errors from opening or advancing the iterator land in ec and end the loop, which tells an
    // unreadable folder from an empty one. Subfolders are not entered, and the extension must be
    // lower case.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file() && it->path().extension() == ".svg") files.push_back(it->path());
    if (ec) {
        std::fprintf(stderr, "svgpreview: cannot read %s: %s\n", dir.c_str(), ec.message().c_str());
        return 1;
    }
    // Directory order is unspecified; sorting keeps each sprite's place the same from run to run.
    std::sort(files.begin(), files.end());
    if (files.empty()) {
        std::fprintf(stderr, "svgpreview: no SVG in %s\n", dir.c_str());
        return 1;
    }

    if (TTF_Init() != 0) std::fprintf(stderr, "svgpreview: no labels (%s)\n", TTF_GetError());
    TTF_Font* font = nullptr;
    // Long names (bottomground_fill_autumn.svg) get a smaller size rather than run
    // into their neighbours.
    TTF_Font* smallFont = nullptr;
    // Either font may stay null: without the first no labels are drawn, without the second long
    // names keep size 13.
    if (std::string fontFile = FindFont(); !fontFile.empty()) {
        font = TTF_OpenFont(fontFile.c_str(), 13);
        smallFont = TTF_OpenFont(fontFile.c_str(), 10);
    }

    // With the default tile of 160 a cell is 176 wide and 160 + 32 + 22 + 24 = 238 high.
    int cellW = tile + PAD * 2, cellH = tile + SMALL + LABEL + PAD * 3;
    // Rounds up so that a part-filled last row gets its space: 17 files in 8 columns give 24 / 8 =
    // 3 rows.
    int rows = (int(files.size()) + columns - 1) / columns;
    SDL_Surface* sheet = SDL_CreateRGBSurfaceWithFormat(0, cellW * columns, cellH * rows, 32, SDL_PIXELFORMAT_RGBA32);
    SDL_FillRect(sheet, nullptr, SDL_MapRGB(sheet->format, 60, 48, 58));
    int failed = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        // File 10 in 8 columns lands in column 2 of row 1, at x 352 and y 238 with the default
        // tile.
        int cx = int(i % size_t(columns)) * cellW, cy = int(i / size_t(columns)) * cellH;
        SDL_Rect big{cx + PAD, cy + PAD, tile, tile};
        SDL_Rect small{cx + PAD, cy + PAD * 2 + tile, tile, SMALL};
        Checker(sheet, big, 16);
        Checker(sheet, small, 8);
        // Each size is drawn from the SVG itself, not shrunk from the large picture.
        SDL_Surface* large = Render(files[i], tile, tile);
        SDL_Surface* tiny = Render(files[i], SMALL * 4, SMALL);  // 32 pixels high, wide ones stay wide
        // A sprite counts as failed once even if both sizes are missing; a size that did render is
        // still drawn.
        if (!large || !tiny) {
            std::fprintf(stderr, "svgpreview: cannot render %s: %s\n", files[i].c_str(), IMG_GetError());
            ++failed;
        }
        if (large) {
            BlitCentered(large, sheet, big);
            SDL_FreeSurface(large);
        }
        if (tiny) {
            BlitCentered(tiny, sheet, small);
            SDL_FreeSurface(tiny);
        }
        if (font) {
            SDL_Color white{240, 232, 238, 255};
            const std::string fileName = files[i].filename().string();
            const char* name = fileName.c_str();
            int textW = 0, textH = 0;
            TTF_Font* face = font;
            // The limit leaves 2 pixels free at each side of the cell, so by default a name wider
            // than 172 changes face.
            if (smallFont && TTF_SizeUTF8(font, name, &textW, &textH) == 0 && textW > cellW - 4) face = smallFont;
            if (SDL_Surface* text = TTF_RenderUTF8_Blended(face, name, white)) {
                // The label may use the whole cell width, padding included, and ends exactly at
                // the cell's lower edge.
                SDL_Rect label{cx, cy + PAD * 3 + tile + SMALL, cellW, LABEL};
                BlitCentered(text, sheet, label);
                SDL_FreeSurface(text);
            }
        }
    }
    int rc = 0;
    if (IMG_SavePNG(sheet, out.c_str()) != 0) {
        std::fprintf(stderr, "svgpreview: cannot write %s: %s\n", out.c_str(), IMG_GetError());
        rc = 1;
    } else {
        std::printf("svgpreview: %zu sprites -> %s\n", files.size(), out.c_str());
    }
    SDL_FreeSurface(sheet);
    // Fonts have to be closed before TTF_Quit shuts the library down.
    if (font) TTF_CloseFont(font);
    if (smallFont) TTF_CloseFont(smallFont);
    TTF_Quit();
    // One failed sprite makes the exit code 1 even when the sheet was written.
    return failed ? 1 : rc;
}
