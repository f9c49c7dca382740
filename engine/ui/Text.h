#pragma once
// A text label drawn in its object's rectangle.
//
// The text is UTF-8, set through SetText, which bumps Version() so the drawing side
// re-renders only when it changed. FontSize is the font's pixel height on the
// reference canvas. Alignment places the text block in the rectangle. Wrap breaks
// lines at spaces to fit the rectangle's width (and always at '\n'); without it, only
// at '\n'. With RichText set, the tags <color=#rrggbb>..</color> (or #rrggbbaa) and
// <b>..</b> style the enclosed text and are not shown; without it they show as
// typed. MinFontSize, when above 0 and below FontSize, lets a text too tall for its
// rectangle shrink (never below MinFontSize) until it fits: a page that is longer than
// the others stays inside its frame while the others keep their size. Main thread only.

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/ui/Graphic.h"

namespace engine {

enum class TextAlignment {
    TopLeft, TopCenter, TopRight,
    MiddleLeft, MiddleCenter, MiddleRight,
    BottomLeft, BottomCenter, BottomRight,
};

class Text : public Graphic {
public:
    int FontSize = 36;
    int MinFontSize = 0;   // 0: the text never shrinks
    TextAlignment Alignment = TextAlignment::MiddleCenter;
    bool Wrap = true;
    bool RichText = false;
    // A line without wrapping that is wider than its rectangle is cut where it fits
    // and ends in "…" (a name in a table column), instead of running over its neighbours.
    bool Ellipsis = false;

    [[nodiscard]] const std::string& GetText() const { return text; }
    void SetText(std::string value);
    // Appends to the text in place (a line typed in character by character), so the
    // text is not built again for every character; room kept by ReserveText.
    void AppendText(std::string_view more);
    void ReserveText(size_t bytes) { text.reserve(bytes); }
    // Grows on every SetText or AppendText that changes the text.
    [[nodiscard]] uint64_t Version() const { return version; }
    // The text as shown: without its tags when RichText is set.
    [[nodiscard]] std::string VisibleText() const;

    // Removes the supported rich-text tags (<color=...>, </color>, <b>, </b>); any
    // other '<' is kept as text.
    [[nodiscard]] static std::string StripTags(std::string_view text);

    static void Describe(TypeBuilder<Text>& t);

private:
    std::string text;
    uint64_t version = 0;
};

}  // namespace engine
