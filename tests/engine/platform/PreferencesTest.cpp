/*
 * Exercises the preferences store against real SQLite files in a temporary folder. A typical test
 * writes through one store, closes it at the end of a block and reads through a second one, so
 * that the values must have come from the file. Raw SQLite calls play the other program: they
 * plant odd rows, change the format or hold a lock. The recurring questions are whether a write's
 * return value tells the truth about the file, whether the store still works in memory when the
 * file cannot be used, and whether a file it cannot use keeps its bytes.
 */
#include "engine/platform/Preferences.h"

#include "engine/core/Runtime.h"
#include "engine/platform/PlatformServices.h"

#include "LogCapture.h"
#include "TempDir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <bit>
#include <functional>
#include <limits>
#include <map>
#include <set>

namespace engine {
namespace {

using test::LogCapture;
using test::TempDir;

// Each test gets a folder of its own. Nothing exists at the path in file until a store or a helper
// creates it, so a test can choose what the store finds there.
class PreferencesTest : public ::testing::Test {
public:  // the case tables below prepare files through these
    TempDir dir;
    // Initialized from dir, so it has to stay declared after it.
    std::filesystem::path file = dir / "preferences.db";

    // Runs SQL on the file directly, as another program would.
    void ExecOnFile(const char* sql) {
        sqlite3* db = nullptr;
        // A failed ASSERT leaves this helper but not the test that called it.
        ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
        char* message = nullptr;
        EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &message), SQLITE_OK) << (message ? message : "");
        // SQLite allocates the message, so SQLite frees it; a null message is fine here.
        sqlite3_free(message);
        sqlite3_close(db);
    }
};

TEST_F(PreferencesTest, ValuesRoundTripExactlyAcrossReopen) {
    const std::int32_t ints[] = {0, -1, 7, std::numeric_limits<std::int32_t>::min(),
                                 std::numeric_limits<std::int32_t>::max()};
    // Values that a conversion through text or double could change: 0.1f has no exact binary form,
    // -0.0f equals 0.0f, and a NaN carries payload bits.
    const float floats[] = {0.1f, 0.5f, -0.0f, 3.4028235e38f, -1e-45f /* smallest denormal */,
                            std::numeric_limits<float>::infinity(), std::bit_cast<float>(0x7fc12345u) /* NaN payload */};
    // The third string needs its length, 3 + 1 + 6 = 10 bytes, because the constructor without one
    // stops at the zero byte.
    const std::string strings[] = {"셀: 안녕, 본!\n본: 응.", "", std::string("nul\0inside", 10), std::string(100000, 'x')};
    {
        // The block closes this store before the next one opens, so the reads below depend on the
        // file and not on values held in memory.
        Preferences store(file);
        ASSERT_TRUE(store.IsPersistent());
        for (std::size_t i = 0; i < std::size(ints); ++i) EXPECT_TRUE(store.SetInt("int" + std::to_string(i), ints[i]));
        for (std::size_t i = 0; i < std::size(floats); ++i) EXPECT_TRUE(store.SetFloat("float" + std::to_string(i), floats[i]));
        for (std::size_t i = 0; i < std::size(strings); ++i) EXPECT_TRUE(store.SetString("string" + std::to_string(i), strings[i]));
        EXPECT_TRUE(store.SetInt("열쇠", 3)) << "keys are UTF-8 too";
    }
    const Preferences store(file);
    // The default 42 is none of the stored numbers, so a lost key cannot pass for a value that was
    // read.
    for (std::size_t i = 0; i < std::size(ints); ++i) EXPECT_EQ(store.GetInt("int" + std::to_string(i), 42), ints[i]);
    for (std::size_t i = 0; i < std::size(floats); ++i) {
        const float read = store.GetFloat("float" + std::to_string(i), 42.0f);
        // Bits are compared because == would reject an equal NaN and accept 0.0f for -0.0f.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(read), std::bit_cast<std::uint32_t>(floats[i])) << "float " << floats[i];
    }
    for (std::size_t i = 0; i < std::size(strings); ++i) EXPECT_EQ(store.GetString("string" + std::to_string(i), "default"), strings[i]);
    EXPECT_EQ(store.GetInt("열쇠"), 3);
}

