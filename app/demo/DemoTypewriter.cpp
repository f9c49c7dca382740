/*
 * Reveals a line of rich text one code point at a time, in a routine that repeats without end. Two
 * helpers measure what lies at the current byte position, a whole tag or a whole UTF-8 character,
 * so the text shown is never cut inside either.
 */
#include "app/demo/DemoTypewriter.h"

#include <string_view>

#include "engine/core/SceneObject.h"
#include "engine/ui/Text.h"

namespace slingcell::demo {

namespace {

// Bytes of the tag at the start of s, or 0 when s does not start with one.
size_t TagAt(std::string_view s) {
    // "<b>Hi" gives 3. A "<" with no closing ">" gives 0 and is typed out like any other
    // character.
    if (s.empty() || s[0] != '<') return 0;
    size_t end = s.find('>');
    if (end == std::string_view::npos) return 0;
    std::string_view tag = s.substr(0, end + 1);
    // Only the tags the label understands count; anything else is text.
    if (tag == "<b>" || tag == "</b>" || tag == "</color>" || tag.starts_with("<color=#")) return tag.size();
    return 0;
}

// Length of a UTF-8 character from its lead byte: 0xEC, which starts many Hangul syllables, gives
// 3. Any other byte counts as 1, so the position always moves forward.
size_t CodePointBytes(unsigned char lead) {
    if ((lead >> 5) == 0x6) return 2;
    if ((lead >> 4) == 0xE) return 3;
    if ((lead >> 3) == 0x1E) return 4;
    return 1;
}

}  // namespace

void DemoTypewriter::OnStart() { Object().StartRoutine(Type()); }

engine::Routine DemoTypewriter::Type() {
    auto* label = Object().GetComponent<engine::Text>();
    if (!label) co_return;
    // 12 characters per second gives a step of about 0.083 s; zero or a negative rate falls back
    // to 0.1 s rather than dividing by zero.
    const float step = CharactersPerSecond > 0.0f ? 1.0f / CharactersPerSecond : 0.1f;
    for (;;) {
        size_t at = 0;
        label->SetText("");
        while (at < Line.size()) {
            while (size_t tag = TagAt(std::string_view(Line).substr(at))) at += tag;
            // Tags at the very end bring the position to the end of the line, where there is no
            // character left to read.
            if (at >= Line.size()) break;
            at += CodePointBytes(static_cast<unsigned char>(Line[at]));
            label->SetText(Line.substr(0, at));
            co_await engine::WaitSeconds(step);
        }
        // Sets the complete line, including closing tags that the last step had not reached.
        label->SetText(Line);
        co_await engine::WaitSeconds(Pause);
    }
}

void DemoTypewriter::Describe(engine::TypeBuilder<DemoTypewriter>& t) {
    t.Field("Line", &DemoTypewriter::Line);
    t.Field("CharactersPerSecond", &DemoTypewriter::CharactersPerSecond);
    t.Field("Pause", &DemoTypewriter::Pause);
}

}  // namespace slingcell::demo
