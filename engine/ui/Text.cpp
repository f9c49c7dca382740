/*
 * Stores a label's string and counts its changes, so a reader can compare Version() with the one
 * it last saw. The stored text keeps its tags; VisibleText strips them on request into a new
 * string. TagLength decides what counts as a tag.
 */
#include "engine/ui/Text.h"

namespace engine {

namespace {
bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Length of a supported tag at the start of s, or 0.
size_t TagLength(std::string_view s) {
    // Matching is exact and case-sensitive: "<B>" is not a tag.
    for (std::string_view fixed : {std::string_view("<b>"), std::string_view("</b>"), std::string_view("</color>")})
        if (s.starts_with(fixed)) return fixed.size();
    constexpr std::string_view OPEN = "<color=#";
    if (!s.starts_with(OPEN)) return 0;
    size_t i = OPEN.size();
    while (i < s.size() && IsHex(s[i])) ++i;
    size_t digits = i - OPEN.size();
    // Only 6 or 8 digits closed by '>' count: "<color=#ff0000>" gives 8 + 6 + 1 = 15. The size
    // test comes before s[i], as the text may end right after the digits.
    if ((digits == 6 || digits == 8) && i < s.size() && s[i] == '>') return i + 1;
    return 0;
}
}  // namespace

void Text::SetText(std::string value) {
    // Setting the same text again leaves the version alone, so it causes no new rendering.
    if (value == text) return;
    text = std::move(value);
    ++version;
}

void Text::AppendText(std::string_view more) {
    if (more.empty()) return;
    text += more;
    ++version;
}

std::string Text::VisibleText() const { return RichText ? StripTags(text) : text; }

std::string Text::StripTags(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        if (s[i] == '<')
            if (size_t n = TagLength(s.substr(i)); n > 0) {
                // Skips the whole tag. An unsupported one such as "<i>" has length 0, so its '<'
                // is copied below and scanning goes on with the next character.
                i += n;
                continue;
            }
        out += s[i++];
    }
    return out;
}

void Text::Describe(TypeBuilder<Text>& t) {
    DescribeGraphic(t);
    t.Property("Text", &Text::SetText);
    t.Field("FontSize", &Text::FontSize);
    t.Field("MinFontSize", &Text::MinFontSize);
    t.Enum("Alignment", &Text::Alignment,
           {{"TopLeft", TextAlignment::TopLeft}, {"TopCenter", TextAlignment::TopCenter},
            {"TopRight", TextAlignment::TopRight}, {"MiddleLeft", TextAlignment::MiddleLeft},
            {"MiddleCenter", TextAlignment::MiddleCenter}, {"MiddleRight", TextAlignment::MiddleRight},
            {"BottomLeft", TextAlignment::BottomLeft}, {"BottomCenter", TextAlignment::BottomCenter},
            {"BottomRight", TextAlignment::BottomRight}});
    t.Field("Wrap", &Text::Wrap);
    t.Field("RichText", &Text::RichText);
    t.Field("Ellipsis", &Text::Ellipsis);
}

}  // namespace engine
