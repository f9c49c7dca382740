#include "engine/desktop/TextRenderer.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

#include "engine/core/Log.h"
#include "engine/desktop/Painter.h"

namespace engine::desktop {

namespace {

// A font file the renderer can open: one that can be read and is not empty.
bool Readable(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    char first = 0;
    return in && in.get(first);
}

Uint8 ToByte(float v) { return static_cast<Uint8>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

size_t CodePointLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead >> 5) == 0x6) return 2;
    if ((lead >> 4) == 0xE) return 3;
    if ((lead >> 3) == 0x1E) return 4;
    return 1;   // a stray byte counts as one character
}

}  // namespace

TextRenderer::TextRenderer(SDL_Renderer* renderer_, Painter& painter_) : renderer(renderer_), painter(painter_) {
    std::string why;
    std::optional<FontFaces> faces = FontLocator::FindKorean(&why);
    if (!faces) error = why;
    Init(std::move(faces));
}

TextRenderer::TextRenderer(SDL_Renderer* renderer_, Painter& painter_, std::optional<FontFaces> faces)
    : renderer(renderer_), painter(painter_) {
    if (!faces)
        error = std::string("no Korean font; Korean text cannot be drawn (install the Debian package ") +
                FontLocator::KOREAN_FONT_PACKAGE + ")";
    Init(std::move(faces));
}

void TextRenderer::Init(std::optional<FontFaces> faces) {
    if (!faces) {
        LogError("text: " + error);
        return;
    }
    if (TTF_Init() != 0) {
        error = std::string("SDL_ttf could not start: ") + TTF_GetError();
        LogError("text: " + error);
        return;
    }
    ttfInitialised = true;
    if (!Readable(faces->Regular)) {
        error = "cannot read the font file " + faces->Regular.string() + " (reinstall the Debian package " +
                FontLocator::KOREAN_FONT_PACKAGE + ")";
        LogError("text: " + error);
        return;
    }
    regularFile = faces->Regular.string();
    regularIndex = faces->RegularIndex;
    if (!faces->Bold.empty() && Readable(faces->Bold)) {
        boldFile = faces->Bold.string();
        boldIndex = faces->BoldIndex;
    }
    ready = Font(24, false) != nullptr;
    if (!ready) {
        error = "the font " + faces->Regular.string() + " cannot be opened: " + TTF_GetError();
        LogError("text: " + error);
    }
}

TextRenderer::~TextRenderer() {
    for (auto& [key, p] : pieces) SDL_DestroyTexture(p.Texture);
    for (auto& [key, f] : fonts)
        if (f.Font) TTF_CloseFont(f.Font);
    if (ttfInitialised) TTF_Quit();
}

TTF_Font* TextRenderer::Font(int pixelSize, bool bold) {
    pixelSize = std::clamp(pixelSize, MIN_PIXEL_SIZE, MAX_PIXEL_SIZE);
    auto key = std::make_pair(pixelSize, bold);
    if (auto it = fonts.find(key); it != fonts.end()) {
        it->second.LastUsed = frame;
        return it->second.Font;
    }
    bool ownBold = bold && !boldFile.empty();
    const std::string& file = ownBold ? boldFile : regularFile;
    TTF_Font* font = nullptr;
    // Read from the file as glyphs are needed: a Korean font is megabytes, of which a
    // game's text uses a small part, so the file is never held in memory whole.
    if (!file.empty())
        if (SDL_RWops* rw = SDL_RWFromFile(file.c_str(), "rb")) {
            font = TTF_OpenFontIndexRW(rw, 1, pixelSize, ownBold ? boldIndex : regularIndex);
            ++fontsOpened;
        }
    if (font) {
        // No bold face installed: let FreeType embolden the regular one.
        if (bold && !ownBold) TTF_SetFontStyle(font, TTF_STYLE_BOLD);
        TTF_SetFontHinting(font, TTF_HINTING_LIGHT);
    }
    fonts.emplace(key, FontEntry{font, frame});
    return font;
}

void TextRenderer::TouchFonts(int pixelSize) {
    for (bool bold : {false, true})
        if (auto f = fonts.find({std::clamp(pixelSize, MIN_PIXEL_SIZE, MAX_PIXEL_SIZE), bold}); f != fonts.end())
            f->second.LastUsed = frame;
}

