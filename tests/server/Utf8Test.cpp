// Character counting for the length rules: code points of well-formed UTF-8 only.

#include "server/Utf8.h"

#include <gtest/gtest.h>

namespace {

// Runs a table of strings through CountCodePoints and checks both outcomes: a number for
// well-formed text, nullopt for text that breaks the UTF-8 rules somewhere.
TEST(Utf8, CountsCodePointsAndRejectsMalformedText) {
    const struct {
        std::string text;
        // Empty text must give 0 and not nullopt, so that a caller can tell no characters from
        // malformed bytes.
        std::optional<size_t> count;
        const char* why;
    } cases[] = {
        {"", 0, "empty"},
        {"abc", 3, "ASCII"},
        {"셀본셀", 3, "three 3-byte syllables"},
        {"\xC3\xA9", 1, "2-byte e-acute"},
        {"\xF0\x9F\x98\x80", 1, "4-byte emoji"},
        {"\xC3", std::nullopt, "truncated sequence"},
        {"\x80" "abc", std::nullopt, "stray continuation byte"},
        {"\xC0\xAF", std::nullopt, "overlong slash"},
        {"\xED\xA0\x80", std::nullopt, "UTF-16 surrogate"},
        {"\xF4\x90\x80\x80", std::nullopt, "above U+10FFFF"},
        {"\xFF", std::nullopt, "invalid lead byte"},
    };
    for (const auto& c : cases) EXPECT_EQ(slingcell::server::CountCodePoints(c.text), c.count) << c.why;
}

}  // namespace
