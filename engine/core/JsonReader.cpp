/*
 * Parses JSON text into a tree and reads it through views that throw LoadError with the file and
 * place of a mismatch. Parse runs the library's SAX parser with a new TreeBuilder on each pass,
 * and parses again after swapping an overflowing number for a marker. The finished tree belongs to
 * the JsonDocument, and Root gives the first view. Find and Entry derive further views, each with
 * a raw pointer into that tree, the shared file label and a longer place. The views work only
 * while the tree exists.
 */
#include "engine/core/JsonReader.h"

#include <cfloat>
#include <cmath>
#include <fstream>
#include <sstream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "engine/core/LoadError.h"

namespace engine {

using nlohmann::json;

namespace {

std::string Quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

// A longer text keeps at most 40 bytes plus the dots. If byte 40 continues a two-byte character,
// cut moves back to 39 and the whole character is dropped.
std::string Shortened(std::string text) {
    constexpr size_t MAX = 40;
    if (text.size() <= MAX) return text;
    size_t cut = MAX;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // not inside a UTF-8 sequence
    return text.substr(0, cut) + "...";
}

// Builds the tree as the parser reads it, refusing what the library would let pass or
// report in its own words: a key written twice, nesting beyond the limit, a number
// beyond the range of a double (reported to parse_error with its place).
//
// A number beyond the range of a double stops the library's parser. The text is then
// parsed again with that number replaced by a marker string, which becomes a binary
// value holding the number's text: JSON text never yields a binary value, so the
// loaders meet it as a number that fails every conversion, named at their own place
// ("object \"Player\": \"rotation\"") instead of a byte offset.
constexpr std::string_view HUGE_MARKER = std::string_view("\0huge:", 6);

class TreeBuilder final : public nlohmann::json_sax<json> {
public:
    explicit TreeBuilder(const std::vector<std::string>& hugeNumbers) : hugeNumbers(hugeNumbers) {}

    json Root;
    std::string Problem;        // set when a handler stopped the parse
    bool HasPosition = false;   // Problem came from the parser, at Position
    size_t Position = 0;
    bool Overflow = false;      // the parser stopped at a number beyond a double, Token
    std::string Token;

    bool null() override { return Add(json(nullptr)); }
    bool boolean(bool v) override { return Add(json(v)); }
    bool number_integer(number_integer_t v) override { return Add(json(v)); }
    bool number_unsigned(number_unsigned_t v) override { return Add(json(v)); }
    bool number_float(number_float_t v, const string_t&) override { return Add(json(v)); }
    bool string(string_t& v) override {
        // Only a marker with a valid index becomes a number; other strings are stored as they are.
        // On the first pass hugeNumbers is empty, so no string is converted.
        if (v.size() > HUGE_MARKER.size() && std::string_view(v).substr(0, HUGE_MARKER.size()) == HUGE_MARKER) {
            const std::string index = v.substr(HUGE_MARKER.size());
            // The digit and length tests come before stoul, which could throw otherwise. "12"
            // gives 12, while "1x" gives SIZE_MAX and fails the bound check below.
            const size_t i = index.find_first_not_of("0123456789") == std::string::npos && index.size() < 6 ? std::stoul(index) : SIZE_MAX;
            if (i < hugeNumbers.size()) {
                const std::string& token = hugeNumbers[i];
                return Add(json::binary(std::vector<std::uint8_t>(token.begin(), token.end())));
            }
        }
        return Add(json(std::move(v)));
    }
    bool binary(binary_t&) override { return Stop("binary values are not JSON text"); }
    bool start_object(std::size_t) override { return Open(json::object()); }
    bool start_array(std::size_t) override { return Open(json::array()); }
    bool end_object() override { return Close(); }
    bool end_array() override { return Close(); }

    // The check has to come before the value arrives, because Place would overwrite the earlier
    // member. An accepted key waits in key_ for the next value or container.
    bool key(string_t& k) override {
        json& object = *stack.back();
        if (object.contains(k)) return Stop("the key " + Quoted(k) + " is written twice" + Inside());
        key_ = std::move(k);
        return true;
    }