float TextRenderer::TextWidth(std::string_view text, int pixelSize, bool bold) {
    TTF_Font* font = Font(pixelSize, bold);
    if (!font || text.empty()) return 0.0f;
    measureScratch.assign(text);
    int w = 0, h = 0;
    if (TTF_SizeUTF8(font, measureScratch.c_str(), &w, &h) != 0) return 0.0f;
    return static_cast<float>(w);
}

void TextRenderer::BuildLayout(const std::vector<TextRun>& runs, float maxWidth, int pixelSize, Layout& out) {
    out.Width = 0.0f;
    TTF_Font* regular = Font(pixelSize, false);
    out.LineHeight = regular ? static_cast<float>(TTF_FontLineSkip(regular)) : static_cast<float>(pixelSize);
    out.FontHeight = regular ? static_cast<float>(TTF_FontHeight(regular)) : static_cast<float>(pixelSize);

    // Tokens: words, runs of spaces and line breaks, as views of the runs' text.
    tokens.clear();
    for (size_t r = 0; r < runs.size(); ++r) {
        const std::string_view text = runs[r].Text;
        size_t i = 0;
        while (i < text.size()) {
            if (text[i] == '\n') {
                tokens.push_back({text.substr(i, 1), r, Token::Newline});
                ++i;
                continue;
            }
            bool space = text[i] == ' ';
            size_t j = i;
            while (j < text.size() && text[j] != '\n' && (text[j] == ' ') == space) ++j;
            tokens.push_back({text.substr(i, j - i), r, space ? Token::Space : Token::Word});
            i = j;
        }
    }
    // Lines of tokens first; pieces are merged and measured afterwards.
    size_t lineCount = 0;
    auto addLine = [&] {
        if (lineCount == lineTokens.size()) lineTokens.emplace_back();
        lineTokens[lineCount++].clear();
    };
    addLine();
    pending.clear();              // spaces waiting for the next word on this line
    float lineWidth = 0.0f;
    bool hasWord = false;
    bool continuation = false;    // this line began at a wrap, not a line break
    const bool wrap = maxWidth > 0.0f;
    auto newLine = [&](bool wrapped) {
        addLine();
        pending.clear();
        lineWidth = 0.0f;
        hasWord = false;
        continuation = wrapped;
    };
    auto width = [&](const Token& t) { return TextWidth(t.Text, pixelSize, runs[t.Run].Bold); };

    for (const Token& t : tokens) {
        if (t.Type == Token::Newline) {
            newLine(false);
            continue;
        }
        if (t.Type == Token::Space) {
            pending.push_back(t);
            continue;
        }
        float w = width(t);
        float spaces = 0.0f;
        for (const Token& sp : pending) spaces += width(sp);
        if (wrap && hasWord && lineWidth + spaces + w > maxWidth) newLine(true);
        if (hasWord || !continuation) {
            for (const Token& sp : pending) lineTokens[lineCount - 1].push_back(sp);
            lineWidth += hasWord || !continuation ? spaces : 0.0f;
        }
        pending.clear();
        if (wrap && lineWidth + w > maxWidth && !hasWord) {
            // A word wider than the line breaks between characters: chunks are views
            // of the word from chunkStart.
            const bool bold = runs[t.Run].Bold;
            size_t chunkStart = 0, chunkEnd = 0;
            size_t i = 0;
            while (i < t.Text.size()) {
                size_t n = CodePointLength(static_cast<unsigned char>(t.Text[i]));
                n = std::min(n, t.Text.size() - i);
                const std::string_view next = t.Text.substr(chunkStart, i + n - chunkStart);
                if (chunkEnd > chunkStart && lineWidth + TextWidth(next, pixelSize, bold) > maxWidth) {
                    lineTokens[lineCount - 1].push_back({t.Text.substr(chunkStart, chunkEnd - chunkStart), t.Run, Token::Word});
                    newLine(true);
                    chunkStart = i;
                }
                chunkEnd = i + n;
                i += n;
            }
            const std::string_view chunk = t.Text.substr(chunkStart, chunkEnd - chunkStart);
            lineTokens[lineCount - 1].push_back({chunk, t.Run, Token::Word});
            lineWidth += TextWidth(chunk, pixelSize, bold);
        } else {
            lineTokens[lineCount - 1].push_back(t);
            lineWidth += w;
        }
        hasWord = true;
    }
    // Spaces typed at the very end stay (a caret after them shows where typing goes).
    if (!pending.empty() && (hasWord || !continuation))
        for (const Token& sp : pending) lineTokens[lineCount - 1].push_back(sp);

    // Pieces written over the ones out already holds, so their strings keep their room.
    out.Lines.resize(lineCount);
    for (size_t l = 0; l < lineCount; ++l) {
        Line& line = out.Lines[l];
        size_t pieces = 0;
        for (const Token& t : lineTokens[l]) {
            const TextRun& run = runs[t.Run];
            if (pieces > 0) {
                Piece& last = line.Pieces[pieces - 1];
                if (last.Color == run.Color && last.Bold == run.Bold && last.Underline == run.Underline) {
                    last.Text += t.Text;
                    continue;
                }
            }
            if (pieces == line.Pieces.size()) line.Pieces.emplace_back();
            Piece& piece = line.Pieces[pieces++];
            piece.Text.assign(t.Text);
            piece.Color = run.Color;
            piece.Bold = run.Bold;
            piece.Underline = run.Underline;
        }
        line.Pieces.resize(pieces);
        float x = 0.0f;
        for (Piece& p : line.Pieces) {
            p.X = x;
            p.Width = TextWidth(p.Text, pixelSize, p.Bold);
            x += p.Width;
        }
        line.Width = x;
        out.Width = std::max(out.Width, x);
    }
}

