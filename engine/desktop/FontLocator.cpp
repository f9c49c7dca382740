/*
 * Asks fontconfig for a regular and a bold TrueType face that covers Korean and returns their file
 * paths and face indices. FindKorean loads one configuration, runs Match against it for each
 * weight and destroys it before returning. Match copies the path out of the matched pattern, so
 * the result holds no pointer into fontconfig's memory.
 */
#include "engine/desktop/FontLocator.h"

#include <fontconfig/fontconfig.h>

namespace engine::desktop {

namespace {

// The best Korean face of this weight, or nothing when the best match lacks Korean.
std::optional<std::pair<std::filesystem::path, int>> Match(FcConfig* config, int weight) {
    FcPattern* pattern = FcPatternCreate();
    if (!pattern) return std::nullopt;
    FcLangSet* langs = FcLangSetCreate();
    FcLangSetAdd(langs, reinterpret_cast<const FcChar8*>("ko"));
    FcPatternAddLangSet(pattern, FC_LANG, langs);
    // The pattern holds its own copy of the language set, so this one can go at once.
    FcLangSetDestroy(langs);
    FcPatternAddInteger(pattern, FC_WEIGHT, weight);
    FcPatternAddString(pattern, FC_FONTFORMAT, reinterpret_cast<const FcChar8*>("TrueType"));
    // Both substitutions must run before FcFontMatch: the first applies the configuration's rules,
    // the second fills in properties still unset.
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);

    std::optional<std::pair<std::filesystem::path, int>> found;
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, pattern, &result);
    if (match) {
        FcLangSet* has = nullptr;
        FcChar8* file = nullptr;
        int index = 0;
        // Stays regular when the match reports no weight, so a bold request then fails the test
        // below.
        int matchedWeight = FC_WEIGHT_REGULAR;
        FcPatternGetInteger(match, FC_WEIGHT, 0, &matchedWeight);
        FcPatternGetInteger(match, FC_INDEX, 0, &index);
        bool korean = FcPatternGetLangSet(match, FC_LANG, 0, &has) == FcResultMatch &&
                      FcLangSetHasLang(has, reinterpret_cast<const FcChar8*>("ko")) != FcLangDifferentLang;
        // The nearest font may be far from the weight asked for. A regular request takes whatever
        // weight comes; a bold one needs at least demibold, so a regular face is not passed off as
        // bold.
        bool weightOk = weight < FC_WEIGHT_BOLD || matchedWeight >= FC_WEIGHT_DEMIBOLD;
        // The file string belongs to match, so the path is built before the pattern is destroyed.
        if (korean && weightOk && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file)
            found = std::make_pair(std::filesystem::path(reinterpret_cast<const char*>(file)), index);
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return found;
}

}  // namespace

std::optional<FontFaces> FontLocator::FindKorean(std::string* error) {
    // FcInitLoadConfigAndFonts gives a configuration of our own, freed below, so
    // nothing of fontconfig stays allocated after the look-up.
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config) {
        if (error) *error = std::string("fontconfig could not be initialised; install the Debian package ") + KOREAN_FONT_PACKAGE;
        return std::nullopt;
    }
    std::optional<FontFaces> faces;
    if (auto regular = Match(config, FC_WEIGHT_REGULAR)) {
        faces = FontFaces{};
        faces->Regular = regular->first;
        faces->RegularIndex = regular->second;
        // A bold face counts only when it lies in another file than the regular one; otherwise
        // Bold stays empty.
        if (auto bold = Match(config, FC_WEIGHT_BOLD); bold && bold->first != regular->first) {
            faces->Bold = bold->first;
            faces->BoldIndex = bold->second;
        }
    } else if (error) {
        *error = std::string("no font with Korean characters was found through fontconfig, so the game's texts "
                             "cannot be drawn: install the Debian package ") + KOREAN_FONT_PACKAGE +
                 " (sudo apt install " + KOREAN_FONT_PACKAGE + ")";
    }
    FcConfigDestroy(config);
    return faces;
}

}  // namespace engine::desktop
