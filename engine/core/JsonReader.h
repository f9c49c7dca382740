#pragma once
// Reading JSON data files (scenes, templates, project.json, Tiled maps, the phrase
// table, replay lines) with the place of every value.
//
// `JsonDocument` parses text once and turns every fault of it into an
// engine::LoadError with the line and column: broken syntax, a number beyond the range
// of a double (1e309), a key written twice in one object (the parser would keep only
// the last), nesting deeper than MAX_DEPTH. `JsonValue` is a view of one value that
// knows where it sits: the file and the steps inside it ("object \"Player\": \"tag\"").
// Every conversion checks the kind and the range and fails naming that place:
//
//   content/maps/Map_3_.tmj: object 12: "name": expected a string, got a number
//   mem:4: "n": expected a whole number from 1 to 100000, got 1e+77
//
// so neither the JSON library's own text nor an undefined conversion (a double out of
// the range of an int or a float) can come out of a loader. Numbers are finite once
// parsed. A JsonValue refers into its document: keep the document alive while it is used.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "engine/core/Value.h"

namespace engine {

class JsonValue {
public:
    JsonValue(const nlohmann::json& value, std::shared_ptr<const std::string> file, std::string where);

    // The file, and the place inside it ("" for the top of the file).
    [[nodiscard]] const std::string& File() const { return *file; }
    [[nodiscard]] const std::string& Where() const { return where; }
    // Throws LoadError "<file>: <where>: <what>".
    [[noreturn]] void Fail(std::string_view what) const;
    // The same value reported at another place (a name a person recognises, such as
    // "object \"Player\"" instead of "\"objects\"[3]").
    [[nodiscard]] JsonValue At(std::string where) const;

    [[nodiscard]] bool IsNull() const;
    [[nodiscard]] bool IsBool() const;
    [[nodiscard]] bool IsNumber() const;
    [[nodiscard]] bool IsString() const;
    [[nodiscard]] bool IsList() const;
    [[nodiscard]] bool IsObject() const;
    // "null", "true or false", "a number", "a string", "a list", "an object".
    [[nodiscard]] const char* KindName() const;
    // The value as JSON text, shortened for a message.
    [[nodiscard]] std::string Text() const;

    // Each of these fails (naming the place) when the value is of another kind or out
    // of the range.
    [[nodiscard]] bool Bool() const;
    [[nodiscard]] const std::string& String() const;
    [[nodiscard]] double Number() const;
    [[nodiscard]] double Number(double min, double max) const;
    // A number within the range of a float.
    [[nodiscard]] float Float() const;
    // A whole number from min to max (1.0 counts; 1.5 and 1e20 for an int do not).
    [[nodiscard]] int64_t Integer(int64_t min, int64_t max) const;
    [[nodiscard]] int Int(int min = INT32_MIN, int max = INT32_MAX) const;
    // A field value (null, bool, number, string or list of those); an object fails.
    [[nodiscard]] Value ToValue() const;

    // Members of an object (failing when this is not one): Find gives nothing for a
    // missing key, Member fails for one. A member's place is "<where>: \"<key>\"".
    [[nodiscard]] std::optional<JsonValue> Find(std::string_view key) const;
    [[nodiscard]] JsonValue Member(std::string_view key) const;
    [[nodiscard]] bool Has(std::string_view key) const;
    // Optional members of a kind: the fallback when missing, a failure when of
    // another kind.
    [[nodiscard]] std::string StringOr(std::string_view key, std::string fallback) const;
    [[nodiscard]] double NumberOr(std::string_view key, double fallback) const;
    [[nodiscard]] float FloatOr(std::string_view key, float fallback) const;
    [[nodiscard]] bool BoolOr(std::string_view key, bool fallback) const;
    // Every member in key order.
    void ForEachMember(const std::function<void(const std::string& key, const JsonValue& value)>& visit) const;

    // Entries of a list (failing when this is not one); an entry's place is
    // "<where>[<index>]".
    [[nodiscard]] size_t Size() const;
    [[nodiscard]] JsonValue Entry(size_t index) const;
    void ForEachEntry(const std::function<void(size_t index, const JsonValue& value)>& visit) const;

    // The parsed value itself, for code that writes JSON back out.
    [[nodiscard]] const nlohmann::json& Raw() const { return *value; }

private:
    [[nodiscard]] std::string Child(std::string_view step) const;
    [[noreturn]] void Expected(std::string_view what) const;
    void RequireObject() const;
    void RequireList() const;

    const nlohmann::json* value;
    std::shared_ptr<const std::string> file;
    std::string where;
};

class JsonDocument {
public:
    // Deeper nesting than this is refused (no file of the game comes near it; deep
    // nesting would only cost stack in the loaders that walk it).
    static constexpr int MAX_DEPTH = 64;
    // Larger files are refused before they are read.
    static constexpr std::uintmax_t MAX_FILE_BYTES = 64u << 20;

    // Throws LoadError "<file>:<line>:<column>: <problem>" for text that is not one
    // JSON value, "<file>: ..." for the rest. When the text is one line of a file of
    // lines (a replay), line is its number: messages then say "<file>:<line>".
    static JsonDocument Parse(std::string_view text, std::string file, size_t line = 0);
    // Throws LoadError naming the file when it is missing, unreadable or too large.
    static JsonDocument Load(const std::filesystem::path& file);

    JsonDocument(JsonDocument&&) noexcept;
    JsonDocument& operator=(JsonDocument&&) noexcept;
    ~JsonDocument();

    [[nodiscard]] JsonValue Root() const;

private:
    JsonDocument();
    std::unique_ptr<nlohmann::json> root;
    std::shared_ptr<const std::string> file;
};

// The whole text of a data file; throws LoadError naming the file when it is missing,
// is not a regular file, cannot be read or is larger than maxBytes.
std::string ReadDataFile(const std::filesystem::path& file, std::uintmax_t maxBytes = JsonDocument::MAX_FILE_BYTES);

}  // namespace engine
