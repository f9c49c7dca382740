#pragma once
// Finds a font that covers Korean through fontconfig (on Debian the package
// fonts-nanum gives NanumGothic and NanumGothic Bold).
//
// fontconfig always answers a match with some font, so the answer is checked: the
// font's language set must contain "ko" (FcLangSetHasLang). Main thread only; each
// call asks fontconfig afresh (the renderer asks once at start-up).

#include <filesystem>
#include <optional>
#include <string>

namespace engine::desktop {

struct FontFaces {
    std::filesystem::path Regular;
    int RegularIndex = 0;          // face index inside the file (collections)
    std::filesystem::path Bold;    // empty when only the regular face was found
    int BoldIndex = 0;
};

class FontLocator {
public:
    // The Debian package to name when no Korean font is installed.
    static constexpr const char* KOREAN_FONT_PACKAGE = "fonts-nanum";

    // The regular (and, when there is one, bold) Korean face; nothing, with *error
    // set to a sentence that names the package to install, when there is none.
    static std::optional<FontFaces> FindKorean(std::string* error = nullptr);
};

}  // namespace engine::desktop