TEST_F(PreferencesTest, ASnapshotRestoresEveryValueExactlyAndSkipsWhatItCannotRead) {
    // Without a path the store lives in memory, and its snapshot is taken from there.
    Preferences source;
    source.SetInt("IsShownStoryAlways", 0);
    source.SetInt("min", std::numeric_limits<std::int32_t>::min());
    source.SetFloat("BgmVolume", 0.35f);
    source.SetFloat("nan", std::bit_cast<float>(0x7fc12345u));
    source.SetFloat("negzero", -0.0f);
    // Each Hangul syllable takes 3 bytes in UTF-8, so the length is 3 + 1 + 3 = 7 with the zero
    // byte in the middle.
    source.SetString("name", std::string("셀\0본", 7));
    source.SetString("empty", "");
    const std::map<std::string, std::string> snapshot = source.Snapshot();
    // A snapshot value is a type letter, a colon and the value. Floats are written as the eight
    // hex digits of their bits, so 0.35f becomes 3eb33333 and loses nothing to rounding; ints are
    // written in decimal.
    EXPECT_EQ(snapshot.at("BgmVolume"), "f:3eb33333");
    EXPECT_EQ(snapshot.at("min"), "i:-2147483648");

    Preferences restored(file);
    ASSERT_TRUE(restored.Restore(snapshot));
    EXPECT_EQ(restored.Snapshot(), snapshot);
    EXPECT_EQ(restored.GetInt("IsShownStoryAlways", 1), 0);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(restored.GetFloat("nan")), 0x7fc12345u);
    // Just the sign bit is set, which tells negative zero from zero.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(restored.GetFloat("negzero")), 0x80000000u);
    EXPECT_EQ(restored.GetString("name"), std::string("셀\0본", 7));
    EXPECT_TRUE(restored.HasKey("empty"));

    LogCapture log;
    Preferences other;
    // One entry for each way to be unreadable: trailing characters, too few hex digits, an unknown
    // type letter, an empty text, and a prefix without digits. The key "ok" sorts last in the map,
    // so it follows all the bad ones.
    const std::map<std::string, std::string> broken = {
        {"a", "i:12x"}, {"b", "f:3eb3"}, {"c", "x:1"}, {"d", ""}, {"e", "i:"}, {"ok", "i:5"}};
    // The result is false when an entry was skipped, even though the readable ones were taken
    // over.
    EXPECT_FALSE(other.Restore(broken));
    EXPECT_EQ(other.GetInt("ok"), 5) << "one bad value does not stop the others";
    for (const char* key : {"a", "b", "c", "d", "e"}) EXPECT_FALSE(other.HasKey(key)) << key;
    EXPECT_NE(log.Text().find("\"a\""), std::string::npos) << log.Text();
}

TEST_F(PreferencesTest, MissingKeysGiveTheDefaultButAnEmptyStringIsAValue) {
    Preferences store(file);
    EXPECT_FALSE(store.HasKey("TesterId"));
    EXPECT_EQ(store.GetString("TesterId", "fallback"), "fallback");
    EXPECT_EQ(store.GetFloat("BgmVolume", 0.5f), 0.5f);
    EXPECT_EQ(store.GetInt("StoryNum", 0), 0);

    store.SetString("TesterId", "");
    // HasKey is what tells a stored empty string from a missing key, since GetString without a
    // default gives no such hint.
    EXPECT_TRUE(store.HasKey("TesterId"));
    EXPECT_EQ(store.GetString("TesterId", "fallback"), "");
}

