#pragma once
// Draws Korean (and any other) text with SDL2_ttf in a font found by FontLocator.
//
// A block of styled runs (RichText) is laid out in a rectangle: lines break at '\n'
// and, with wrapping, at spaces to fit the rectangle's width (a word longer than the
// width breaks between characters); the block is placed by one of the nine
// alignments. Sizes are output pixels: pixelSize is the font's size in pixels (its
// em height). Underlined runs (the IME composition) get a line under them.
//
// Caches: one font object per pixel size and weight (each reads the font file as
// glyphs are needed; the file is not held in memory), the layout of each block by its text, style, size and width, and one
// texture per laid-out piece of a line (a run of one style on one line), so a label
// that does not change costs no rendering. Layouts and pieces unused for a few seconds
// are freed (EndFrame). Fonts stay open, since the few sizes a run uses come back
// (opening one costs a millisecond or more); past MAX_OPEN_FONTS (a window resized
// through many sizes) the one used least recently is closed, so they do not pile up.
// A caller that draws the same block frame after frame (a label) keeps a Block: its
// layout is made again only when its text, style, size or width changes, in the room
// of the one before, and only the pieces that changed are rendered again, into the
// texture the piece had when it still fits; so a dialog line typed out one character
// at a time lays out in place and re-renders only its last line, without new buffers.
// A font counts as used while a layout made with it is drawn.
//
// Without a Korean font (fonts-nanum missing) Ready() is false, Error() names the
// package, and drawing does nothing. Does not own the renderer; destroy this first.
// Owns SDL_ttf's initialisation while it lives. Main thread only.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/core/Math.h"
#include "engine/desktop/FontLocator.h"
#include "engine/desktop/RichText.h"
#include "engine/ui/Text.h"

struct SDL_Renderer;
struct SDL_Texture;
typedef struct _TTF_Font TTF_Font;

namespace engine::desktop {

class Painter;

// A colour as the 8-bit channels text is rendered in.
struct Uint8Color {
    unsigned char R = 0, G = 0, B = 0;
    bool operator==(const Uint8Color&) const = default;
};

class TextRenderer {
public:
    static constexpr int UNUSED_FRAMES = 300;
    static constexpr int MAX_OPEN_FONTS = 16;   // font objects (a size and a weight) kept open
    static constexpr int MIN_PIXEL_SIZE = 4;
    static constexpr int MAX_PIXEL_SIZE = 512;

    // Looks the font up through fontconfig.
    TextRenderer(SDL_Renderer* renderer, Painter& painter);
    // Uses these faces (nothing: no font, as when none is installed).
    TextRenderer(SDL_Renderer* renderer, Painter& painter, std::optional<FontFaces> faces);
    ~TextRenderer();
    TextRenderer(const TextRenderer&) = delete;
    TextRenderer& operator=(const TextRenderer&) = delete;

    [[nodiscard]] bool Ready() const { return ready; }
    // Why text cannot be drawn ("" when Ready).
    [[nodiscard]] const std::string& Error() const { return error; }

private:
    struct Piece {
        std::string Text;
        engine::Color Color{};
        bool Bold = false;
        bool Underline = false;
        float X = 0.0f;
        float Width = 0.0f;
    };
    struct Line {
        std::vector<Piece> Pieces;
        float Width = 0.0f;
    };
    struct Layout {
        std::vector<Line> Lines;
        float Width = 0.0f;
        float LineHeight = 0.0f;   // distance between baselines
        float FontHeight = 0.0f;   // height of one line's glyph box
        uint64_t LastUsed = 0;
    };
    // A piece's texture kept by a Block: Width x Height of its TextureWidth are drawn.
    struct BlockTexture {
        std::string Text;
        Uint8Color Color{};
        bool Bold = false;
        int Size = 0;
        SDL_Texture* Texture = nullptr;
        int Width = 0;
        int Height = 0;
        int TextureWidth = 0;
        int TextureHeight = 0;
    };

public:
    // A block of text one caller draws frame after frame (see above). Destroy it before
    // the SDL renderer its textures were made on.
    class Block {
    public:
        Block() = default;
        ~Block();
        Block(const Block&) = delete;
        Block& operator=(const Block&) = delete;
        // How many times it has been laid out: once for a text that never changes.
        [[nodiscard]] uint64_t Layouts() const { return layouts; }
        // How many piece textures were made or rendered again for it.
        [[nodiscard]] uint64_t Renders() const { return renders; }

    private:
        friend class TextRenderer;
        std::string key;
        Layout layout;
        std::vector<BlockTexture> textures;   // one per piece, line by line
        uint64_t layouts = 0;
        uint64_t renders = 0;
    };

