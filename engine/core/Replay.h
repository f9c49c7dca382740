#pragma once
// Recorded input: a header (the scene and the settings a run started with) and every
// frame's input and frame time. Replaying the frames on the same build reproduces the
// run exactly (fixed physics step, no clock read during a replay).
//
// File format (JSON Lines, one object per line), for the program named "slingcell":
//   {"format":"slingcell-replay","version":1,"scene":"GameScene","settings":{"k":"v"},"options":["--dev-keys"]}
//   {"dt":0.016666666666666666,"m":[960,540],"b":0}
//   {"dt":0.016666666666666666,"m":[900,500],"b":1,"k":["P"],"c":["Canvas/PauseButton"],
//    "t":[[0,"Began",900,500,0,0]],"x":"typed","y":"composing","w":1}
//   {"dt":0.016666666666666666,"m":[960,540],"b":0,"bg":true}   (window in the background)
//   {"dt":0.016666666666666666,"m":[960,540],"b":0,"n":120}
//   {"dt":0.016666666666666666,"m":[960,540],"b":0,"r":[{"id":1,"call":"LoginWithGoogleAccount","status":200,"body":"{...}"}]}
// "r" lists the replies (HTTP) the frame delivered: the request's number in the order
// the run made them, the call, and the status and body, or "error" and "timedOut" when
// none came. A header with "replies":true says the recording kept every reply: its
// replay asks no server and delivers these on the same frames. A recording without it
// (made before replies were kept, or by a tool) replays against a live local server.
// "p" lists presses of editing keys with the system's key repeat, [key, bytes of "x"
// typed before it]. Keys after "b" appear only when they hold something; "n" says the line stands for
// that many identical frames in a row (a recording written as the run goes has none).
// Positions, deltas and the wheel are floats; "dt" is seconds, at least 0.
// "format" is "<program>-replay", the program's name given by the program that writes
// and reads it; a reader refuses the replays of another program.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Input.h"

namespace engine {

struct ReplayHeader {
    std::string Scene;
    std::map<std::string, std::string> Settings;  // what the run started with (game-defined)
    // Command-line switches of the run that change what its input does ("--dev-keys");
    // a replay runs with them again. Written only when there are any.
    std::vector<std::string> Options;
    // Every reply the run got is in its frames ("replies":true).
    bool KeepsReplies = false;
};

// Reads a replay as a stream: the header when opened, then one frame at a time, so a
// replay's length costs no memory up front (a line standing for n frames gives them
// one by one). Opening reads the file through once, checking every line and counting
// the frames, so a malformed line stops the replay before its first frame; then the
// frames are read again as they are played.
//
// What no replay can mean is refused: a line over MAX_LINE_BYTES, a line standing for
// more than MAX_REPEAT frames (an hour at 60 frames a second), more than MAX_FRAMES
// frames in all (about 46 hours at 60).
class ReplayReader {
public:
    static constexpr size_t MAX_LINE_BYTES = 1u << 20;
    static constexpr int64_t MAX_REPEAT = 216'000;
    static constexpr int64_t MAX_FRAMES = 10'000'000;

    // Throws LoadError naming the file and the line on a malformed file or a replay
    // of a program other than `program`.
    ReplayReader(const std::filesystem::path& file, std::string_view program);
    // Replay text in memory; name stands for the file in messages.
    ReplayReader(std::string text, std::string name, std::string_view program);
    ~ReplayReader();
    ReplayReader(const ReplayReader&) = delete;
    ReplayReader& operator=(const ReplayReader&) = delete;

    [[nodiscard]] const ReplayHeader& Header() const { return header; }
    // Frames in the replay, counted when it was opened.
    [[nodiscard]] int64_t FrameCount() const { return frameCount; }
    // The next frame into frame; false after the last. Throws LoadError when the file
    // changed since it was opened and no longer reads.
    bool Next(FrameInput& frame);

private:
    struct Cursor;
    void Open();
    // The next frame line's frame and repeat count; false at the end.
    bool NextLine(Cursor& cursor, FrameInput& frame, int64_t& repeat);

    std::string name;
    std::string program;
    std::filesystem::path file;   // empty for text in memory
    std::string text;
    ReplayHeader header;
    int64_t frameCount = 0;
    std::unique_ptr<Cursor> cursor;
    FrameInput current;
    int64_t left = 0;             // frames of the current line still to give
};

// A whole replay in memory (tests and tools that look at every frame).
struct Replay {
    ReplayHeader Header;
    std::vector<FrameInput> Frames;

    // Throws LoadError naming the file and the line on a malformed file.
    static Replay Load(const std::filesystem::path& file, std::string_view program);
    // Parses replay text (file names the source in messages).
    static Replay Parse(std::string_view text, const std::string& file, std::string_view program);
};

// Writes a replay as the run goes; every frame is flushed, so a crash keeps what came before.
class ReplayWriter {
public:
    // Throws std::runtime_error when the file cannot be created.
    ReplayWriter(const std::filesystem::path& file, std::string_view program, const ReplayHeader& header);
    // One frame, or `repeat` identical frames in a row, as one line.
    void Write(const FrameInput& frame, int64_t repeat = 1);
    // Frames already made (a generated run): identical neighbours share a line.
    void WriteAll(const std::vector<FrameInput>& frames);
    // One frame as a line of the format (no line feed).
    static std::string FrameLine(const FrameInput& frame);
    static std::string FrameLine(const FrameInput& frame, int64_t repeat);
    static std::string HeaderLine(std::string_view program, const ReplayHeader& header);

private:
    std::ofstream out;
};

}  // namespace engine