void TextRenderer::BuildKey(const std::vector<TextRun>& runs, float maxWidth, int pixelSize, std::string& key) const {
    key.clear();
    char number[16];
    key.append(number, static_cast<size_t>(std::snprintf(number, sizeof number, "%d", pixelSize)));
    key += '|';
    key.append(number, static_cast<size_t>(std::snprintf(number, sizeof number, "%d", static_cast<int>(std::floor(maxWidth)))));
    for (const TextRun& r : runs) {
        key += '\x1f';
        key += r.Bold ? 'b' : 'n';
        key += r.Underline ? 'u' : 'n';
        key += static_cast<char>(ToByte(r.Color.r));
        key += static_cast<char>(ToByte(r.Color.g));
        key += static_cast<char>(ToByte(r.Color.b));
        key += static_cast<char>(ToByte(r.Color.a));
        key += r.Text;
    }
}

const TextRenderer::Layout& TextRenderer::GetLayout(const std::vector<TextRun>& runs, float maxWidth, int pixelSize) {
    std::string& key = keyScratch;
    BuildKey(runs, maxWidth, pixelSize, key);
    auto it = layouts.find(key);
    if (it == layouts.end()) {
        it = layouts.emplace(key, Layout{}).first;
        BuildLayout(runs, std::floor(maxWidth), pixelSize, it->second);
    } else {
        // Its fonts are in use while it is drawn, though nothing new is measured with
        // them: kept open, so the label's next text does not open the font again.
        TouchFonts(pixelSize);
    }
    it->second.LastUsed = frame;
    return it->second;
}

const TextRenderer::PieceTexture* TextRenderer::GetPiece(const Piece& piece, int pixelSize) {
    // Built in a kept buffer: looking up a piece that is there allocates nothing.
    std::string& key = pieceKeyScratch;
    key.clear();
    key += std::to_string(pixelSize);
    key += piece.Bold ? 'b' : 'n';
    key += static_cast<char>(ToByte(piece.Color.r));
    key += static_cast<char>(ToByte(piece.Color.g));
    key += static_cast<char>(ToByte(piece.Color.b));
    key += piece.Text;
    auto it = pieces.find(key);
    if (it != pieces.end()) {
        it->second.LastUsed = frame;
        return it->second.Texture ? &it->second : nullptr;
    }
    PieceTexture made;
    made.LastUsed = frame;
    TTF_Font* font = Font(pixelSize, piece.Bold);
    // Drawn opaque; the run's alpha is applied when the texture is drawn, so a
    // fading label reuses its textures.
    SDL_Color c{ToByte(piece.Color.r), ToByte(piece.Color.g), ToByte(piece.Color.b), 255};
    if (SDL_Surface* s = font ? TTF_RenderUTF8_Blended(font, piece.Text.c_str(), c) : nullptr) {
        made.Texture = SDL_CreateTextureFromSurface(renderer, s);
        made.Width = s->w;
        made.Height = s->h;
        SDL_FreeSurface(s);
        if (made.Texture) SDL_SetTextureBlendMode(made.Texture, SDL_BLENDMODE_BLEND);
    }
    auto& stored = pieces.emplace(key, made).first->second;
    return stored.Texture ? &stored : nullptr;
}

