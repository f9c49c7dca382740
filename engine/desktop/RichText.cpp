#include "engine/desktop/RichText.h"

namespace engine::desktop {

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A <color=#...> tag at the start of s: its length and colour; 0 when there is none.
size_t ColorTag(std::string_view s, engine::Color base, engine::Color& color) {
    constexpr std::string_view OPEN = "<color=#";
    if (!s.starts_with(OPEN)) return 0;
    size_t i = OPEN.size();
    while (i < s.size() && HexDigit(s[i]) >= 0) ++i;
    size_t digits = i - OPEN.size();
    if ((digits != 6 && digits != 8) || i >= s.size() || s[i] != '>') return 0;
    auto byte = [&](size_t k) {
        size_t at = OPEN.size() + 2 * k;
        return static_cast<float>(HexDigit(s[at]) * 16 + HexDigit(s[at + 1])) / 255.0f;
    };
    // The tag gives the colour; the label's alpha still fades it.
    color = {byte(0), byte(1), byte(2), (digits == 8 ? byte(3) : 1.0f) * base.a};
    return i + 1;
}

}  // namespace

void RichText::Parse(std::string_view text, bool rich, engine::Color base, std::vector<TextRun>& out) {
    // The runs already in out are written over, so parsing a label's changed text again
    // reuses their strings' room instead of allocating new ones.
    size_t used = 0;
    auto append = [&](std::string_view piece, engine::Color color, bool bold) {
        if (piece.empty()) return;
        if (used > 0 && out[used - 1].Color == color && out[used - 1].Bold == bold) {
            out[used - 1].Text += piece;
            return;
        }
        if (used == out.size()) out.emplace_back();
        TextRun& run = out[used++];
        run.Text.assign(piece);
        run.Color = color;
        run.Bold = bold;
        run.Underline = false;
    };
    struct Trim {   // drops the runs past the last one written, on every way out
        std::vector<TextRun>& out;
        size_t& used;
        ~Trim() { out.resize(used); }
    } trim{out, used};
    if (!rich) {
        append(text, base, false);
        return;
    }
    thread_local std::vector<engine::Color> colors;
    colors.assign(1, base);
    int bold = 0;
    size_t start = 0, i = 0;
    while (i < text.size()) {
        if (text[i] != '<') {
            ++i;
            continue;
        }
        std::string_view rest = text.substr(i);
        size_t tag = 0;
        engine::Color color;
        int boldChange = 0;
        bool push = false, pop = false;
        if (rest.starts_with("<b>")) tag = 3, boldChange = 1;
        else if (rest.starts_with("</b>")) tag = 4, boldChange = -1;
        else if (rest.starts_with("</color>")) tag = 8, pop = true;
        else if ((tag = ColorTag(rest, base, color)) > 0) push = true;
        if (tag == 0) {
            ++i;
            continue;
        }
        append(text.substr(start, i - start), colors.back(), bold > 0);
        if (push) colors.push_back(color);
        if (pop && colors.size() > 1) colors.pop_back();
        if (boldChange > 0 || bold > 0) bold += boldChange;
        i += tag;
        start = i;
    }
    append(text.substr(start), colors.back(), bold > 0);
}

}  // namespace engine::desktop
