#include "engine/platform/Localization.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <set>
#include <sstream>

namespace engine {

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

using Json = nlohmann::json;

const char* KindOf(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::object: return "an object";
        case Json::value_t::array: return "an array";
        case Json::value_t::string: return "a string";
        case Json::value_t::boolean: return "a boolean";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
        case Json::value_t::number_float: return "a number";
        default: return "not a value";
    }
}

// nlohmann's messages start with "[json.exception.parse_error.101] "; the part
// after it ("parse error at line 3, column 7: ...") is what a designer needs.
std::string WithoutExceptionId(const std::string& what) {
    const auto close = what.find("] ");
    return what.starts_with("[json.exception.") && close != std::string::npos ? what.substr(close + 2) : what;
}

bool Fail(std::string* error, std::string_view source, const std::string& problem) {
    if (error) *error = std::string(source) + ": " + problem;
    return false;
}

}  // namespace

bool Localization::Load(const std::filesystem::path& file, std::string* error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return Fail(error, file.string(), "cannot be opened");
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return Fail(error, file.string(), "cannot be read");
    return LoadText(text.str(), file.string(), error);
}

bool Localization::LoadText(std::string_view text, std::string_view sourceName, std::string* error) {
    // The parser keeps only the last of two equal keys; a duplicate phrase name would
    // silently drop a text, so the callback notes keys seen inside "phrases".
    std::string duplicate;
    std::set<std::string> seenPhrases;
    bool inPhrases = false;
    auto watch = [&](int depth, Json::parse_event_t event, Json& parsed) {
        if (event == Json::parse_event_t::key && depth == 1) {
            inPhrases = parsed.is_string() && parsed.get_ref<const std::string&>() == "phrases";
        } else if (event == Json::parse_event_t::key && depth == 2 && inPhrases && duplicate.empty()) {
            const auto& name = parsed.get_ref<const std::string&>();
            if (!seenPhrases.insert(name).second) duplicate = name;
        }
        return true;
    };

    Json root;
    try {
        root = Json::parse(text.begin(), text.end(), watch);
    } catch (const Json::parse_error& e) {
        return Fail(error, sourceName, "invalid JSON: " + WithoutExceptionId(e.what()));
    }
    if (!root.is_object()) return Fail(error, sourceName, std::string("the top level is ") + KindOf(root) + ", expected an object");

    for (const auto& [member, value] : root.items()) {
        if (member != "version" && member != "language" && member != "phrases") {
            return Fail(error, sourceName, "unknown member \"" + member + "\" (expected version, language, phrases)");
        }
    }
    const auto version = root.find("version");
    if (version == root.end()) return Fail(error, sourceName, "missing member \"version\"");
    if (!version->is_number_integer() || version->get<long long>() != FORMAT_VERSION) {
        return Fail(error, sourceName, "\"version\" is " + version->dump() + ", expected " + std::to_string(FORMAT_VERSION));
    }
    const auto lang = root.find("language");
    if (lang == root.end()) return Fail(error, sourceName, "missing member \"language\"");
    if (!lang->is_string()) return Fail(error, sourceName, std::string("\"language\" is ") + KindOf(*lang) + ", expected a string");
    const auto list = root.find("phrases");
    if (list == root.end()) return Fail(error, sourceName, "missing member \"phrases\"");
    if (!list->is_object()) return Fail(error, sourceName, std::string("\"phrases\" is ") + KindOf(*list) + ", expected an object");
    if (!duplicate.empty()) return Fail(error, sourceName, "phrase \"" + duplicate + "\" appears more than once");

    std::map<std::string, std::string, std::less<>> loaded;
    for (const auto& [name, value] : list->items()) {
        if (!value.is_string()) {
            return Fail(error, sourceName, "phrase \"" + name + "\" is " + KindOf(value) + ", expected a string");
        }
        loaded.emplace(name, value.get<std::string>());
    }
    phrases = std::move(loaded);
    language = lang->get<std::string>();
    return true;
}

std::optional<std::string> Localization::Find(std::string_view name) const {
    const auto found = phrases.find(name);
    if (found == phrases.end()) return std::nullopt;
    return found->second;
}

}  // namespace engine
