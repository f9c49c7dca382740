/*
 * Turns typed text into the one name form used for storing and lookup, or into a sentence saying
 * why it is refused. The order matters: check the UTF-8, normalise, trim, then test and count code
 * points, so the limits apply to the final text. DisplayNameKey takes the same path and drops the
 * reason, which keeps lookups in step with accepted names.
 */
#include "server/DisplayName.h"

#include "server/Utf8.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace slingcell::server {

namespace {

bool Refused(UChar32 c) {
    switch (u_charType(c)) {
    case U_CONTROL_CHAR:        // Cc
    case U_FORMAT_CHAR:         // Cf
    case U_PRIVATE_USE_CHAR:    // Co
    case U_SURROGATE:           // Cs
    case U_LINE_SEPARATOR:      // Zl
    case U_PARAGRAPH_SEPARATOR: // Zp
        return true;
    default: break;
    }
    // Catches invisible characters that the categories above miss, such as the Hangul filler
    // U+3164, which Unicode classes as a letter.
    return u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT) &&
           !u_hasBinaryProperty(c, UCHAR_VARIATION_SELECTOR);
}

DisplayNameResult Problem(std::string text) { return {std::nullopt, std::move(text)}; }

}  // namespace

DisplayNameResult NormaliseDisplayName(std::string_view text) {
    // Malformed input has to stop here, because fromUTF8 would replace bad bytes with U+FFFD
    // instead of failing.
    if (!CountCodePoints(text)) return Problem("The DisplayName field must be UTF-8 text.");
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status) || nfc == nullptr) return Problem("The DisplayName field could not be checked.");
    const icu::UnicodeString input =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    icu::UnicodeString name = nfc->normalize(input, status);
    if (U_FAILURE(status)) return Problem("The DisplayName field could not be checked.");

    // Trim white space (the Unicode property, so U+3000 and U+00A0 too) at both ends.
    int32_t begin = 0;
    int32_t end = name.length();
    while (begin < end && u_isUWhiteSpace(name.char32At(begin))) begin = name.moveIndex32(begin, 1);
    while (end > begin) {
        // Indexes count UTF-16 units, so moveIndex32 is needed to step over a surrogate pair
        // whole.
        const int32_t before = name.moveIndex32(end, -1);
        if (!u_isUWhiteSpace(name.char32At(before))) break;
        end = before;
    }
    name = icu::UnicodeString(name, begin, end - begin);

    // Counts code points: an emoji outside the BMP adds 1 here, although name.length() counts it
    // as 2.
    size_t length = 0;
    for (int32_t i = 0; i < name.length(); i = name.moveIndex32(i, 1)) {
        if (Refused(name.char32At(i)))
            return Problem("The DisplayName field may not contain control, format, private-use or invisible "
                           "characters.");
        ++length;
    }
    if (length < MIN_DISPLAY_NAME_LENGTH || length > MAX_DISPLAY_NAME_LENGTH)
        return Problem("The DisplayName field must be between " + std::to_string(MIN_DISPLAY_NAME_LENGTH) + " and " +
                       std::to_string(MAX_DISPLAY_NAME_LENGTH) + " characters long.");
    std::string out;
    name.toUTF8String(out);
    return {std::move(out), {}};
}

std::optional<std::string> DisplayNameKey(std::string_view text) { return NormaliseDisplayName(text).Name; }

}  // namespace slingcell::server
