// The JSON value reader every loader reads through: a fault in the text or a value of
// the wrong kind or range gives a LoadError naming the file and the place, never the
// JSON library's own text and never an undefined conversion.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/JsonReader.h"
#include "engine/core/LoadError.h"

namespace engine {
namespace {

// Runs f and turns the outcome into one string: the LoadError's message, another std::exception's
// message behind a "not a LoadError: " prefix, or "(no error)". Because of the prefix, a check
// that wants the file name at position 0 also fails when the wrong exception type comes out.
std::string ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const LoadError& e) {
        return e.what();
    } catch (const std::exception& e) {
        return std::string("not a LoadError: ") + e.what();
    }
    return "(no error)";
}

TEST(JsonReader, FaultsOfTheTextNameTheFileLineAndColumn) {
    struct Case {
        const char* what;
        std::string text;
        std::string expected;
    };
    // One bracket pair more than the limit, closed correctly, so the text is well-formed JSON and
    // depth alone can be the reason to refuse it. The expected message spells out 64, so a change
    // to MAX_DEPTH has to be made in the table too.
    std::string deep(JsonDocument::MAX_DEPTH + 1, '[');
    deep += std::string(JsonDocument::MAX_DEPTH + 1, ']');
    const Case cases[] = {
        {"broken syntax", "{\"a\": 1,\n  oops}", "f.json:2:3: not valid JSON"},
        {"an unfinished file", "{\"a\": [1, 2", "f.json:1:12: not valid JSON"},
        {"a key written twice", "{\"phrases\": {\"A\": \"x\", \"A\": \"y\"}}", "f.json: the key \"A\" is written twice (in \"phrases\")"},
        {"nesting too deep", deep, "f.json: nested deeper than 64 levels"},
        {"a syntax fault after a huge number", "{\"a\": 1e999,\n \"b\": tru}", "f.json:2:10: not valid JSON (syntax error while parsing value - invalid literal)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string error = ErrorOf([&] { (void)JsonDocument::Parse(c.text, "f.json"); });
        // The message has to begin with the expected text; what follows it is left open, so the
        // table needn't repeat the whole reason.
        EXPECT_EQ(error.find(c.expected), 0u) << error;
        EXPECT_EQ(error.find("json.exception"), std::string::npos) << error;
    }
    // One line of a file of lines is named by its number.
    EXPECT_EQ(ErrorOf([] { (void)JsonDocument::Parse("{\"dt\": x}", "r.jsonl", 7); }).find("r.jsonl:7:8: not valid JSON"), 0u);
}

TEST(JsonReader, ConversionsCheckKindAndRangeAndNameThePlace) {
    // Numbers no double can hold, such as 1e309, must get through Parse here: the fault belongs to
    // the read that asks for the number, and its message still quotes the number as it was
    // written.
    const JsonDocument doc = JsonDocument::Parse(
        R"({"name": 5, "point": 1, "id": 5e77, "version": 1.8e20, "rotation": 1e309, "big": -1e-400,
            "half": 2.5, "huge": 18446744073709551615, "wide": 1e39, "list": [1, 1e400, "x"]})",
        "m.tmj");
    // The label given to At becomes part of the place in later messages, as in "m.tmj: object 4:
    // \"name\"".
    const JsonValue root = doc.Root().At("object 4");
    struct Case {
        const char* what;
        std::function<void()> read;
        std::string expected;
    };
    // The lambdas hold root by reference and run later, in the loop below, so root and doc have to
    // live to the end of the test.
    const Case cases[] = {
        {"a number for a string", [&] { (void)root.Member("name").String(); }, "m.tmj: object 4: \"name\": expected a string, got 5"},
        {"a number for a bool", [&] { (void)root.Member("point").Bool(); }, "\"point\": expected true or false, got 1"},
        {"an id beyond int", [&] { (void)root.Member("id").Int(0); }, "\"id\": expected a whole number from 0 to 2147483647, got 5e+77"},
        {"a version beyond int64", [&] { (void)root.Member("version").Integer(1, 1); }, "\"version\": expected a whole number from 1 to 1, got 1.8e+20"},
        {"a number beyond a double", [&] { (void)root.Member("rotation").Number(); }, "\"rotation\": expected a number within the range of a double (about 1.8e308), got 1e309"},
        {"the same as a float", [&] { (void)root.Member("rotation").Float(); }, "\"rotation\": expected a number within the range of a double"},
        {"the same as a field value", [&] { (void)root.Member("rotation").ToValue(); }, "\"rotation\": expected a number within the range of a double"},
        {"a fraction for a whole number", [&] { (void)root.Member("half").Int(); }, "\"half\": expected a whole number"},
        {"an unsigned beyond int64", [&] { (void)root.Member("huge").Integer(0, INT64_MAX); }, "\"huge\": expected a whole number"},
        {"beyond a float", [&] { (void)root.Member("wide").Float(); }, "\"wide\": expected a number within the range of a float"},
        {"an entry", [&] { (void)root.Member("list").Entry(1).Number(); }, "\"list\"[1]: expected a number within the range of a double"},
        {"a missing member", [&] { (void)root.Member("x"); }, "m.tmj: object 4: the member \"x\" is missing"},
        {"members of a list", [&] { (void)root.Member("list").Find("x"); }, "\"list\": expected an object, got a list"},
        {"out of a range", [&] { (void)root.Member("half").Number(0, 1); }, "\"half\": expected a number from 0 to 1, got 2.5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string error = ErrorOf(c.read);
        // Several table entries leave out the start of the message, so the text may stand
        // anywhere; the next check pins the file name to the front.
        EXPECT_NE(error.find(c.expected), std::string::npos) << error;
        EXPECT_EQ(error.find("m.tmj"), 0u) << error;
    }
    // What is in range reads as written; a tiny number is zero, not an error.
    EXPECT_EQ(root.Member("big").Number(), 0.0);
    // The same member was refused by Number(0, 1) above: the range belongs to the call, not to the
    // stored value.
    EXPECT_EQ(root.Member("half").Float(), 2.5f);
    // Entry 1 of this list is 1e400, yet entry 0 reads normally, so a number out of range spoils
    // just its own read.
    EXPECT_EQ(root.Member("list").Entry(0).Int(), 1);
    // 3.0 counts as a whole number because its fraction is zero, while 2.5 was refused above.
    EXPECT_EQ(JsonDocument::Parse("{\"n\": 3.0}", "f").Root().Member("n").Int(1, 5), 3);
}

}  // namespace
}  // namespace engine
