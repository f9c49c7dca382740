// The program itself, run as a child process with a home folder of the test's own:
// a recording keeps the settings the run started with, and a replay ends where its
// recording did while writing nothing into the player's data folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using slingcell::test::ChildProcess;
using slingcell::test::ReadFile;
using slingcell::test::TempDir;

// Runs slingcell with HOME set to home (and no XDG_DATA_HOME); its exit status.
int RunGame(const fs::path& home, std::vector<std::string> args) {
    args.insert(args.begin(), {"/usr/bin/env", "-u", "XDG_DATA_HOME", "HOME=" + home.string(), "SDL_AUDIODRIVER=dummy",
                               SLINGCELL_BINARY, "--headless"});
    ChildProcess game(std::move(args));
    if (!game.Started()) return -1;
    return game.Wait();
}

// A frame trace read back: its frame lines in order, and its summary (null if the
// trace has none).
struct Trace {
    std::vector<nlohmann::json> Frames;
    nlohmann::json Summary;
};

Trace ReadTrace(const fs::path& file) {
    Trace trace;
    std::istringstream lines(ReadFile(file));
    for (std::string line; std::getline(lines, line);) {
        nlohmann::json row = nlohmann::json::parse(line);
        if (row.contains("summary")) trace.Summary = row["summary"];
        else trace.Frames.push_back(std::move(row));
    }
    return trace;
}

// Runs slingcell in a window (SDL's dummy video driver, no screen needed); its exit status.
int RunWindowedGame(const fs::path& home, std::vector<std::string> args) {
    args.insert(args.begin(), {"/usr/bin/env", "-u", "XDG_DATA_HOME", "HOME=" + home.string(), "SDL_AUDIODRIVER=dummy",
                               "SDL_VIDEODRIVER=dummy", SLINGCELL_BINARY});
    ChildProcess game(std::move(args));
    if (!game.Started()) return -1;
    return game.Wait();
}

// The frames a replay file holds: one per line after the header, or "n" of them.
long FramesIn(const fs::path& replay) {
    std::istringstream lines(ReadFile(replay));
    std::string line;
    std::getline(lines, line);   // the header
    long frames = 0;
    while (std::getline(lines, line)) {
        if (line.empty()) continue;
        const nlohmann::json frame = nlohmann::json::parse(line);
        frames += frame.value("n", 1L);
    }
    return frames;
}

bool IsEmptyFolder(const fs::path& p) { return fs::is_directory(p) && fs::directory_iterator(p) == fs::directory_iterator(); }

TEST(RecordAndReplay, AReplayEndsWhereItsRecordingDidAndLeavesThePlayersDataAlone) {
    TempDir home, out;
    // The whole game, back to the menu, which signs the device in.
    ASSERT_EQ(RunGame(home.Path(), {"--replay", SLINGCELL_REPLAYS "/whole_game.jsonl", "--dump-state", (out / "end.json").string()}),
              0);
    const nlohmann::json state = nlohmann::json::parse(ReadFile(out / "end.json"));
    EXPECT_EQ(state["frame"], FramesIn(SLINGCELL_REPLAYS "/whole_game.jsonl"));
    EXPECT_EQ(state["scene"], "MenuScene") << "the recorded run ends in the credit and the menu";
    EXPECT_TRUE(IsEmptyFolder(home.Path())) << "no data folder, preferences, server database or device identity";
}

// A windowed replay that skips ahead (its frames before the chosen one run undrawn and
// unpaced) plays the same run as a headless one: every object where it was, the same
// physics steps and game time.
TEST(RecordAndReplay, AWindowedReplaySkippedAheadPlaysTheSameRun) {
    TempDir home, out;
    const fs::path replay = SLINGCELL_REPLAYS "/maps_1_to_10.jsonl";
    const long frames = FramesIn(replay);
    ASSERT_EQ(RunGame(home.Path(), {"--replay", replay.string(), "--dump-state", (out / "headless.json").string()}), 0);
    const int windowed = RunWindowedGame(home.Path(), {"--replay", replay.string(), "--skip-to", std::to_string(frames - 20),
                                                       "--dump-state", (out / "window.json").string()});
    if (windowed != 0 && !fs::exists(out / "window.json")) GTEST_SKIP() << "no window could be opened here (no Korean font?)";
    ASSERT_EQ(windowed, 0);
    const nlohmann::json a = nlohmann::json::parse(ReadFile(out / "headless.json"));
    const nlohmann::json b = nlohmann::json::parse(ReadFile(out / "window.json"));
    // The music's track may differ: the window plays through a (dummy) sound card.
    for (const char* key : {"frame", "scene", "gameTime", "physicsSteps", "objects"}) EXPECT_EQ(a[key], b[key]) << key;
    EXPECT_EQ(b["frame"], frames);
}

