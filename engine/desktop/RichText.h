#pragma once
// Splits a label's text into styled runs for drawing. With rich text on, the tags
// <color=#rrggbb> (or #rrggbbaa) ... </color> and <b> ... </b> style the enclosed
// text (they nest; a closing tag without its opening one is dropped) and are not
// shown; every other '<' is text. With rich text off the text is one run, as typed.
// Pure code, any thread.

#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Math.h"

namespace engine::desktop {

struct TextRun {
    std::string Text;
    engine::Color Color{};
    bool Bold = false;
    bool Underline = false;   // the IME composition in progress
};

class RichText {
public:
    // Appends the runs of text to out (cleared first); base is the label's colour.
    // Adjacent text with the same style is one run.
    static void Parse(std::string_view text, bool rich, engine::Color base, std::vector<TextRun>& out);
};

}  // namespace engine::desktop
