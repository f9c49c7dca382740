#pragma once
// UTF-8 helpers for the server's length rules, which count characters (code points),
// not bytes: "셀본셀" is three characters in nine bytes.

#include <cstddef>
#include <optional>
#include <string_view>

namespace slingcell::server {

// The number of code points in text, or none when text is not well-formed UTF-8
// (stray continuation bytes, overlong forms, surrogates, values above U+10FFFF).
std::optional<size_t> CountCodePoints(std::string_view text);

// text without the ASCII white space (space, tab, CR, LF, VT, FF) at either end.
std::string_view TrimAsciiSpace(std::string_view text);

}  // namespace slingcell::server