TEST_F(PreferencesTest, AKeyHasOneTypeAndReadingAnotherGivesTheDefault) {
    {
        Preferences store(file);
        store.SetInt("Chest3", 1);
        // The stored 1 is not converted to 1.0f: a getter of another type gives its default, while
        // HasKey ignores the type.
        EXPECT_EQ(store.GetFloat("Chest3", -2.0f), -2.0f);
        EXPECT_EQ(store.GetString("Chest3", "none"), "none");
        EXPECT_TRUE(store.HasKey("Chest3"));

        store.SetFloat("Chest3", 0.25f);  // replaces value and type
        EXPECT_EQ(store.GetInt("Chest3", -7), -7);
    }
    const Preferences reopened(file);
    EXPECT_EQ(reopened.GetFloat("Chest3", 9.0f), 0.25f);
    EXPECT_EQ(reopened.GetInt("Chest3", -7), -7);
}

TEST_F(PreferencesTest, WritesAndDeletesAreCommittedWhenTheyReturn) {
    Preferences writer(file);
    writer.SetInt("StoryNum", 12);
    writer.SetString("TesterId", "tester");
    writer.SetFloat("EffectVolume", 0.75f);
    // A second connection sees only what is committed, while the first stays open.
    EXPECT_EQ(Preferences(file).GetInt("StoryNum"), 12);

    EXPECT_TRUE(writer.DeleteKey("StoryNum"));
    EXPECT_TRUE(writer.DeleteKey("NeverSet")) << "removing an absent key succeeds";
    {
        const Preferences reader(file);
        EXPECT_FALSE(reader.HasKey("StoryNum"));
        EXPECT_EQ(reader.GetString("TesterId"), "tester");
    }
    EXPECT_TRUE(writer.DeleteAll());
    EXPECT_FALSE(writer.HasKey("TesterId"));
    // A new connection checks that DeleteAll reached the file and did not just empty the writer's
    // memory.
    EXPECT_FALSE(Preferences(file).HasKey("EffectVolume"));
}

TEST_F(PreferencesTest, AFlushLeavesEveryValueInTheFileItself) {
    Preferences store(file);
    ASSERT_TRUE(store.SetInt("StoryNum", 7));
    ASSERT_TRUE(store.SetString("TesterId", "셀"));
    ASSERT_TRUE(store.Flush());
    // The file alone, without the log beside it, holds the values.
    const auto copy = dir / "copy.db";
    // The copy is made while store is still open, because closing the last connection could itself
    // move the log into the file and hide what Flush did.
    std::filesystem::copy_file(file, copy);
    const Preferences alone(copy);
    EXPECT_EQ(alone.GetInt("StoryNum"), 7);
    EXPECT_EQ(alone.GetString("TesterId"), "셀");
    EXPECT_TRUE(store.SetInt("StoryNum", 8)) << "the store goes on after a flush";
    EXPECT_FALSE(Preferences().Flush()) << "nothing to flush in memory";
}

TEST_F(PreferencesTest, GoingToTheBackgroundFlushesTheProgramsStore) {
    RuntimeOptions options;
    options.ContentDir = SLINGCELL_CONTENT_DIR;
    Runtime runtime(options);
    // The data folder is the test's own folder, so the installed store uses the same
    // preferences.db that file names.
    PlatformServices& services = PlatformServices::Install(runtime, Paths("slingcell", dir.Path()), /*persistent=*/true);
    ASSERT_TRUE(services.Prefs().SetInt("StoryNum", 5));
    // One frame runs in the foreground first, so the next one brings the change to the background
    // that should trigger the flush.
    runtime.RunFrame();
    runtime.NextInput().InBackground = true;
    runtime.RunFrame();
    const auto copy = dir / "copy.db";
    // Copied while the runtime still lives, so a flush at shutdown cannot be what put the value
    // there.
    std::filesystem::copy_file(file, copy);
    EXPECT_EQ(Preferences(copy).GetInt("StoryNum"), 5) << "the program may be ended in the background";
}