TextRenderer::Placement TextRenderer::Draw(const std::vector<TextRun>& runs, const engine::Rect& rect,
                                           TextAlignment alignment, bool wrap, float pixelSize, float alpha) {
    if (!ready) return Unplaced(rect, alignment, pixelSize);
    int size = std::clamp(static_cast<int>(std::lround(pixelSize)), MIN_PIXEL_SIZE, MAX_PIXEL_SIZE);
    return DrawLayout(GetLayout(runs, wrap ? rect.width : 0.0f, size), nullptr, rect, alignment, size, alpha);
}

TextRenderer::Placement TextRenderer::Draw(Block& block, const std::vector<TextRun>& runs, const engine::Rect& rect,
                                           TextAlignment alignment, bool wrap, float pixelSize, float alpha) {
    if (!ready) return Unplaced(rect, alignment, pixelSize);
    int size = std::clamp(static_cast<int>(std::lround(pixelSize)), MIN_PIXEL_SIZE, MAX_PIXEL_SIZE);
    const float maxWidth = wrap ? rect.width : 0.0f;
    BuildKey(runs, maxWidth, size, keyScratch);
    if (block.layouts == 0 || block.key != keyScratch) {
        block.key.assign(keyScratch);
        BuildLayout(runs, std::floor(maxWidth), size, block.layout);
        ++block.layouts;
    } else {
        TouchFonts(size);
    }
    return DrawLayout(block.layout, &block, rect, alignment, size, alpha);
}

TextRenderer::Placement TextRenderer::Unplaced(const engine::Rect& rect, TextAlignment alignment, float pixelSize) {
    Placement out;
    const int column = static_cast<int>(alignment) % 3;
    const int row = static_cast<int>(alignment) / 3;
    const float x = rect.x + rect.width * 0.5f * static_cast<float>(column);
    const float y = rect.y + rect.height * 0.5f * static_cast<float>(row);
    out.Bounds = {x, y, 0.0f, 0.0f};
    out.End = {x, y};
    out.LineHeight = pixelSize;
    return out;
}

TextRenderer::Block::~Block() {
    for (BlockTexture& t : textures)
        if (t.Texture) SDL_DestroyTexture(t.Texture);
}

bool TextRenderer::BlockPiece(Block& block, BlockTexture& slot, const Piece& piece, int pixelSize) {
    const Uint8Color color{ToByte(piece.Color.r), ToByte(piece.Color.g), ToByte(piece.Color.b)};
    if (slot.Size == pixelSize && slot.Bold == piece.Bold && slot.Color == color && slot.Text == piece.Text)
        return slot.Texture != nullptr && slot.Width > 0;
    slot.Text.assign(piece.Text);
    slot.Color = color;
    slot.Bold = piece.Bold;
    slot.Size = pixelSize;
    slot.Width = slot.Height = 0;
    ++block.renders;
    TTF_Font* font = Font(pixelSize, piece.Bold);
    // Drawn opaque; the run's alpha is applied when the texture is drawn.
    SDL_Surface* s = font ? TTF_RenderUTF8_Blended(font, slot.Text.c_str(), SDL_Color{color.R, color.G, color.B, 255}) : nullptr;
    if (!s) return false;
    SDL_Surface* pixels = s;
    if (s->format->format != SDL_PIXELFORMAT_ARGB8888) pixels = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ARGB8888, 0);
    if (pixels) {
        // The texture the slot had is written over when the new piece fits it (a typed
        // line grows by a character at a time): no new texture for every character.
        if (!slot.Texture || slot.TextureWidth < pixels->w || slot.TextureHeight != pixels->h) {
            if (slot.Texture) SDL_DestroyTexture(slot.Texture);
            // Some room to grow, so a line being typed fits for a few characters more.
            constexpr int ROOM = 64;
            const int width = (pixels->w + ROOM - 1) / ROOM * ROOM;
            slot.Texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, width, pixels->h);
            slot.TextureWidth = slot.Texture ? width : 0;
            slot.TextureHeight = slot.Texture ? pixels->h : 0;
            if (slot.Texture) SDL_SetTextureBlendMode(slot.Texture, SDL_BLENDMODE_BLEND);
        }
        const SDL_Rect area{0, 0, pixels->w, pixels->h};
        if (slot.Texture && SDL_UpdateTexture(slot.Texture, &area, pixels->pixels, pixels->pitch) == 0) {
            slot.Width = pixels->w;
            slot.Height = pixels->h;
        }
        if (pixels != s) SDL_FreeSurface(pixels);
    }
    SDL_FreeSurface(s);
    return slot.Texture != nullptr && slot.Width > 0;
}

