// iconrender: rasterises one SVG into square PNG files, one per size, as SDL2_image
// draws it in the game. The build makes the desktop icons with it.
//   iconrender SVG OUT_DIR SIZE...   writes OUT_DIR/SIZExSIZE.png for every SIZE
#include <SDL.h>
#include <SDL_image.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

int Usage(FILE* to) {
    std::fprintf(to,
                 "usage: iconrender SVG OUT_DIR SIZE...\n"
                 "  writes OUT_DIR/SIZExSIZE.png, the SVG drawn at SIZE by SIZE pixels, for every SIZE\n");
    return to == stdout ? 0 : 2;
}

bool RenderOne(const char* svg, const fs::path& out, int size) {
    SDL_RWops* rw = SDL_RWFromFile(svg, "rb");
    if (!rw) {
        std::fprintf(stderr, "iconrender: cannot read %s: %s\n", svg, SDL_GetError());
        return false;
    }
    SDL_Surface* s = IMG_LoadSizedSVG_RW(rw, size, size);
    SDL_RWclose(rw);
    if (!s) {
        std::fprintf(stderr, "iconrender: cannot draw %s: %s\n", svg, IMG_GetError());
        return false;
    }
    // Written next to the target and renamed, so an interrupted build leaves no half file.
    const fs::path tmp = out.string() + ".tmp";
    const bool saved = IMG_SavePNG(s, tmp.c_str()) == 0;
    SDL_FreeSurface(s);
    std::error_code ec;
    if (saved) fs::rename(tmp, out, ec);
    if (!saved || ec) {
        std::fprintf(stderr, "iconrender: cannot write %s\n", out.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) return Usage(stdout);
    if (argc < 4) return Usage(stderr);
    std::error_code ec;
    fs::create_directories(argv[2], ec);
    for (int i = 3; i < argc; ++i) {
        const int size = std::atoi(argv[i]);
        if (size < 8 || size > 4096) {
            std::fprintf(stderr, "iconrender: %s is not a size from 8 to 4096\n", argv[i]);
            return 2;
        }
        const fs::path out = fs::path(argv[2]) / (std::to_string(size) + "x" + std::to_string(size) + ".png");
        if (!RenderOne(argv[1], out, size)) return 1;
    }
    return 0;
}