    // The parser calls this for its own faults, whereas Stop handles those found by the builder.
    // Id 406 is the library's number overflow, the only case Parse can retry.
    bool parse_error(std::size_t position, const std::string& token, const nlohmann::detail::exception& e) override {
        HasPosition = true;
        Position = position;
        if (e.id == 406) {
            Overflow = true;
            Token = token;
            Problem = "the number " + Shortened(token) + " is beyond the range of a number";
        } else {
            // The library's words after "[json.exception...] parse error at line 1,
            // column 5: " say what it expected ("syntax error while parsing value -
            // invalid literal"); the place is given as the text's own line and column.
            const std::string what = e.what();
            // With "... column 5: syntax error - invalid literal; last read: 'x'", the search for
            // ": " starts at "column " and leaves "syntax error - invalid literal" once the tail
            // from "; last read" is cut.
            const size_t column = what.find("column ");
            const size_t detail = what.find(": ", column == std::string::npos ? 0 : column);
            std::string reason = detail == std::string::npos ? std::string() : what.substr(detail + 2);
            reason = reason.substr(0, reason.find("; last read"));
            Problem = reason.empty() ? std::string("not valid JSON") : "not valid JSON (" + reason + ")";
        }
        return false;
    }

private:
    bool Stop(std::string problem) {
        Problem = std::move(problem);
        return false;
    }

    // " (in "a"/"b"[2])", the place of the object being read.
    [[nodiscard]] std::string Inside() const {
        std::string path;
        // The root's step is empty and adds nothing. Steps "a", "b" and [2] join as "a": "b"[2]; a
        // key's step begins with its quote, so a leading bracket marks an index.
        for (const std::string& step : steps)
            path += (path.empty() || step.empty() || step[0] == '[' ? "" : ": ") + step;
        return path.empty() ? std::string() : " (in " + path + ")";
    }

    // Returns the address where the value now lives, which Open keeps so that later values land
    // inside it. A value arriving with no open container becomes Root.
    json* Place(json&& v) {
        if (stack.empty()) {
            Root = std::move(v);
            return &Root;
        }
        json& parent = *stack.back();
        if (parent.is_array()) {
            parent.push_back(std::move(v));
            return &parent.back();
        }
        json& slot = parent[key_];
        slot = std::move(v);
        return &slot;
    }

    bool Add(json&& v) {
        Place(std::move(v));
        return true;
    }

    bool Open(json&& container) {
        if (stack.size() >= static_cast<size_t>(JsonDocument::MAX_DEPTH))
            return Stop("nested deeper than " + std::to_string(JsonDocument::MAX_DEPTH) + " levels" + Inside());
        std::string step;
        // Worked out before Place adds the container: an array with two entries then has size 2,
        // the new entry's index. The root's empty step keeps steps as long as stack.
        if (!stack.empty()) step = stack.back()->is_array() ? "[" + std::to_string(stack.back()->size()) + "]" : Quoted(key_);
        stack.push_back(Place(std::move(container)));
        steps.push_back(std::move(step));
        return true;
    }

    bool Close() {
        stack.pop_back();
        steps.pop_back();
        return true;
    }