TextRenderer::Placement TextRenderer::DrawLayout(const Layout& layout, Block* block, const engine::Rect& rect,
                                                 TextAlignment alignment, int size, float alpha) {
    Placement out;
    int column = static_cast<int>(alignment) % 3;   // left, centre, right
    int row = static_cast<int>(alignment) / 3;      // top, middle, bottom
    float blockHeight = layout.LineHeight * static_cast<float>(std::max<size_t>(layout.Lines.size(), 1));
    // The last line needs only its glyph box, not a full line skip.
    blockHeight -= layout.LineHeight - layout.FontHeight;
    float top = rect.y + (rect.height - blockHeight) * 0.5f * static_cast<float>(row);
    top = std::round(top);
    out.LineHeight = layout.FontHeight;
    out.Bounds = {rect.x, top, 0.0f, blockHeight};
    float minX = rect.x + rect.width, maxX = rect.x;
    size_t slot = 0;
    for (size_t i = 0; i < layout.Lines.size(); ++i) {
        const Line& line = layout.Lines[i];
        float left = std::round(rect.x + (rect.width - line.Width) * 0.5f * static_cast<float>(column));
        float y = top + layout.LineHeight * static_cast<float>(i);
        minX = std::min(minX, left);
        maxX = std::max(maxX, left + line.Width);
        for (const Piece& p : line.Pieces) {
            float a = p.Color.a * alpha;
            if (block) {
                if (slot == block->textures.size()) block->textures.emplace_back();
                BlockTexture& t = block->textures[slot++];
                if (BlockPiece(*block, t, p, size) && a > 0.0f) {
                    const engine::Rect area{0.0f, 0.0f, static_cast<float>(t.Width), static_cast<float>(t.Height)};
                    painter.DrawTexture(t.Texture, {left + p.X, y, area.width, area.height}, {1.0f, 1.0f, 1.0f, a}, 0.0f,
                                        false, &area);
                }
            } else if (const PieceTexture* t = GetPiece(p, size); t && a > 0.0f) {
                painter.DrawTexture(t->Texture, {left + p.X, y, static_cast<float>(t->Width), static_cast<float>(t->Height)},
                                    {1.0f, 1.0f, 1.0f, a});
            }
            if (p.Underline) {
                float thickness = std::max(1.0f, std::round(static_cast<float>(size) / 16.0f));
                painter.FillRect({left + p.X, y + layout.FontHeight - thickness, p.Width, thickness}, p.Color.WithAlpha(a));
            }
        }
        out.End = {left + line.Width, y};
    }
    // Slots of pieces the block no longer has let their textures go.
    if (block && block->textures.size() > slot) {
        for (size_t k = slot; k < block->textures.size(); ++k)
            if (block->textures[k].Texture) SDL_DestroyTexture(block->textures[k].Texture);
        block->textures.resize(slot);
    }
    if (layout.Lines.empty()) out.End = {std::round(rect.x + rect.width * 0.5f * static_cast<float>(column)), top};
    out.Bounds.x = std::min(minX, out.End.x);
    out.Bounds.width = std::max(0.0f, maxX - out.Bounds.x);
    return out;
}

Vec2 TextRenderer::Measure(const std::vector<TextRun>& runs, float maxWidth, float pixelSize) {
    if (!ready) return {};
    int size = std::clamp(static_cast<int>(std::lround(pixelSize)), MIN_PIXEL_SIZE, MAX_PIXEL_SIZE);
    const Layout& layout = GetLayout(runs, maxWidth, size);
    float lines = static_cast<float>(std::max<size_t>(layout.Lines.size(), 1));
    return {layout.Width, layout.LineHeight * lines - (layout.LineHeight - layout.FontHeight)};
}

