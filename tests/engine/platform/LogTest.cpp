/*
 * Drives the global log through its setup, the level functions and shutdown, then reads back what
 * reached the file or stderr. The log is shared state, so each test sets it up for itself and the
 * fixture shuts it down afterwards. Tests that read the file shut the log down first, so that they
 * see its finished contents. The cases cover level filtering, rotation, the fallback to stderr and
 * writing from several threads.
 */
#include "engine/platform/Log.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <sstream>
#include <thread>
#include <vector>

namespace engine {
namespace {

using test::TempDir;

// Blank lines inside the text are kept, but a final line break adds no empty entry, so the size
// equals the number of written lines.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class LogTest : public ::testing::Test {
protected:
    TempDir dir;
    // Built from dir, so it has to be declared after it.
    std::filesystem::path file = dir / "slingcell.log";
    // Runs before the members are destroyed, so the log lets go of its file before the folder
    // object ends. Tests that have already shut the log down reach this as a second call.
    void TearDown() override { Log::Shutdown(); }
};

TEST_F(LogTest, WritesPlainLinesAtOrAboveTheLevel) {
    ASSERT_TRUE(Log::Setup({.File = file, .MinLevel = LogLevel::Info, .Console = false}));
    LogDebug("dropped below the level");
    LogInfo("True");
    LogWarn("careful");
    LogError("<Stage 1>\n\n셀: {} is not a format");
    Log::Shutdown();

    const auto lines = Lines(test::ReadFile(file));
    // The debug line is dropped, info and warning give one line each, and the error gives three
    // because of its two line breaks. Only the first of those three has the time and level in
    // front.
    ASSERT_EQ(lines.size(), 5u) << test::ReadFile(file);
    EXPECT_TRUE(lines[0].ends_with(" [info] True")) << lines[0];
    EXPECT_TRUE(lines[1].ends_with(" [warning] careful")) << lines[1];
    EXPECT_TRUE(lines[2].ends_with(" [error] <Stage 1>")) << lines[2];
    EXPECT_EQ(lines[4], "셀: {} is not a format") << "messages are written as given, braces included";
}

TEST_F(LogTest, DebugLevelKeepsDebugLines) {
    ASSERT_TRUE(Log::Setup({.File = file, .MinLevel = LogLevel::Debug, .Console = false}));
    LogDebug("detail");
    Log::Shutdown();
    EXPECT_NE(test::ReadFile(file).find("[debug] detail"), std::string::npos);
}

TEST_F(LogTest, FileRotatesAndStaysSmall) {
    // The messages alone, with their line breaks, come to 1690 bytes, so 200 of them must pass the
    // 1000-byte limit and force a rotation.
    ASSERT_TRUE(Log::Setup({.File = file, .Console = false, .MaxFileBytes = 1000, .MaxOldFiles = 1}));
    for (int i = 0; i < 200; ++i) LogInfo("line " + std::to_string(i));
    Log::Shutdown();

    EXPECT_LE(std::filesystem::file_size(file), 1000u);
    EXPECT_TRUE(std::filesystem::exists(dir / "slingcell.1.log"));
    // With one old file allowed, a further rotation has to replace it rather than add a second.
    EXPECT_FALSE(std::filesystem::exists(dir / "slingcell.2.log"));
    EXPECT_NE(test::ReadFile(file).find("line 199"), std::string::npos) << "the newest lines are in the file";
}

TEST_F(LogTest, AFileThatCannotBeOpenedFallsBackToStderrWithOneLine) {
    std::filesystem::create_directory(dir / "a-folder");
    ::testing::internal::CaptureStderr();
    // The path is a folder, so opening it as a file fails. Stderr is captured before this call
    // because the error line is written during setup, and it is used even though Console is false.
    const bool opened = Log::Setup({.File = dir / "a-folder", .Console = false});
    LogInfo("still logged");
    const std::string err = ::testing::internal::GetCapturedStderr();

    EXPECT_FALSE(opened);
    const auto lines = Lines(err);
    ASSERT_EQ(lines.size(), 2u) << err;
    EXPECT_NE(lines[0].find("[error] cannot open the log file " + (dir / "a-folder").string()), std::string::npos)
        << lines[0];
    EXPECT_TRUE(lines[1].ends_with("[info] still logged")) << lines[1];
}

TEST_F(LogTest, LinesFromSeveralThreadsStayWhole) {
    ASSERT_TRUE(Log::Setup({.File = file, .Console = false}));
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t) {
        workers.emplace_back([t] {
            for (int i = 0; i < 100; ++i) LogInfo("worker " + std::to_string(t) + " line " + std::to_string(i) + " end");
        });
    }
    // The workers must finish before the shutdown, or their last lines could miss the file.
    for (auto& worker : workers) worker.join();
    Log::Shutdown();

    const auto lines = Lines(test::ReadFile(file));
    // Four workers with 100 lines each. The count catches lost or merged lines, and the ending
    // checked below catches torn ones.
    ASSERT_EQ(lines.size(), 400u);
    for (const auto& line : lines) EXPECT_TRUE(line.ends_with(" end")) << line;
}

}  // namespace
}  // namespace engine
