#pragma once
// UTF-8 helpers for interface texts, where "characters" are Unicode code points (a
// Korean syllable such as "셀" is one). Malformed bytes count as one character each,
// so any byte string gives a defined answer.

#include <cstddef>
#include <string>
#include <string_view>

namespace engine::utf8 {

// Number of code points in text.
[[nodiscard]] size_t Length(std::string_view text);
// The byte length of the first count code points of text (all of it when shorter).
[[nodiscard]] size_t PrefixBytes(std::string_view text, size_t count);
// Removes the last code point; false when text was empty.
bool PopBack(std::string& text);

}  // namespace engine::utf8