TEST(RecordAndReplay, ARecordingKeepsTheSettingsItsRunStartedWith) {
    TempDir home, out;
    // A first run leaves a setting in the player's preferences (the story counter).
    ASSERT_EQ(RunGame(home.Path(), {"--scene", "GameScene", "--frames", "30"}), 0);
    ASSERT_TRUE(fs::exists(home / ".local/share/slingcell/preferences.db"));
    // The next run's recording starts with it.
    const fs::path recording = out / "run.jsonl";
    ASSERT_EQ(RunGame(home.Path(), {"--scene", "GameScene", "--frames", "30", "--record", recording.string()}), 0);
    std::istringstream lines(ReadFile(recording));
    std::string header;
    std::getline(lines, header);
    const nlohmann::json h = nlohmann::json::parse(header);
    EXPECT_EQ(h["scene"], "GameScene");
    ASSERT_TRUE(h["settings"].contains("StoryNum")) << header;
    EXPECT_EQ(h["settings"]["StoryNum"], "i:1");
    size_t frames = 0;
    for (std::string line; std::getline(lines, line);) frames += !line.empty();
    EXPECT_EQ(frames, 30u);

    // Played back, it runs on those settings and leaves the player's own as they were.
    const auto before = fs::last_write_time(home / ".local/share/slingcell/preferences.db");
    ASSERT_EQ(RunGame(home.Path(), {"--replay", recording.string(), "--dump-state", (out / "end.json").string()}), 0);
    EXPECT_EQ(nlohmann::json::parse(ReadFile(out / "end.json"))["frame"], 30);
    EXPECT_EQ(fs::last_write_time(home / ".local/share/slingcell/preferences.db"), before);
}

// The README's own example, headless: a first start on a new device signs in on the
// program's own local server, as fast as the frames go, so its replies land on
// whatever frames they happen to; the replay delivers them on the same frames and
// ends in exactly the same state.
TEST(RecordAndReplay, ASessionThatWentOnlineReplaysToTheSameState) {
    TempDir home, out;
    const fs::path recording = out / "online.jsonl";
    ASSERT_EQ(RunGame(home.Path(), {"--frames", "60000", "--record", recording.string(), "--dump-state",
                                    (out / "recorded.json").string()}),
              0);
    const std::string text = ReadFile(recording);
    ASSERT_NE(text.find("\"call\":\"LoginWithGoogleAccount\""), std::string::npos) << "the device signed in";
    EXPECT_NE(text.find("(not kept in recordings)"), std::string::npos) << "the session ticket is left out";

    ASSERT_EQ(RunGame(home.Path(), {"--replay", recording.string(), "--dump-state", (out / "replayed.json").string()}), 0);
    EXPECT_EQ(nlohmann::json::parse(ReadFile(out / "replayed.json")), nlohmann::json::parse(ReadFile(out / "recorded.json")));
}

TEST(RecordAndReplay, AReplayThatCannotBeReproducedSaysSoAndFails) {
    TempDir home, out;
    // The device sign-in is off in this recording's run, yet it holds a sign-in reply.
    const fs::path recording = out / "elsewhere.jsonl";
    {
        std::ofstream file(recording);
        file << R"({"format":"slingcell-replay","version":1,"scene":"MenuScene","settings":{},"replies":true,"options":["--no-play-games"]})"
             << "\n"
             << R"({"dt":0.016666666666666666,"m":[0,0],"b":0,"n":3})" << "\n"
             << R"({"dt":0.016666666666666666,"m":[0,0],"b":0,"r":[{"id":1,"call":"LoginWithGoogleAccount","status":200,"body":"{}"}]})"
             << "\n"
             << R"({"dt":0.016666666666666666,"m":[0,0],"b":0,"n":50})" << "\n";
    }
    EXPECT_EQ(RunGame(home.Path(), {"--replay", recording.string(), "--dump-state", (out / "end.json").string()}), 3);
    EXPECT_EQ(nlohmann::json::parse(ReadFile(out / "end.json"))["frame"], 4) << "it stops where the runs part";
}

}  // namespace