TEST_F(PreferencesTest, InMemoryStoreWorksButReportsWritesAsNotDurable) {
    Preferences store;
    EXPECT_FALSE(store.IsPersistent());
    // False means the value is not on disk; it is still set, as the next line reads it back.
    EXPECT_FALSE(store.SetInt("StoryNum", 4));
    EXPECT_EQ(store.GetInt("StoryNum"), 4);
}

// The files in the data folder, by name.
std::set<std::string> Listing(const std::filesystem::path& dir) {
    // A set has a fixed order, so two listings compare equal whatever order the directory gives
    // its entries in.
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

// Damaged preferences files as a player may find them: the fixture files (made by
// make_fixtures.py in their folder), and databases whose "preferences" is not the
// store's table (made here by SQL), each with how its damage shows.
struct DamagedFile {
    // Exactly one of fixture and sql is set in each row; the test copies the fixture if there is
    // one and runs the SQL otherwise.
    const char* fixture;  // a file of the fixture folder, or
    const char* sql;      // the SQL that makes the database
    const char* reason;   // part of the log line
};
// The SQL rows are sound databases that hold the wrong thing under the store's table name: too few
// columns, the right column names with a different definition, or a view in place of a table.
constexpr DamagedFile DAMAGED_FILES[] = {
    {"truncated.db", nullptr, "malformed"},
    {"random-bytes.db", nullptr, "not a database"},
    {"other-schema.db", nullptr, "another program's database"},
    {"damaged-page.db", nullptr, "malformed"},
    {nullptr, "CREATE TABLE preferences(name TEXT)", "not a preferences store's"},
    {nullptr, "CREATE TABLE preferences(key TEXT, type INTEGER, value)", "not a preferences store's"},
    {nullptr, "CREATE VIEW preferences AS SELECT 1 AS key", "another program's database"},
};

TEST_F(PreferencesTest, ADamagedFileIsMovedAsideAndAFreshStoreKeepsEveryWrite) {
    for (const DamagedFile& damaged : DAMAGED_FILES) {
        SCOPED_TRACE(damaged.fixture ? damaged.fixture : damaged.sql);
        // Every row shares one folder, so the files of the row before, its moved file included,
        // must go first.
        for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) std::filesystem::remove(entry.path());
        if (damaged.fixture) {
            std::filesystem::copy_file(std::filesystem::path(SLINGCELL_PREFERENCES_FIXTURES) / damaged.fixture, file);
        } else {
            ExecOnFile(damaged.sql);
        }
        // Read before the store opens the file, to have the bytes that the moved file must still
        // hold.
        const std::string original = test::ReadFile(file);
        ASSERT_FALSE(original.empty());

        LogCapture log;
        std::filesystem::path aside;
        {
            Preferences store(file);
            EXPECT_TRUE(store.IsPersistent()) << log.Text();
            aside = store.MovedAside();
            ASSERT_FALSE(aside.empty()) << log.Text();
            EXPECT_TRUE(store.Snapshot().empty()) << "the fresh store starts from the defaults";
            EXPECT_TRUE(store.SetInt("StoryNum", 9));
            EXPECT_TRUE(store.SetFloat("BgmVolume", 0.25f));
            EXPECT_TRUE(store.SetString("TesterId", "셀"));
            // BgmVolume is written and then deleted, so the reopen below checks a delete as well
            // as the writes.
            EXPECT_TRUE(store.DeleteKey("BgmVolume"));
        }
        EXPECT_EQ(aside.parent_path(), file.parent_path());
        // Searching backwards from position 0 can match at the start alone, so this tests for a
        // prefix. The rest of the name is left open.
        EXPECT_EQ(aside.filename().string().rfind("preferences.db.damaged-", 0), 0u) << aside;
        // The comparison sits inside EXPECT_TRUE so that a failure does not print the binary
        // contents.
        EXPECT_TRUE(test::ReadFile(aside) == original) << "the damaged file is kept as it was, under another name";
        EXPECT_EQ(Listing(dir.Path()).count(aside.filename().string() + "-wal"), 0u) << "and nothing was added to it";
        const std::string text = log.Text();
        EXPECT_NE(text.find(file.string()), std::string::npos) << text;
        EXPECT_NE(text.find(aside.string()), std::string::npos) << text;
        EXPECT_NE(text.find(damaged.reason), std::string::npos) << text;
        EXPECT_NE(text.find("[error]"), std::string::npos) << text;

        const Preferences reopened(file);
        EXPECT_TRUE(reopened.IsPersistent());
        EXPECT_TRUE(reopened.MovedAside().empty()) << "the fresh store is sound";
        EXPECT_EQ(reopened.GetInt("StoryNum"), 9) << "a write that returned true is there after a reopen";
        EXPECT_EQ(reopened.GetString("TesterId"), "셀");
        EXPECT_FALSE(reopened.HasKey("BgmVolume"));
    }
}

