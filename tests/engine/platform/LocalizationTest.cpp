/*
 * Checks that a phrase table loads from JSON, answers lookups by name and rejects malformed input
 * with a message that points at the problem. Load reads a file and LoadText takes the text
 * directly with a name to use in errors; both return false on failure and describe it through the
 * optional error pointer. A failed load must leave the earlier phrases in place. SplitLines is
 * tested separately as the step that turns a phrase into its lines, and the last test loads the
 * real content file.
 */
#include "engine/platform/Localization.h"

#include "TempDir.h"

#include <gtest/gtest.h>

namespace engine {
namespace {

using test::TempDir;

// A raw string, so each \n inside a phrase reaches the parser as a JSON escape and becomes a real
// line break only when parsed.
constexpr const char* GOOD = R"({
  "version": 1,
  "language": "ko",
  "phrases": {
    "Story1": "셀: 여기는 어디지?\n본: 몸 속이야.",
    "Chest": "첫째\n둘째",
    "Empty": ""
  }
})";

TEST(LocalizationTest, FindsPhrasesAndTellsMissingFromEmpty) {
    TempDir dir;
    test::WriteFile(dir / "ko.json", GOOD);
    Localization table;
    std::string error;
    ASSERT_TRUE(table.Load(dir / "ko.json", &error)) << error;

    EXPECT_EQ(table.Language(), "ko");
    EXPECT_EQ(table.Find("Story1"), "셀: 여기는 어디지?\n본: 몸 속이야.");
    EXPECT_EQ(table.Find("Chest"), "첫째\n둘째");
    // Compared with a filled optional so that a phrase that exists but is empty can't pass for a
    // missing one, which gives nullopt.
    EXPECT_EQ(table.Find("Empty"), std::optional<std::string>(""));
    EXPECT_EQ(table.Find("Story2"), std::nullopt);
    EXPECT_EQ(table.Find("story1"), std::nullopt) << "names are case-sensitive";
}

TEST(LocalizationTest, BrokenFilesNameTheFileAndTheProblem) {
    // The expected text is searched for anywhere in the message, so wording around it may change.
    // The last field only labels failures.
    struct Case {
        const char* text;
        const char* expected;  // part of the message after "ko.json"
        const char* why;
    };
    const Case cases[] = {
        {"{\n  \"version\": 1,\n  \"language\": \"ko\"\n  \"phrases\": {}\n}", ":4:11: not valid JSON", "missing comma"},
        {"{ \"version\": 1, \"language\": \"ko\", \"phrases\": { \"Chest\": 3 } }",
         "phrase \"Chest\" is a number, expected a string", "non-string phrase"},
        {"{ \"version\": 1, \"language\": \"ko\", \"phrases\": { \"Story1\": [\"a\"] } }",
         "phrase \"Story1\" is an array", "array phrase"},
        {"{ \"language\": \"ko\", \"phrases\": {} }", "missing member \"version\"", "no version"},
        {"{ \"version\": 2, \"language\": \"ko\", \"phrases\": {} }", "\"version\" is 2, expected 1", "future version"},
        {"{ \"version\": 1, \"phrases\": {} }", "missing member \"language\"", "no language"},
        {"{ \"version\": 1, \"language\": \"ko\" }", "missing member \"phrases\"", "no phrases"},
        {"{ \"version\": 1, \"language\": \"ko\", \"phrases\": [] }", "\"phrases\" is an array, expected an object",
         "phrases as a list"},
        {"{ \"version\": 1, \"language\": \"ko\", \"phrases\": {}, \"phrase\": {} }", "unknown member \"phrase\"",
         "misspelt member"},
        {"{ \"version\": 1, \"language\": \"ko\", \"phrases\": { \"Chest\": \"a\", \"Chest\": \"b\" } }",
         "the key \"Chest\" is written twice (in \"phrases\")", "a duplicate would drop a text silently"},
        {"[1, 2]", "the top level is an array", "not an object"},
        {"{ \"version\": 1, \"language\": \"ko\", \"phrases\": { \"Chest\": \"\xff\" } }", "not valid JSON",
         "invalid UTF-8"},
        {"", "not valid JSON", "empty file"},
        // Numbers the JSON library would have thrown its own exception for.
        {"{ \"version\": 1, \"language\": \"ko\", \"phrases\": { \"Chest\": 1e309 } }",
         "phrase \"Chest\" is a number, expected a string", "a number beyond a double"},
        {"{ \"version\": 1e309, \"language\": \"ko\", \"phrases\": {} }", "\"version\" is 1e309, expected 1", "a version beyond a double"},
    };
    for (const auto& c : cases) {
        Localization table;
        // Fills the table first, so that each failed load has something it could damage.
        ASSERT_TRUE(table.LoadText(GOOD, "good.json"));
        std::string error;
        EXPECT_FALSE(table.LoadText(c.text, "content/locale/ko.json", &error)) << c.why;
        // The name passed in must lead the message, as LoadText has no file of its own to name.
        EXPECT_TRUE(error.starts_with("content/locale/ko.json:")) << c.why << ": " << error;
        EXPECT_NE(error.find(c.expected), std::string::npos) << c.why << ": " << error;
        EXPECT_EQ(table.Find("Chest"), "첫째\n둘째") << "a failed load leaves the table as it was (" << c.why << ")";
    }
}

TEST(LocalizationTest, AMissingFileIsNamed) {
    TempDir dir;
    Localization table;
    std::string error;
    EXPECT_FALSE(table.Load(dir / "nope.json", &error));
    EXPECT_NE(error.find((dir / "nope.json").string()), std::string::npos) << error;
    // The table was never loaded, so this also shows that a lookup in an empty table is allowed.
    EXPECT_EQ(table.Find("Chest"), std::nullopt);
}

TEST(LocalizationTest, APhraseSplitsIntoItsLinesKeepingEmptyOnes) {
    // The number of lines is the number of breaks plus one: "a\n\nb" has two breaks and gives
    // three lines. So a final break adds an empty last line, and empty text still gives one line.
    const std::pair<std::string_view, std::vector<std::string>> cases[] = {
        {"", {""}},
        {"셀: 안녕", {"셀: 안녕"}},
        {"a\nb", {"a", "b"}},
        {"a\n\nb", {"a", "", "b"}},
        {"a\n", {"a", ""}},
        {"\n", {"", ""}},
    };
    for (const auto& [text, lines] : cases) EXPECT_EQ(SplitLines(text), lines) << text;
}

TEST(LocalizationTest, TheShippedPhraseFileLoads) {
    Localization table;
    std::string error;
    // The content folder comes from a macro set at build time, so the test does not depend on the
    // working directory.
    ASSERT_TRUE(table.Load(std::filesystem::path(SLINGCELL_CONTENT_DIR) / "locale" / "ko.json", &error)) << error;
    EXPECT_EQ(table.Language(), "ko");
    ASSERT_TRUE(table.Find("Story1").has_value());
    // Checks only the speaker prefix, so the story text can be edited without breaking the test.
    EXPECT_TRUE(table.Find("Story1")->starts_with("셀: ") || table.Find("Story1")->starts_with("본: "));
}

}  // namespace
}  // namespace engine
