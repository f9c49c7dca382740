#pragma once
// The one form of a display name that the server stores and compares: surrounding
// white space trimmed and the text in Unicode Normalization Form C, so "셀" typed as
// three jamo and "셀" as one syllable are the same name. A name that would look like
// something else on the board is refused: control characters (NUL, tab), format
// characters (bidirectional overrides, zero-width spaces and joiners, the byte order
// mark), private-use and surrogate code points, line and paragraph separators, and
// characters that are invisible by definition (the Unicode property
// Default_Ignorable_Code_Point, which holds the Hangul fillers; variation selectors
// stay allowed, they only pick an emoji's look). The Unicode tables are ICU's.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace slingcell::server {

inline constexpr size_t MIN_DISPLAY_NAME_LENGTH = 3;   // characters (code points), after normalising
inline constexpr size_t MAX_DISPLAY_NAME_LENGTH = 25;

struct DisplayNameResult {
    std::optional<std::string> Name;  // the normalised name (UTF-8), when acceptable
    std::string Problem;              // otherwise why not, a sentence naming the field
};

// The normalised form of a wanted display name, or why it is refused: not UTF-8, a
// character of the kinds above, or fewer than MIN or more than MAX characters once
// trimmed and normalised.
DisplayNameResult NormaliseDisplayName(std::string_view text);

// The normalised form for looking a name up: the same as NormaliseDisplayName's, or
// none for a name that no account can have.
std::optional<std::string> DisplayNameKey(std::string_view text);

}  // namespace slingcell::server
