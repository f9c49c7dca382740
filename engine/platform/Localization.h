#pragma once
// The localisation table: phrases looked up by name, read from a phrase file such as
// content/locale/ko.json:
//
//   { "version": 1, "language": "ko",
//     "phrases": { "Story1": "셀: ...\n본: ...", "Chest": "..." } }
//
// Every member is required; "version" must be 1; every phrase must be a string; no
// other members are allowed at the top level and a phrase name may appear once.
// Texts are returned exactly as written (UTF-8, line feeds kept).
//
// Not thread-safe for Load; Find may be called from any thread while nothing loads.

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// A phrase cut at every line feed into its lines, in order, empty lines included ("" is
// one empty line; a trailing line feed ends in an empty line).
std::vector<std::string> SplitLines(std::string_view text);

class Localization {
public:
    // An empty table: every Find reports missing.
    Localization() = default;

    // Replaces the table with the phrases of file. On failure the table is left as it
    // was and *error (when given) names the file and the problem: line and column for
    // malformed JSON, the member for a wrong or missing member, the phrase for a phrase
    // that is not a string or appears twice.
    bool Load(const std::filesystem::path& file, std::string* error = nullptr);

    // The same for text already in memory; sourceName stands for the file in errors.
    bool LoadText(std::string_view text, std::string_view sourceName, std::string* error = nullptr);

    // The phrase's text, or nothing when the table has no phrase of that name (an
    // empty phrase is an empty string, not nothing).
    [[nodiscard]] std::optional<std::string> Find(std::string_view name) const;

    // The "language" member of the loaded file; empty before a successful load.
    [[nodiscard]] const std::string& Language() const { return language; }

    [[nodiscard]] std::size_t Size() const { return phrases.size(); }

private:
    std::string language;
    std::map<std::string, std::string, std::less<>> phrases;
};

}  // namespace engine