    const std::vector<std::string>& hugeNumbers;
    // Open containers, outermost first. The pointers stay good although arrays reallocate on
    // push_back, because an array gains an entry only while it is the innermost one, when no
    // pointer to its entries is left on the stack.
    std::vector<json*> stack;
    std::vector<std::string> steps;
    std::string key_;
};

// A marker replaced a number: where it starts in the patched text and how much longer
// it is than the number, to give positions in the original text.
struct Patch {
    size_t At = 0;
    // Negative when the number was longer than its marker, as with hundreds of digits.
    std::ptrdiff_t Longer = 0;
};

// Undoes the patches from last to first, as each offset includes the shifts of those before it.
// With patches at 10 and 40, both 9 longer, position 60 becomes 51 and then 42; position 8 stays
// 8.
size_t OriginalPosition(size_t position, const std::vector<Patch>& patches) {
    // Patches are in the order made; each one's place is in the text it was made on.
    for (auto it = patches.rbegin(); it != patches.rend(); ++it)
        if (position > it->At) position = static_cast<size_t>(static_cast<std::ptrdiff_t>(position) - it->Longer);
    return position;
}

}  // namespace

// ---- JsonValue ----

JsonValue::JsonValue(const json& v, std::shared_ptr<const std::string> f, std::string w)
    : value(&v), file(std::move(f)), where(std::move(w)) {}

void JsonValue::Fail(std::string_view what) const {
    throw LoadError(*file + (where.empty() ? "" : ": " + where) + ": " + std::string(what));
}

JsonValue JsonValue::At(std::string w) const { return JsonValue(*value, file, std::move(w)); }

std::string JsonValue::Child(std::string_view step) const {
    return where.empty() ? std::string(step) : where + ": " + std::string(step);
}

bool JsonValue::IsNull() const { return value->is_null(); }
bool JsonValue::IsBool() const { return value->is_boolean(); }
// A binary value is a number too large for a double, so a true result does not mean that Number()
// will succeed.
bool JsonValue::IsNumber() const { return value->is_number() || value->is_binary(); }
bool JsonValue::IsString() const { return value->is_string(); }
bool JsonValue::IsList() const { return value->is_array(); }
bool JsonValue::IsObject() const { return value->is_object(); }

const char* JsonValue::KindName() const {
    switch (value->type()) {
        case json::value_t::null: return "null";
        case json::value_t::boolean: return "true or false";
        case json::value_t::number_integer:
        case json::value_t::number_unsigned:
        case json::value_t::number_float:
        case json::value_t::binary: return "a number";
        case json::value_t::string: return "a string";
        case json::value_t::array: return "a list";
        case json::value_t::object: return "an object";
        default: return "not a value";
    }
}

std::string JsonValue::Text() const {
    if (value->is_binary()) return Shortened(std::string(value->get_binary().begin(), value->get_binary().end()));
    return Shortened(value->dump(-1, ' ', false, json::error_handler_t::replace));
}

void JsonValue::Expected(std::string_view what) const {
    std::string got = KindName();
    if (IsNumber() || IsBool() || IsNull()) got = Text();
    else if (IsString()) got = "the string " + Text();
    Fail("expected " + std::string(what) + ", got " + got);
}

bool JsonValue::Bool() const {
    if (!IsBool()) Expected("true or false");
    return value->get<bool>();
}

// The reference points into the document's tree and lives no longer than it.
const std::string& JsonValue::String() const {
    if (!IsString()) Expected("a string");
    return value->get_ref<const std::string&>();
}

double JsonValue::Number() const {
    if (!IsNumber()) Expected("a number");
    // IsNumber lets binary through, so it has to be stopped before get<double>, which throws the
    // library's own type error for it.
    if (value->is_binary()) Expected("a number within the range of a double (about 1.8e308)");
    // Integers beyond 2^53 lose digits, never range: every 64-bit integer fits a double.
    return value->get<double>();
}

double JsonValue::Number(double min, double max) const {
    const double d = Number();
    // Both ends are allowed, and the negated form also refuses a NaN bound, for which each
    // comparison is false.
    if (!(d >= min && d <= max)) {
        std::ostringstream range;
        range << "a number from " << min << " to " << max;
        Expected(range.str());
    }
    return d;
}

float JsonValue::Float() const {
    const double d = Number();
    if (!(std::fabs(d) <= static_cast<double>(FLT_MAX))) Expected("a number within the range of a float (about 3.4e38)");
    return static_cast<float>(d);
}

int64_t JsonValue::Integer(int64_t min, int64_t max) const {
    bool ok = false;
    int64_t result = 0;
    // The library stores 5 as unsigned, -5 as signed and 5.0 as a float; is_number_integer is true
    // for both integer kinds, hence the second test. Other kinds, binary included, leave ok false.
    if (value->is_number_integer() && !value->is_number_unsigned()) {
        result = value->get<int64_t>();
        ok = true;
    } else if (value->is_number_unsigned()) {
        const uint64_t u = value->get<uint64_t>();
        ok = u <= static_cast<uint64_t>(INT64_MAX);
        result = ok ? static_cast<int64_t>(u) : 0;
    } else if (value->is_number_float()) {
        // The upper bound is strict because INT64_MAX has no exact double and would round up to
        // 2^63. 1.0 passes as 1, and 1.5 differs from its floor.
        const double d = value->get<double>();
        // -2^63 <= d < 2^63: inside the range of int64_t, so the cast is defined.
        ok = d == std::floor(d) && d >= -9223372036854775808.0 && d < 9223372036854775808.0;
        result = ok ? static_cast<int64_t>(d) : 0;
    }
    // ok is tested as well as the range, because the 0 left by a failed conversion may lie between
    // min and max.
    if (!ok || result < min || result > max)
        Expected("a whole number from " + std::to_string(min) + " to " + std::to_string(max));
    return result;
}

int JsonValue::Int(int min, int max) const { return static_cast<int>(Integer(min, max)); }

Value JsonValue::ToValue() const {
    switch (value->type()) {
        case json::value_t::null: return Value();
        case json::value_t::boolean: return Value(value->get<bool>());
        case json::value_t::number_integer:
        case json::value_t::number_unsigned:
        case json::value_t::number_float: return Value(value->get<double>());
        case json::value_t::binary: return Value(Number());  // fails: beyond a double
        case json::value_t::string: return Value(value->get<std::string>());
        case json::value_t::array: {
            ValueList list;
            list.reserve(value->size());
            // Going through Entry gives a nested failure its index in the place.
            for (size_t i = 0; i < value->size(); ++i) list.push_back(Entry(i).ToValue());
            return Value(std::move(list));
        }
        default: Fail("an object is not a field value");
    }
}

void JsonValue::RequireObject() const {
    if (!IsObject()) Expected("an object");
}

void JsonValue::RequireList() const {
    if (!IsList()) Expected("a list");
}

std::optional<JsonValue> JsonValue::Find(std::string_view key) const {
    RequireObject();
    auto it = value->find(key);
    if (it == value->end()) return std::nullopt;
    return JsonValue(*it, file, Child(Quoted(key)));
}

JsonValue JsonValue::Member(std::string_view key) const {
    if (auto v = Find(key)) return *v;
    Fail("the member " + Quoted(key) + " is missing");
}

bool JsonValue::Has(std::string_view key) const {
    RequireObject();
    return value->contains(key);
}

// A null member is present, so it fails in String() instead of giving the fallback; the three
// methods below treat null the same way.
std::string JsonValue::StringOr(std::string_view key, std::string fallback) const {
    auto v = Find(key);
    return v ? v->String() : std::move(fallback);
}

double JsonValue::NumberOr(std::string_view key, double fallback) const {
    auto v = Find(key);
    return v ? v->Number() : fallback;
}

float JsonValue::FloatOr(std::string_view key, float fallback) const {
    auto v = Find(key);
    return v ? v->Float() : fallback;
}

bool JsonValue::BoolOr(std::string_view key, bool fallback) const {
    auto v = Find(key);
    return v ? v->Bool() : fallback;
}

void JsonValue::ForEachMember(const std::function<void(const std::string&, const JsonValue&)>& visit) const {
    RequireObject();
    for (auto it = value->begin(); it != value->end(); ++it) visit(it.key(), JsonValue(it.value(), file, Child(Quoted(it.key()))));
}

size_t JsonValue::Size() const {
    RequireList();
    return value->size();
}

JsonValue JsonValue::Entry(size_t index) const {
    RequireList();
    // The library's const operator[] does not check the index, so this test must come first.
    if (index >= value->size()) Fail("entry " + std::to_string(index) + " is missing");
    return JsonValue((*value)[index], file, (where.empty() ? std::string("entry ") : where) + "[" + std::to_string(index) + "]");
}

void JsonValue::ForEachEntry(const std::function<void(size_t, const JsonValue&)>& visit) const {
    const size_t n = Size();
    for (size_t i = 0; i < n; ++i) visit(i, Entry(i));
}

// ---- JsonDocument ----

JsonDocument::JsonDocument() = default;
// Moving hands over the tree without relocating it, so its views stay usable. Defined here because
// the header only forward-declares json, and destroying the unique_ptr needs the full type.
JsonDocument::JsonDocument(JsonDocument&&) noexcept = default;
JsonDocument& JsonDocument::operator=(JsonDocument&&) noexcept = default;
JsonDocument::~JsonDocument() = default;

// Each pass returns the document, replaces one overflowing number and parses again, or throws. At
// most 64 numbers are replaced, so a 65th is reported as an error with its line and column.
JsonDocument JsonDocument::Parse(std::string_view text, std::string fileName, size_t line) {
    const std::string label = line > 0 ? fileName + ":" + std::to_string(line) : fileName;
    constexpr size_t MAX_HUGE_NUMBERS = 64;
    std::vector<std::string> hugeNumbers;
    std::vector<Patch> patches;
    std::string patched;
    std::string_view current = text;
    for (;;) {
        TreeBuilder builder(hugeNumbers);
        if (json::sax_parse(current.begin(), current.end(), &builder)) {
            JsonDocument doc;
            doc.root = std::make_unique<json>(std::move(builder.Root));
            doc.file = std::make_shared<const std::string>(label);
            return doc;
        }
        // Position counts the bytes read up to the token's end: in [1e309] it is 6 and the number
        // starts at 1. The size test comes first so that the subtraction cannot wrap.
        if (builder.Overflow && hugeNumbers.size() < MAX_HUGE_NUMBERS && builder.Position >= builder.Token.size() &&
            current.substr(builder.Position - builder.Token.size(), builder.Token.size()) == builder.Token) {
            const size_t start = builder.Position - builder.Token.size();
            nlohmann::json marker = std::string(HUGE_MARKER) + std::to_string(hugeNumbers.size());
            const std::string replacement = marker.dump();
            hugeNumbers.push_back(builder.Token);
            patches.push_back({start, static_cast<std::ptrdiff_t>(replacement.size()) - static_cast<std::ptrdiff_t>(builder.Token.size())});
            // Built apart from patched, because from the second replacement on current is a view
            // of patched itself.
            std::string next;
            next.reserve(current.size() + replacement.size());
            next.append(current.substr(0, start)).append(replacement).append(current.substr(builder.Position));
            patched = std::move(next);
            current = patched;
            continue;
        }
        if (!builder.HasPosition) throw LoadError(label + ": " + builder.Problem);
        // A byte offset into a line and column a person can find.
        const size_t position = OriginalPosition(builder.Position, patches);
        size_t at = line > 0 ? line : 1, column = 1;
        const size_t end = position > 0 ? position - 1 : 0;
        for (size_t i = 0; i < end && i < text.size(); ++i) {
            if (text[i] == '\n') {
                ++at;
                column = 1;
            } else {
                ++column;
            }
        }
        throw LoadError(fileName + ":" + std::to_string(at) + ":" + std::to_string(column) + ": " + builder.Problem);
    }
}

JsonDocument JsonDocument::Load(const std::filesystem::path& file) { return Parse(ReadDataFile(file), file.string()); }

// Needs a document that still owns its tree; one that was moved from has a null root.
JsonValue JsonDocument::Root() const { return JsonValue(*root, file, ""); }

std::string ReadDataFile(const std::filesystem::path& file, std::uintmax_t maxBytes) {
    std::error_code ec;
    const auto status = std::filesystem::status(file, ec);
    if (!std::filesystem::exists(status)) throw LoadError(file.string() + ": no such file");
    if (!std::filesystem::is_regular_file(status)) throw LoadError(file.string() + ": not a file");
    const std::uintmax_t size = std::filesystem::file_size(file, ec);
    if (ec) throw LoadError(file.string() + ": cannot be read (" + ec.message() + ")");
    // Checked before the string is allocated. A file of exactly maxBytes is accepted, and the
    // shift turns 67108864 bytes into 64 MiB for the message.
    if (size > maxBytes)
        throw LoadError(file.string() + ": " + std::to_string(size) + " bytes; a data file holds at most " + std::to_string(maxBytes >> 20) + " MiB");
    std::ifstream in(file, std::ios::binary);
    if (!in) throw LoadError(file.string() + ": cannot be read");
    std::string text(static_cast<size_t>(size), '\0');
    in.read(text.data(), static_cast<std::streamsize>(size));
    // A file that shrank after its size was taken gives a short read and fails here. An empty file
    // passes and returns empty text.
    if (in.gcount() != static_cast<std::streamsize>(size) || in.bad()) throw LoadError(file.string() + ": cannot be read");
    return text;
}

}  // namespace engine