bool TextRenderer::FitWithEllipsis(const std::vector<TextRun>& runs, float maxWidth, float pixelSize,
                                   std::vector<TextRun>& result) {
    if (!ready || runs.empty() || Measure(runs, 0.0f, pixelSize).x <= maxWidth) return false;
    // Cut points: after each whole UTF-8 character of each run, in order.
    struct Cut {
        size_t Run;
        size_t Bytes;
    };
    std::vector<Cut> cuts;
    for (size_t r = 0; r < runs.size(); ++r)
        for (size_t i = 0; i < runs[r].Text.size(); ++i)
            if (i + 1 == runs[r].Text.size() || (static_cast<unsigned char>(runs[r].Text[i + 1]) & 0xC0) != 0x80)
                cuts.push_back({r, i + 1});
    auto cutAt = [&](size_t count) {  // the first count characters, then the ellipsis
        std::vector<TextRun> out;
        if (count > 0) {
            const Cut& cut = cuts[count - 1];
            out.assign(runs.begin(), runs.begin() + static_cast<std::ptrdiff_t>(cut.Run) + 1);
            out.back().Text.resize(cut.Bytes);
            // No space before the ellipsis: "작은 …" reads as a cut word.
            while (!out.back().Text.empty() && out.back().Text.back() == ' ') out.back().Text.pop_back();
        }
        TextRun ellipsis = out.empty() ? runs.front() : out.back();
        ellipsis.Text = "\u2026";
        out.push_back(std::move(ellipsis));
        return out;
    };
    // The widest cut that fits; widths grow with the count, so a binary search.
    size_t low = 0, high = cuts.size();
    while (low < high) {
        const size_t mid = (low + high + 1) / 2;
        if (Measure(cutAt(mid), 0.0f, pixelSize).x <= maxWidth) low = mid;
        else high = mid - 1;
    }
    result = cutAt(low);
    return true;
}

void TextRenderer::Prepare(float pixelSize) {
    if (!ready) return;
    const int size = std::clamp(static_cast<int>(std::lround(pixelSize)), MIN_PIXEL_SIZE, MAX_PIXEL_SIZE);
    if (fonts.contains({size, false}) || std::find(preparing.begin(), preparing.end(), size) != preparing.end()) return;
    preparing.push_back(size);
    preparedAt = frame;
}

void TextRenderer::EndFrame() {
    // One font opened ahead a frame, and its first glyph measured (the hinter's look at
    // the whole character map comes with a face's first glyph), while there is room;
    // none in the frame that asked (a scene's first frame, the program's start).
    while (!preparing.empty() && preparedAt != frame) {
        const int size = preparing.back();
        preparing.pop_back();
        if (fonts.contains({size, false})) continue;
        if (fonts.size() < static_cast<size_t>(MAX_OPEN_FONTS)) TextWidth("\xea\xb0\x80", size, false);   // "가"
        else preparing.clear();
        break;
    }
    ++frame;
    std::erase_if(layouts, [&](const auto& kv) { return frame - kv.second.LastUsed >= static_cast<uint64_t>(UNUSED_FRAMES); });
    std::erase_if(pieces, [&](const auto& kv) {
        if (frame - kv.second.LastUsed < static_cast<uint64_t>(UNUSED_FRAMES)) return false;
        if (kv.second.Texture) SDL_DestroyTexture(kv.second.Texture);
        return true;
    });
    // Fonts stay open while they are few: the sizes a run uses come back (the dialog's
    // at every map), and opening one again costs a frame a millisecond or more (the
    // hinter scans the whole Korean character map at a face's first glyph). Past the
    // limit (a window resized through many sizes) the least recently used closes.
    while (fonts.size() > static_cast<size_t>(MAX_OPEN_FONTS)) {
        auto oldest = fonts.begin();
        for (auto it = fonts.begin(); it != fonts.end(); ++it)
            if (it->second.LastUsed < oldest->second.LastUsed) oldest = it;
        if (oldest->second.LastUsed >= frame - 1) break;   // all in use this frame
        if (oldest->second.Font) TTF_CloseFont(oldest->second.Font);
        fonts.erase(oldest);
    }
}

}  // namespace engine::desktop