    struct Placement {
        engine::Rect Bounds{};   // the drawn block (output pixels, top-left origin)
        Vec2 End{};              // top of the line just after the last character (a caret)
        float LineHeight = 0.0f;
    };

    // Draws runs in rect. alpha multiplies every run's own alpha. Returns where the
    // text went (also when nothing could be drawn: then an empty block at the aligned point).
    Placement Draw(const std::vector<TextRun>& runs, const engine::Rect& rect, TextAlignment alignment, bool wrap,
                   float pixelSize, float alpha = 1.0f);
    // The same, through a block the caller keeps.
    Placement Draw(Block& block, const std::vector<TextRun>& runs, const engine::Rect& rect, TextAlignment alignment,
                   bool wrap, float pixelSize, float alpha = 1.0f);
    // The size of the block Draw would draw, wrapped at maxWidth (0: no wrapping).
    Vec2 Measure(const std::vector<TextRun>& runs, float maxWidth, float pixelSize);
    // false when runs fit maxWidth on one line (or there is no font): out untouched.
    // Otherwise true, with out = runs cut after the most whole characters that fit
    // with "…" after them (the ellipsis in the last kept run's style).
    bool FitWithEllipsis(const std::vector<TextRun>& runs, float maxWidth, float pixelSize, std::vector<TextRun>& out);

    // Has the regular font of this pixel size opened ahead of its first use, from the
    // next frame's EndFrame on (one font a frame, while fewer than MAX_OPEN_FONTS are open): a label
    // hidden now (a window's text) then finds its font ready when it is first shown.
    void Prepare(float pixelSize);
    void EndFrame();
    // Font objects opened so far (one per pixel size and weight while in use).
    [[nodiscard]] long FontsOpened() const { return fontsOpened; }
    // Font objects open now.
    [[nodiscard]] size_t OpenFonts() const { return fonts.size(); }

private:
    struct PieceTexture {
        SDL_Texture* Texture = nullptr;
        int Width = 0;
        int Height = 0;
        uint64_t LastUsed = 0;
    };

    void Init(std::optional<FontFaces> faces);
    TTF_Font* Font(int pixelSize, bool bold);
    // Marks the fonts of that size as used this frame (a layout made with them is drawn).
    void TouchFonts(int pixelSize);
    float TextWidth(std::string_view text, int pixelSize, bool bold);
    // The cache key of a block: size, width, and each run's style and text.
    void BuildKey(const std::vector<TextRun>& runs, float maxWidth, int pixelSize, std::string& key) const;
    const Layout& GetLayout(const std::vector<TextRun>& runs, float maxWidth, int pixelSize);
    // Lays runs out into out, reusing the room out already has.
    void BuildLayout(const std::vector<TextRun>& runs, float maxWidth, int pixelSize, Layout& out);
    const PieceTexture* GetPiece(const Piece& piece, int pixelSize);
    // The piece's texture in a block's slot, rendered again only when the piece changed.
    bool BlockPiece(Block& block, BlockTexture& slot, const Piece& piece, int pixelSize);
    // Draws a laid-out block; with a block its textures, else the shared piece cache.
    Placement DrawLayout(const Layout& layout, Block* block, const engine::Rect& rect, TextAlignment alignment,
                         int size, float alpha);
    // Where nothing is drawn without a font: an empty block at the aligned point.
    static Placement Unplaced(const engine::Rect& rect, TextAlignment alignment, float pixelSize);

    SDL_Renderer* renderer;
    Painter& painter;
    bool ready = false;
    bool ttfInitialised = false;
    std::string error;
    std::string regularFile;   // empty: none to open
    std::string boldFile;      // empty: the regular face emboldened
    int regularIndex = 0;
    int boldIndex = 0;
    struct FontEntry {
        TTF_Font* Font = nullptr;   // nullptr: could not be opened at that size
        uint64_t LastUsed = 0;
    };
    std::map<std::pair<int, bool>, FontEntry> fonts;
    std::unordered_map<std::string, Layout> layouts;
    std::unordered_map<std::string, PieceTexture> pieces;
    std::string keyScratch;
    std::string pieceKeyScratch;
    std::string measureScratch;   // a piece of text measured, NUL-terminated for SDL_ttf
    // Kept between layouts so that laying out allocates nothing once they have grown.
    struct Token {
        std::string_view Text;   // views the runs being laid out
        size_t Run = 0;
        enum Kind { Word, Space, Newline } Type = Word;
    };
    std::vector<Token> tokens;
    std::vector<Token> pending;
    std::vector<std::vector<Token>> lineTokens;
    uint64_t frame = 0;
    long fontsOpened = 0;
    std::vector<int> preparing;   // pixel sizes to open ahead, one a frame
    uint64_t preparedAt = 0;      // the frame they were last asked for in
};

}  // namespace engine::desktop
