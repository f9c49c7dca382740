/*
 * Turns phrase files into a lookup table and cuts texts into lines. Loading from a file only reads
 * the text and passes it to the in-memory loader, which checks the document's members in turn and
 * gives up at the first problem it reports. Parsed phrases gather in a local map that replaces the
 * table once the checks are done. Problems reach the caller as a false return and an optional
 * message, whether a check found them or a LoadError was thrown.
 */
#include "engine/platform/Localization.h"

#include "engine/core/JsonReader.h"
#include "engine/core/LoadError.h"

namespace engine {

// Each pass takes the text from start up to the next line feed. For "a\n\nb" start goes 0, 2, 3
// and the lines are "a", "", "b". After a trailing line feed start equals the text's size, which
// substr still accepts and returns as an empty piece. Carriage returns stay in the lines.
std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find('\n', start);
        lines.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return lines;
        start = end + 1;
    }
}

namespace {

constexpr int FORMAT_VERSION = 1;

// Returns false in every case, so a check can report and leave in one return statement; error may
// be null.
bool Fail(std::string* error, std::string_view source, const std::string& problem) {
    if (error) *error = std::string(source) + ": " + problem;
    return false;
}

const char* KindOf(const JsonValue& value) {
    if (value.IsBool()) return "a boolean";
    if (value.IsList()) return "an array";
    return value.KindName();
}

}  // namespace

bool Localization::Load(const std::filesystem::path& file, std::string* error) {
    std::string text;
    try {
        text = ReadDataFile(file);
    } catch (const LoadError& e) {
        if (error) *error = e.what();
        return false;
    }
    return LoadText(text, file.string(), error);
}

bool Localization::LoadText(std::string_view text, std::string_view sourceName, std::string* error) {
    try {
        // The reader refuses a key written twice: a duplicate phrase name would
        // silently drop a text.
        const JsonDocument doc = JsonDocument::Parse(text, std::string(sourceName));
        const JsonValue root = doc.Root();
        if (!root.IsObject()) return Fail(error, sourceName, std::string("the top level is ") + KindOf(root) + ", expected an object");

        std::string unknown;
        root.ForEachMember([&](const std::string& member, const JsonValue&) {
            if (unknown.empty() && member != "version" && member != "language" && member != "phrases") unknown = member;
        });
        if (!unknown.empty()) return Fail(error, sourceName, "unknown member \"" + unknown + "\" (expected version, language, phrases)");
        const auto version = root.Find("version");
        if (!version) return Fail(error, sourceName, "missing member \"version\"");
        // Compared as text, so a number whose text reads 1.0 is refused although it equals 1.
        if (!version->IsNumber() || version->Text() != std::to_string(FORMAT_VERSION))
            return Fail(error, sourceName, "\"version\" is " + version->Text() + ", expected " + std::to_string(FORMAT_VERSION));
        const auto lang = root.Find("language");
        if (!lang) return Fail(error, sourceName, "missing member \"language\"");
        if (!lang->IsString()) return Fail(error, sourceName, std::string("\"language\" is ") + KindOf(*lang) + ", expected a string");
        const auto list = root.Find("phrases");
        if (!list) return Fail(error, sourceName, "missing member \"phrases\"");
        if (!list->IsObject()) return Fail(error, sourceName, std::string("\"phrases\" is ") + KindOf(*list) + ", expected an object");

        std::map<std::string, std::string, std::less<>> loaded;
        std::string wrong;
        list->ForEachMember([&](const std::string& name, const JsonValue& value) {
            // Keeps the message about the first bad phrase; later members are passed over.
            if (!wrong.empty()) return;
            if (!value.IsString()) wrong = "phrase \"" + name + "\" is " + KindOf(value) + ", expected a string";
            else loaded.emplace(name, value.String());
        });
        if (!wrong.empty()) return Fail(error, sourceName, wrong);
        // The table is first touched here, so every earlier return leaves the old phrases and
        // language in place together.
        phrases = std::move(loaded);
        language = lang->String();
        return true;
    } catch (const LoadError& e) {
        // The message is passed on as thrown, without the source prefix that Fail adds.
        if (error) *error = e.what();
        return false;
    }
}

// The map's std::less<> lets it search by string_view without building a string. The result is a
// copy, so it outlives a later load.
std::optional<std::string> Localization::Find(std::string_view name) const {
    const auto found = phrases.find(name);
    if (found == phrases.end()) return std::nullopt;
    return found->second;
}

}  // namespace engine
