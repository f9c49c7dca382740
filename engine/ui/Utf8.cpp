#include "engine/ui/Utf8.h"

namespace engine::utf8 {

namespace {
// A continuation byte (10xxxxxx) never starts a code point.
bool IsContinuation(unsigned char c) { return (c & 0xC0u) == 0x80u; }
}  // namespace

size_t Length(std::string_view text) {
    size_t n = 0;
    size_t i = 0;
    while (i < text.size()) {
        i += PrefixBytes(text.substr(i), 1);
        ++n;
    }
    return n;
}

size_t PrefixBytes(std::string_view text, size_t count) {
    size_t i = 0;
    for (size_t k = 0; k < count && i < text.size(); ++k) {
        auto lead = static_cast<unsigned char>(text[i]);
        size_t len = lead < 0x80u ? 1 : (lead >> 5) == 0x6u ? 2 : (lead >> 4) == 0xEu ? 3 : (lead >> 3) == 0x1Eu ? 4 : 1;
        // Only as many continuation bytes as actually follow belong to it.
        size_t j = 1;
        while (j < len && i + j < text.size() && IsContinuation(static_cast<unsigned char>(text[i + j]))) ++j;
        i += j;
    }
    return i;
}

bool PopBack(std::string& text) {
    if (text.empty()) return false;
    // Find the start of the last code point as PrefixBytes would split the text.
    size_t start = 0, i = 0;
    while (i < text.size()) {
        start = i;
        i += PrefixBytes(std::string_view(text).substr(i), 1);
    }
    text.erase(start);
    return true;
}

}  // namespace engine::utf8
