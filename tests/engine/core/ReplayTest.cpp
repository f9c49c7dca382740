// Recording and replaying input: the format's bytes, malformed files, and a replay
// that reproduces a recorded run exactly.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "TestRuntime.h"
#include "engine/core/LoadError.h"
#include "engine/core/Replay.h"
#include "engine/physics/Body.h"

using namespace engine;

namespace {

// The program whose replays these are: the header's format is "slingcell-replay".
constexpr const char* PROGRAM = "slingcell";

// Flings its body by the drag of the first touch when it ends.
struct Flinger final : Component {
    // Kept from the frame in which the touch begins until the frame in which it ends; that is why
    // it is a member and not a local.
    Vec2 began;
    void OnFrame() override {
        Input& in = GetRuntime().GetInput();
        if (in.TouchCount() == 0) return;
        const Touch& t = in.GetTouch(0);
        if (t.Phase == TouchPhase::Began) began = t.Position;
        // The velocity points against the drag: a touch that ends 100 units left of where it began
        // gives 100 * 0.03 = 3 to the right. The object must have a Body, as the result of
        // GetComponent is used unchecked.
        if (t.Phase == TouchPhase::Ended) Object().GetComponent<Body>()->SetVelocity((began - t.Position) * 0.03f);
    }
};

// Folds the position and rotation of the visited objects into one number, so a whole frame can be
// compared by a single value. The order of the visits counts. Velocities are left out, so a
// difference there shows up once it has moved something.
uint64_t HashTransforms(Runtime& rt) {
    uint64_t h = 1469598103934665603ull;
    auto mix = [&](float f) {
        uint32_t bits;
        // Copies the raw bits, so two floats that differ in the last bit, or 0 and -0, give
        // different hashes. An exact replay is the claim, so no tolerance is wanted.
        std::memcpy(&bits, &f, sizeof bits);
        h = (h ^ bits) * 1099511628211ull;
    };
    rt.ForEachObject([&](SceneObject& o) {
        mix(o.Position().x);
        mix(o.Position().y);
        mix(o.Rotation());
    });
    return h;
}

// Recording and replay both start from here. Anything added to the scene for one run must be added
// for the other as well, or the two diverge from the first frame.
std::unique_ptr<Runtime> FlingScene() {
    auto rt = enginetest::MakeRuntime();
    rt->LoadSceneNow("Falling");
    rt->Find("Ball")->AddComponent<Flinger>();
    return rt;
}

TEST(Replay, FrameLinesAreAStableFormat) {
    FrameInput f;
    f.FrameTime = 1.0 / 60.0;
    f.MousePosition = {960.5f, 540.0f};
    f.MouseDown = true;
    f.KeysHeld = {Key::P, Key::F11};
    f.Clicks = {"Canvas/PauseButton"};
    f.Touches = {Touch{1, {10.0f, 20.0f}, {1.0f, -2.0f}, TouchPhase::Moved}};
    f.Text = "셀";
    // Fields left at their defaults, such as the wheel, are not written at all. A touch becomes a
    // row of id, phase, position and then the second pair of numbers. The Korean letter stays as
    // it is, without an escape.
    EXPECT_EQ(ReplayWriter::FrameLine(f),
              R"({"dt":0.016666666666666666,"m":[960.5,540.0],"b":1,"k":["P","F11"],"c":["Canvas/PauseButton"],)"
              R"("t":[[1,"Moved",10.0,20.0,1.0,-2.0]],"x":"셀"})")
        << "the replay format changed: recorded files would no longer play back";
    // Options and the mark for kept replies are missing from the line because this header doesn't
    // set them.
    EXPECT_EQ(ReplayWriter::HeaderLine(PROGRAM, {"GameScene", {{"seed", "7"}}}),
              R"({"format":"slingcell-replay","scene":"GameScene","settings":{"seed":"7"},"version":1})");
}

TEST(Replay, TheFormatIsNamedAfterTheProgramAndAnotherProgramsReplaysAreRefused) {
    const std::string recorded = ReplayWriter::HeaderLine("cellgame", {"S", {}}) + "\n{\"dt\":0.01}\n";
    // rfind with position 0 tests for a prefix: it can match at the very start and nowhere else.
    EXPECT_EQ(recorded.rfind(R"({"format":"cellgame-replay",)", 0), 0u) << recorded;
    EXPECT_EQ(Replay::Parse(recorded, "mem", "cellgame").Frames.size(), 1u);
    try {
        Replay::Parse(recorded, "mem", PROGRAM);
        ADD_FAILURE() << "another program's replay was accepted";
    } catch (const LoadError& e) {
        EXPECT_NE(std::string(e.what()).find("mem:1: not a slingcell replay"), std::string::npos) << e.what();
    }
}

TEST(Replay, AFrameSurvivesTheRoundTrip) {
    FrameInput f;
    f.FrameTime = 0.013;
    // 0.1 has no exact binary form, so the equality check below passes only if enough digits are
    // written to get the same float back.
    f.MousePosition = {0.1f, -3.25f};
    f.WheelDelta = -1.0f;
    f.Touches = {Touch{0, {1.5f, 2.5f}, {}, TouchPhase::Canceled}};
    f.Composition = "ㅎ";
    f.InBackground = true;
    // The field is written when the flag is set; the format test above, with the flag unset, has
    // no "bg" in its line.
    EXPECT_NE(ReplayWriter::FrameLine(f).find(R"("bg":true)"), std::string::npos);
    std::string text = ReplayWriter::HeaderLine(PROGRAM, {"S", {}}) + "\n" + ReplayWriter::FrameLine(f) + "\n";
    Replay r = Replay::Parse(text, "mem", PROGRAM);
    // The next line takes element 0, so a wrong count has to end the test here.
    ASSERT_EQ(r.Frames.size(), 1u);
    const FrameInput& g = r.Frames[0];
    EXPECT_EQ(g.FrameTime, f.FrameTime);
    EXPECT_EQ(g.MousePosition, f.MousePosition);
    EXPECT_EQ(g.WheelDelta, f.WheelDelta);
    EXPECT_EQ(g.Composition, f.Composition) << "the IME composition decides what Backspace does";
    EXPECT_TRUE(g.InBackground) << "leaving the window pauses the game: a replay must leave it too";
    ASSERT_EQ(g.Touches.size(), 1u);
    EXPECT_EQ(g.Touches[0].Phase, TouchPhase::Canceled);
    EXPECT_EQ(r.Header.Scene, "S");
}

TEST(Replay, RepliesAndTheHeaderThatSaysTheyAreKeptSurviveTheRoundTrip) {
    FrameInput f;
    f.FrameTime = 1.0 / 60.0;
    // Two different outcomes: one reply with status 200 and a JSON text, whose quotes must survive
    // being put inside JSON again, and one with status 0, an error text and the last flag set.
    f.Replies = {{3, "UpdateUserTitleDisplayName", 200, R"({"code":200,"data":{"DisplayName":"느린세포"}})", "", false},
                 {4, "GetUserData", 0, "", "connecting to 127.0.0.1 timed out", true}};
    // The fourth value is the one read back as KeepsReplies; the third holds the options.
    ReplayHeader header{"MenuScene", {}, {"--dev-keys"}, true};
    const std::string text = ReplayWriter::HeaderLine(PROGRAM, header) + "\n" + ReplayWriter::FrameLine(f) + "\n";
    const Replay r = Replay::Parse(text, "mem", PROGRAM);
    EXPECT_TRUE(r.Header.KeepsReplies);
    EXPECT_EQ(r.Header.Options, std::vector<std::string>{"--dev-keys"});
    ASSERT_EQ(r.Frames.size(), 1u);
    EXPECT_EQ(r.Frames[0].Replies, f.Replies);
    EXPECT_FALSE(Replay::Parse(ReplayWriter::HeaderLine(PROGRAM, {"S", {}}) + "\n", "mem", PROGRAM).Header.KeepsReplies)
        << "an older recording replays against a live server";
}

TEST(Replay, IdenticalNeighboursShareALineAndComeBackInOrder) {
    FrameInput idle;
    idle.FrameTime = 1.0 / 60.0;
    idle.MousePosition = {960.0f, 540.0f};
    FrameInput press = idle;
    press.MouseDown = true;
    FrameInput click = idle;
    click.Clicks = {"Canvas/StoryWindow"};
    // The runs are 3, 2, 1, 1 and 2 frames long. The single idle between press and click equals
    // the first three but isn't next to them, so it needs a line of its own.
    const std::vector<FrameInput> frames = {idle, idle, idle, press, press, idle, click, idle, idle};

    const auto file = std::filesystem::temp_directory_path() / "slingcell-replay-repeat.jsonl";
    {
        // The inner block ends the writer's life before the file is opened for reading, so what it
        // wrote is complete by then.
        ReplayWriter writer(file, PROGRAM, {"S", {}});
        writer.WriteAll(frames);
    }
    std::ifstream in(file);
    std::string header, first;
    std::getline(in, header);
    std::getline(in, first);
    EXPECT_EQ(first, R"({"dt":0.016666666666666666,"m":[960.0,540.0],"b":0,"n":3})");
    // Starts at 2 because the header and the first frame line have been read already. Five runs
    // and the header make 6.
    size_t lines = 2;
    for (std::string line; std::getline(in, line);) ++lines;
    EXPECT_EQ(lines, 6u) << "header, idle x3, press x2, idle, click, idle x2";

    const Replay back = Replay::Load(file, PROGRAM);
    // Removed before the ASSERT below, which would leave the test early and the file behind.
    std::filesystem::remove(file);
    ASSERT_EQ(back.Frames.size(), frames.size());
    // Compares the frames as text, which covers the fields that get written without naming them
    // one by one.
    for (size_t i = 0; i < frames.size(); ++i)
        EXPECT_EQ(ReplayWriter::FrameLine(back.Frames[i]), ReplayWriter::FrameLine(frames[i])) << "frame " << i;
}

TEST(Replay, MalformedFilesNameTheLine) {
    std::string header = ReplayWriter::HeaderLine(PROGRAM, {"S", {}}) + "\n";
    const std::pair<std::string, std::string> cases[] = {
        {"", "empty replay"},
        {"{\"format\":\"other\"}\n", "not a slingcell replay"},
        {header + "{\"dt\":-1}\n", "mem:2"},
        {header + "{\"dt\":0.01}\n{\"k\":[\"Hyper\"]}\n", "mem:3: \"k\"[0]: unknown key \"Hyper\""},
        {header + "{\"t\":[[0,\"Flying\",1,2,0,0]]}\n", "unknown phase"},
        {header + "not json\n", "mem:2:2: not valid JSON"},
        {header + "{\"dt\":0.01,\"n\":0}\n", "mem:2: \"n\": expected a whole number from 1 to 216000, got 0"},
        {header + "{\"dt\":0.01,\"n\":2.5}\n", "mem:2: \"n\": expected a whole number from 1 to 216000, got 2.5"},
        {header + "{\"dt\":0.01,\"n\":99999999999}\n", "mem:2: \"n\": expected a whole number"},
        // What the JSON library would have reported in its own words, or converted
        // without a defined result.
        {"{\"format\":1,\"version\":1}\n", "mem:1: \"format\": expected \"slingcell-replay\", got 1"},
        {"{\"format\":\"slingcell-replay\",\"version\":1.8e20}\n", "mem:1: \"version\": expected a whole number from 0 to"},
        {"{\"format\":\"slingcell-replay\",\"version\":2}\n", "mem:1: \"version\": replay version 2 is not supported (expected 1)"},
        {"{\"format\":\"slingcell-replay\",\"version\":1,\"scene\":5}\n", "mem:1: \"scene\": expected a string, got 5"},
        {header + "{\"dt\":0.01,\"m\":[1e309,0]}\n", "mem:2: \"m\"[0]: expected a number within the range of a double"},
        {header + "{\"dt\":0.01,\"m\":[1e39,0]}\n", "mem:2: \"m\"[0]: expected a number within the range of a float"},
        {header + "{\"dt\":0.01,\"t\":[[5e77,\"Began\",1,2,0,0]]}\n", "mem:2: \"t\"[0][0]: expected a whole number"},
        {header + "{\"dt\":0.01,\"q\":1}\n", "mem:2: \"q\": expected true or false, got 1"},
        {header + "{\"dt\":0.01}\n{\"dt\":0.01,\n", "mem:3:"},
        {header + "{\"r\":[{\"call\":\"X\"}]}\n", "mem:2: \"r\"[0]: a reply is"},
        {header + "{\"r\":[{\"id\":1,\"call\":\"X\",\"status\":\"ok\"}]}\n", "mem:2: \"r\"[0]: \"status\""},
        {header + "{\"r\":[{\"id\":1,\"call\":\"X\",\"secret\":1}]}\n", "unknown reply field"},
    };
    for (const auto& [text, expected] : cases) {
        try {
            Replay::Parse(text, "mem", PROGRAM);
            // Records the failure and goes on, so one accepted text doesn't hide the results of
            // the others.
            ADD_FAILURE() << "accepted: " << text;
        } catch (const LoadError& e) {
            EXPECT_NE(std::string(e.what()).find(expected), std::string::npos) << e.what();
        }
    }
}

TEST(Replay, CountsBeyondWhatAReplayCanMeanAreRefusedAndTheRestIsReadAsItPlays) {
    const std::string header = ReplayWriter::HeaderLine(PROGRAM, {"S", {}, {}}) + "\n";
    auto errorOf = [](const std::string& text) -> std::string {
        try {
            // Opening the reader is enough to raise these errors; no frame has to be asked for.
            ReplayReader reader(text, "mem", PROGRAM);
        } catch (const LoadError& e) {
            return e.what();
        }
        return "(no error)";
    };
    // Forty lines of a million frames each: 40 million frames asked for by 2.4 KB.
    std::string millions = header;
    // The limit for a single line is 216000, so the first of these lines is refused and the error
    // names mem:2, long before any total matters.
    for (int i = 0; i < 40; ++i) millions += "{\"dt\":0.016,\"m\":[0,0],\"b\":0,\"n\":1000000}\n";
    EXPECT_EQ(errorOf(millions).find("mem:2: \"n\": expected a whole number from 1 to 216000, got 1000000"), 0u) << errorOf(millions);
    // Lines within the limit that add up to more than a replay can mean.
    std::string tooLong = header;
    // 10000000 / 216000 is 46 in whole numbers. 46 lines give 9936000 frames, still within the
    // limit, and the 47th takes the total to 10152000. With the header in front, that line is
    // number 48, hence lines + 1 in the expected text.
    const int64_t lines = ReplayReader::MAX_FRAMES / ReplayReader::MAX_REPEAT + 1;
    for (int64_t i = 0; i < lines; ++i) tooLong += "{\"dt\":0.016,\"n\":216000}\n";
    EXPECT_EQ(errorOf(tooLong).find("mem:" + std::to_string(lines + 1) + ": more than 10000000 frames in one replay"), 0u) << errorOf(tooLong);
    // One byte over the limit and nothing but spaces, so the message must come from the length and
    // not from a syntax fault.
    EXPECT_EQ(errorOf(header + std::string(ReplayReader::MAX_LINE_BYTES + 1, ' ') + "\n").find("mem:2: a line is longer than 1 MiB"), 0u);

    // Nine million frames in thirty lines: counted when opened, then given one by one.
    std::string many = header;
    // The x position is the number of the line, so a frame read later tells which line it came
    // from. 200000 is below the limit for one line, and the thirty lines together, 6000000 frames,
    // stay below the total.
    for (int i = 0; i < 30; ++i) many += "{\"dt\":0.016,\"m\":[" + std::to_string(i) + ",0],\"b\":0,\"n\":200000}\n";
    ReplayReader reader(many, "mem", PROGRAM);
    // The total is known before the first call to Next.
    EXPECT_EQ(reader.FrameCount(), 30 * 200000);
    FrameInput frame;
    // The same frame object is filled again and again, so after the loop it holds the last frame
    // given: 200000 from the first line and one from the second.
    for (int i = 0; i < 200001; ++i) ASSERT_TRUE(reader.Next(frame));
    EXPECT_EQ(frame.MousePosition.x, 1.0f) << "the 200001st frame is the first of the second line";
}

TEST(Replay, ReproducesARecordedRunExactly) {
    std::filesystem::path file = std::filesystem::temp_directory_path() / ("replay_test_" + std::to_string(::getpid()) + ".jsonl");
    std::vector<uint64_t> recorded;
    {
        auto rt = FlingScene();
        ReplayWriter writer(file, PROGRAM, {"Falling", {}});
        // The observer holds writer by reference. The writer is declared after the runtime and so
        // is destroyed before it, which means no frame may run once this block is being left.
        rt->SetInputObserver([&](const FrameInput& f) { writer.Write(f); });
        // Three flings with uneven frame times, as a real clock gives them.
        const double times[] = {1.0 / 60, 1.0 / 30, 0.0123, 1.0 / 144, 0.05};
        // Counts on through the three flings, 120 frames in all, while i starts again for each
        // fling.
        int frame = 0;
        for (int fling = 0; fling < 3; ++fling) {
            for (int i = 0; i < 40; ++i, ++frame) {
                FrameInput& in = rt->NextInput();
                in.FrameTime = times[frame % 5];
                // Held for frames 5 to 19 and let go at 20, which leaves 20 frames for the ball to
                // fly. From frame 5 to 20 the pointer moves 15 * 7.5 = 112.5 to the left, so the
                // ball is flung to the right.
                in.MouseDown = i >= 5 && i < 20;
                in.MousePosition = {900.0f - 7.5f * static_cast<float>(i) + static_cast<float>(fling), 500.0f - 9.0f * static_cast<float>(i)};
                rt->RunFrame();
                // Taken after every frame and not just at the end, so the replay can name the
                // first frame that differs.
                recorded.push_back(HashTransforms(*rt));
            }
        }
        // Guards the test itself: if the ball were not flung, the hashes could agree without the
        // replayed input having any effect.
        EXPECT_GT(rt->Find("Ball")->Position().x, 0.5f) << "the flings moved the ball";
    }
    Replay replay = Replay::Load(file, PROGRAM);
    // The loop uses one index for both lists, so their lengths must agree first.
    ASSERT_EQ(replay.Frames.size(), recorded.size());
    auto rt = FlingScene();
    for (size_t i = 0; i < replay.Frames.size(); ++i) {
        rt->RunFrame(replay.Frames[i]);
        // Stops at the first difference, since the frames after it would differ as a consequence
        // and tell nothing new.
        ASSERT_EQ(HashTransforms(*rt), recorded[i]) << "diverged at frame " << i;
    }
    std::filesystem::remove(file);
}

}  // namespace
