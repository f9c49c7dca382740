/*
 * Hand-written UTF-8 decoding and trimming for length checks. Both functions keep no state and
 * read nothing but the view they are given.
 */
#include "server/Utf8.h"

namespace slingcell::server {

std::optional<size_t> CountCodePoints(std::string_view text) {
    size_t count = 0;
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        const auto lead = static_cast<unsigned char>(text[i]);
        size_t length = 0;
        char32_t value = 0;
        char32_t minimum = 0;
        // The lead byte fixes the sequence length, its payload bits and the smallest value that
        // length may encode. A byte matching no pattern, such as a stray continuation byte, ends
        // the count.
        if (lead < 0x80) {
            length = 1;
            value = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            value = lead & 0x1F;
            minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            value = lead & 0x0F;
            minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            value = lead & 0x07;
            minimum = 0x10000;
        } else {
            return std::nullopt;
        }
        // Must precede the loop below, which would otherwise read past the end of a cut-off
        // sequence.
        if (i + length > n) return std::nullopt;
        for (size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return std::nullopt;
            // Each continuation byte adds six bits: C3 A9 gives 0x03, then (0x03 << 6) | 0x29 =
            // 0xE9.
            value = (value << 6) | (next & 0x3F);
        }
        // Overlong forms would let one character be spelt several ways.
        if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
        i += length;
        ++count;
    }
    return count;
}

std::string_view TrimAsciiSpace(std::string_view text) {
    constexpr std::string_view space = " \t\r\n\v\f";
    const auto first = text.find_first_not_of(space);
    // Text that is empty or all blanks ends here, since substr would throw for a start of npos.
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(space);
    return text.substr(first, last - first + 1);
}

}  // namespace slingcell::server