TEST_F(PreferencesTest, ASecondDamagedFileIsMovedAsideBesideTheFirst) {
    const auto fixture = std::filesystem::path(SLINGCELL_PREFERENCES_FIXTURES) / "random-bytes.db";
    std::set<std::filesystem::path> asides;
    for (int i = 0; i < 3; ++i) {
        // After the first round a fresh store stands at this path, so the copy has to overwrite
        // it.
        std::filesystem::copy_file(fixture, file, std::filesystem::copy_options::overwrite_existing);
        // A set drops duplicates: if two rounds chose the same name, fewer than 3 paths would
        // remain.
        asides.insert(Preferences(file).MovedAside());
    }
    EXPECT_EQ(asides.size(), 3u) << "no damaged file overwrites another";
    for (const auto& aside : asides) EXPECT_TRUE(test::ReadFile(aside) == test::ReadFile(fixture)) << aside;
}

TEST_F(PreferencesTest, TheLogOrJournalOfADamagedFileGoesAsideWithIt) {
    std::filesystem::copy_file(std::filesystem::path(SLINGCELL_PREFERENCES_FIXTURES) / "truncated.db", file);
    const std::string wal = "a write-ahead log of the damaged file";
    const std::string journal = "a rollback journal of the damaged file";
    // SQLite finds a database's log and journal by these suffixes on its file name, so they have
    // to be renamed along with it.
    test::WriteFile(file.string() + "-wal", wal);
    test::WriteFile(file.string() + "-journal", journal);
    std::filesystem::path aside;
    {
        Preferences store(file);
        aside = store.MovedAside();
        ASSERT_FALSE(aside.empty());
        EXPECT_TRUE(store.SetInt("StoryNum", 2));
    }
    // The suffix follows the new name, so the moved database and its log still belong together.
    EXPECT_EQ(test::ReadFile(aside.string() + "-wal"), wal) << "a log left beside the fresh store would be played into it";
    EXPECT_EQ(test::ReadFile(aside.string() + "-journal"), journal);
    EXPECT_EQ(Preferences(file).GetInt("StoryNum"), 2);
}