// The frame trace: one line per frame with the figures of the main thread, the scene and
// the map, then a summary; headless here as it is in the window.
TEST(FrameTrace, OneLinePerFrameThenASummary) {
    TempDir home, out;
    const fs::path trace = out / "frames.jsonl";
    ASSERT_EQ(RunGame(home.Path(), {"--scene", "GameScene", "--frames", "150", "--frame-stats", trace.string()}), 0);
    auto [frames, summary] = ReadTrace(trace);
    ASSERT_EQ(frames.size(), 150u);
    for (size_t i = 0; i < frames.size(); ++i) {
        const nlohmann::json& f = frames[i];
        EXPECT_EQ(f["frame"], i);
        EXPECT_EQ(f["scene"], "GameScene");
        EXPECT_EQ(f["scene_frame"], i) << "one scene from the first frame on";
        EXPECT_EQ(f["map"], 1);
        EXPECT_GE(f["cpu_ms"].get<double>(), 0.0);
        EXPECT_GE(f["interval_ms"].get<double>(), 0.0);
        EXPECT_GT(f["rss_kib"].get<long>(), 0);
        EXPECT_TRUE(f["allocs"].is_null() || f["allocs"].is_number_unsigned()) << f.dump();
    }
    // The first frame builds the scene: it allocates, where allocations are counted.
    if (!frames[0]["allocs"].is_null()) {
        EXPECT_GT(frames[0]["allocs"].get<long>(), 0);
    }
    ASSERT_TRUE(summary.is_object()) << "no summary line";
    EXPECT_EQ(summary["frames"], 150);
    EXPECT_LE(summary["cpu_ms"]["p50"].get<double>(), summary["cpu_ms"]["max"].get<double>());
    EXPECT_TRUE(summary["rss_kib_at_map"].contains("1"));
    EXPECT_FALSE(summary["worst_frames"].empty());
}

// The whole recorded game ends on the credit, whose last frame reads the menu's scene
// file before the menu loads on the next frame: that frame is part of the load, not a
// steady frame of play, and the summary's figure leaves it out (as it does a scene's
// first frame and the frames after a map switch).
TEST(FrameTrace, TheFrameThatHandsOverToTheNextSceneIsNotASteadyFrame) {
    TempDir home, out;
    const fs::path trace = out / "frames.jsonl";
    ASSERT_EQ(RunGame(home.Path(), {"--replay", SLINGCELL_REPLAYS "/whole_game.jsonl", "--frame-stats", trace.string()}), 0);
    auto [frames, summary] = ReadTrace(trace);
    ASSERT_FALSE(frames.empty());
    if (frames.front()["allocs"].is_null()) GTEST_SKIP() << "allocations are not counted in this build";
    long handOvers = 0, steady = 0, allocations = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        const bool handsOver = i + 1 < frames.size() && frames[i + 1]["scene_frame"].get<long>() == 0;
        handOvers += handsOver;
        if (handsOver || frames[i]["map_frame"].get<long>() < 120) continue;
        ++steady;
        allocations += frames[i]["allocs"].get<long>();
    }
    ASSERT_GE(handOvers, 1) << "the run did not go back to the menu";
    ASSERT_GT(steady, 30000);
    EXPECT_NEAR(summary["allocs_per_steady_frame"].get<double>(), double(allocations) / double(steady), 0.001);
}

TEST(FrameTrace, AReplayedRunCountsReadingTheRecordingApartFromTheFrames) {
    TempDir home, out;
    const fs::path trace = out / "frames.jsonl";
    // The recorded maps 1 to 10, headless: stories, flights, map switches.
    ASSERT_EQ(RunGame(home.Path(), {"--replay", SLINGCELL_REPLAYS "/maps_1_to_10.jsonl", "--frame-stats", trace.string()}), 0);
    std::istringstream lines(ReadFile(trace));
    long steady = 0, steadyAllocating = 0, read = 0;
    nlohmann::json summary;
    for (std::string line; std::getline(lines, line);) {
        const nlohmann::json row = nlohmann::json::parse(line);
        if (row.contains("summary")) {
            summary = row["summary"];
            continue;
        }
        if (row["allocs"].is_null()) GTEST_SKIP() << "allocations are not counted in this build";
        if (row["replay_allocs"].get<long>() > 0) ++read;
        if (row["map_frame"].get<long>() < 120) continue;
        ++steady;
        if (row["allocs"].get<long>() > 0) ++steadyAllocating;
    }
    EXPECT_GT(read, 300) << "reading the recorded frames allocates; it shows in replay_allocs";
    ASSERT_GT(steady, 1000);
    // Away from scene loads and map switches, what is left are frames where something
    // happens (a landing's sound, a chest).
    EXPECT_LT(steadyAllocating * 20, steady) << steadyAllocating << " of " << steady << " steady frames allocate";
    EXPECT_LT(summary["allocs_per_steady_frame"].get<double>(), 1.0);
}