TEST_F(PreferencesTest, EveryFileTheStoreAcceptsKeepsWhatItsWritesSay) {
    struct Case {
        const char* name;
        // Takes the test as an argument because the lambdas capture nothing; each leaves at file
        // what the store is to find.
        std::function<void(PreferencesTest&)> prepare;
    };
    // None of these counts as damage. A missing file, an empty file and a database without tables
    // all get a new table, and a store in either journal mode is used further.
    const Case cases[] = {
        {"no file", [](PreferencesTest&) {}},
        {"an empty file", [](PreferencesTest& t) { test::WriteFile(t.file, ""); }},
        {"an empty database", [](PreferencesTest& t) { t.ExecOnFile("PRAGMA page_size=1024; VACUUM"); }},
        {"a store of this build", [](PreferencesTest& t) { Preferences(t.file).SetInt("Chest3", 1); }},
        {"a store in the rollback journal",
         [](PreferencesTest& t) {
             // The temporary store is closed at the end of this statement, which leaves the next
             // call free to change the journal mode; SQLite cannot leave write-ahead logging while
             // another connection is open.
             Preferences(t.file).SetInt("Chest3", 1);
             t.ExecOnFile("PRAGMA journal_mode=DELETE");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) std::filesystem::remove(entry.path());
        c.prepare(*this);
        {
            Preferences store(file);
            ASSERT_TRUE(store.IsPersistent());
            EXPECT_TRUE(store.MovedAside().empty()) << "a sound file is used as it is";
            EXPECT_TRUE(store.SetInt("StoryNum", 4));
            EXPECT_TRUE(store.SetString("TesterId", "본"));
        }
        const Preferences reopened(file);
        EXPECT_EQ(reopened.GetInt("StoryNum"), 4);
        EXPECT_EQ(reopened.GetString("TesterId"), "본");
        EXPECT_EQ(Listing(dir.Path()).count("preferences.db"), 1u);
        // The folder is searched too, so a file moved aside would be noticed even if MovedAside
        // stayed silent.
        for (const auto& name : Listing(dir.Path())) EXPECT_EQ(name.find("damaged"), std::string::npos) << name;
    }
}

TEST_F(PreferencesTest, AFileOfANewerFormatIsLeftExactlyAsItWas) {
    Preferences(file).SetInt("StoryNum", 3);
    // The rollback journal mode leaves all contents in the one file, so comparing its bytes covers
    // everything. The raised user_version is what marks the format as newer.
    ExecOnFile("PRAGMA journal_mode=DELETE; PRAGMA user_version=2");
    const std::string before = test::ReadFile(file);
    const std::set<std::string> listing = Listing(dir.Path());
    LogCapture log;
    {
        Preferences store(file);
        EXPECT_FALSE(store.IsPersistent());
        EXPECT_TRUE(store.MovedAside().empty()) << "a newer build's file is not damaged";
        EXPECT_FALSE(store.SetInt("StoryNum", 8)) << "a write that did not reach the file says so";
        EXPECT_EQ(store.GetInt("StoryNum"), 8) << "the store keeps working in memory";
        // Clearing follows the same rule as a write: it reports false because the file was not
        // touched.
        EXPECT_FALSE(store.DeleteAll());
    }
    EXPECT_TRUE(test::ReadFile(file) == before) << "the file is never rewritten";
    EXPECT_EQ(Listing(dir.Path()), listing) << "nor is anything created beside it";
    EXPECT_NE(log.Text().find("newer than this build reads"), std::string::npos) << log.Text();
    EXPECT_NE(log.Text().find(file.string()), std::string::npos) << log.Text();
}

TEST_F(PreferencesTest, AFileLockedByAnotherProgramIsNotTakenForDamage) {
    Preferences(file).SetInt("StoryNum", 3);
    // In the rollback journal mode an exclusive transaction shuts out readers too, so the store
    // cannot even read the file when it opens. With a write-ahead log, readers would still get
    // through.
    ExecOnFile("PRAGMA journal_mode=DELETE");
    const std::string before = test::ReadFile(file);
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    LogCapture log;
    {
        Preferences store(file);
        EXPECT_FALSE(store.IsPersistent());
        EXPECT_TRUE(store.MovedAside().empty());
        store.SetInt("StoryNum", 5);
        EXPECT_EQ(store.GetInt("StoryNum"), 5);
    }
    // The lock has to go before the file is opened again below, or that store would fall back to
    // memory as well.
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_TRUE(test::ReadFile(file) == before);
    // Exactly one name is left: no moved copy, no fresh store and no log or journal.
    EXPECT_EQ(Listing(dir.Path()), std::set<std::string>{"preferences.db"});
    EXPECT_EQ(Preferences(file).GetInt("StoryNum"), 3);
    EXPECT_NE(log.Text().find("locked"), std::string::npos) << log.Text();
}

TEST_F(PreferencesTest, AFileThatCannotBeCreatedFallsBackToMemory) {
    LogCapture log;
    // SQLite creates a missing file but not a missing folder, so the open fails.
    Preferences store(dir / "missing-folder" / "preferences.db");
    EXPECT_FALSE(store.IsPersistent());
    store.SetString("TesterId", "abc");
    EXPECT_EQ(store.GetString("TesterId"), "abc");
    EXPECT_NE(log.Text().find("cannot open " + (dir / "missing-folder" / "preferences.db").string()), std::string::npos)
        << log.Text();
}

TEST_F(PreferencesTest, AWriteBlockedByAnotherWriterSaysSoAndTheNextOneGoesThrough) {
    Preferences store(file);
    ASSERT_TRUE(store.SetInt("StoryNum", 1));
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
    // The store is already open here, unlike in the locked-file test above, so the lock meets a
    // later write and not the opening.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    LogCapture log;

    // The call waits for the busy timeout before it gives up, so this test takes at least that
    // long.
    EXPECT_FALSE(store.SetInt("StoryNum", 2)) << "the lock outlasts the busy timeout";
    EXPECT_EQ(store.GetInt("StoryNum"), 2) << "the value is kept for this run";
    EXPECT_TRUE(store.IsPersistent()) << "a passing failure keeps the file";
    EXPECT_NE(log.Text().find("writing \"StoryNum\" to " + file.string() + " failed"), std::string::npos)
        << log.Text();

    // Ends the empty transaction and releases the lock; the store then writes again through the
    // connection it kept.
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_TRUE(store.SetInt("StoryNum", 3));
    EXPECT_EQ(Preferences(file).GetInt("StoryNum"), 3);
}

TEST_F(PreferencesTest, UnreadableRowsAreSkippedAndKept) {
    Preferences(file).SetInt("Good", 5);
    // Each row breaks one rule: an unknown type number, text where a number belongs, and numbers
    // out of range. 4294967296 is 2^32, whose low 32 bits are all zero, so cutting it to an int
    // would wrongly yield 0.
    ExecOnFile(
        "INSERT INTO preferences VALUES('UnknownType', 7, 1);"
        "INSERT INTO preferences VALUES('IntAsText', 0, 'five');"
        "INSERT INTO preferences VALUES('IntTooLarge', 0, 4294967296);"
        "INSERT INTO preferences VALUES('FloatNegative', 1, -1);");
    LogCapture log;
    {
        Preferences store(file);
        EXPECT_TRUE(store.IsPersistent());
        EXPECT_EQ(store.GetInt("Good"), 5);
        for (const char* key : {"UnknownType", "IntAsText", "IntTooLarge", "FloatNegative"}) {
            EXPECT_FALSE(store.HasKey(key)) << key;
        }
        // A write after loading shows that saving adds its own row and does not rewrite the table
        // from what was read.
        EXPECT_TRUE(store.SetInt("Other", 1));
    }
    EXPECT_NE(log.Text().find("4 unreadable entries"), std::string::npos) << log.Text();

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* count = nullptr;
    sqlite3_prepare_v2(db, "SELECT count(*) FROM preferences", -1, &count, nullptr);
    ASSERT_EQ(sqlite3_step(count), SQLITE_ROW);
    // One Good, four unreadable rows and one Other make 6.
    EXPECT_EQ(sqlite3_column_int(count, 0), 6) << "rows this build cannot read stay in the file";
    // The statement must be finalized first, because sqlite3_close refuses a connection that still
    // has one.
    sqlite3_finalize(count);
    sqlite3_close(db);
}

}  // namespace
}  // namespace engine
