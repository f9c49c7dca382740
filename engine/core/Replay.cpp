/*
 * Turns recorded input into lines of JSON and back. Reading goes from ReadLine, which takes bytes
 * off a stream, through the JSON parser to ParseHeader or ParseFrame. ReplayReader runs that path
 * twice, once in Open to check and count the whole source and again through Next as frames are
 * asked for, each pass with a Cursor of its own. Replay::Load and Replay::Parse drain a reader
 * into a vector. Writing builds its text in HeaderLine and FrameLine; a key added to FrameLine
 * needs a branch in ParseFrame too, which refuses keys it does not know.
 */
#include "engine/core/Replay.h"

#include <cfloat>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include <nlohmann/json.hpp>

#include "engine/core/JsonReader.h"
#include "engine/core/LoadError.h"

namespace engine {

using nlohmann::json;

namespace {
// A name's place in this list is the number of its TouchPhase, and both conversions below rely on
// that. Reordering one side alone would make recorded touches read back as other phases.
constexpr std::string_view PHASES[] = {"Began", "Moved", "Stationary", "Ended", "Canceled"};

std::string_view PhaseName(TouchPhase p) { return PHASES[static_cast<size_t>(p)]; }

// Searches the list and turns the index found into the phase. On an unknown name out keeps its old
// value, so the caller has to look at the result.
bool PhaseFromName(std::string_view name, TouchPhase& out) {
    for (size_t i = 0; i < std::size(PHASES); ++i) {
        if (PHASES[i] == name) {
            out = static_cast<TouchPhase>(i);
            return true;
        }
    }
    return false;
}

// One line: the frame and how many frames in a row it stands for.
FrameInput ParseFrame(const JsonValue& j, int64_t& repeat) {
    if (!j.IsObject()) j.Fail(std::string("expected an object, got ") + j.KindName());
    FrameInput f;
    // A line without "n" stands for one frame. Setting this first also clears the count the
    // caller's variable still holds from the line before.
    repeat = 1;
    auto vec2 = [](const JsonValue& v) -> Vec2 {
        if (!v.IsList() || v.Size() != 2) v.Fail("expected [x, y]");
        return {v.Entry(0).Float(), v.Entry(1).Float()};
    };
    j.ForEachMember([&](const std::string& key, const JsonValue& v) {
        if (key == "n") {
            // The lower bound matters to Next, which counts down from this number: a 0 would take
            // its counter below zero.
            repeat = v.Integer(1, ReplayReader::MAX_REPEAT);
        } else if (key == "dt") {
            f.FrameTime = v.Number(0.0, DBL_MAX);
        } else if (key == "m") {
            f.MousePosition = vec2(v);
        } else if (key == "b") {
            f.MouseDown = v.Int(0, 1) != 0;
        } else if (key == "w") {
            f.WheelDelta = v.Float();
        } else if (key == "k") {
            v.ForEachEntry([&](size_t, const JsonValue& k) {
                const Key held = KeyFromName(k.String());
                // KeyFromName reports a name it does not know as Key::None, so None itself cannot
                // be recorded as a held key.
                if (held == Key::None) k.Fail("unknown key " + k.Text());
                f.KeysHeld.push_back(held);
            });
        } else if (key == "c") {
            v.ForEachEntry([&](size_t, const JsonValue& c) { f.Clicks.push_back(c.String()); });
        } else if (key == "t") {
            v.ForEachEntry([&](size_t, const JsonValue& t) {
                // The entries go by position, so the size is checked before one is read:
                // [0,"Began",900,500,0,0] is finger 0 going down at (900, 500) without movement.
                if (!t.IsList() || t.Size() != 6) t.Fail("a touch is [finger, phase, x, y, dx, dy]");
                Touch touch;
                touch.FingerId = t.Entry(0).Int();
                if (!PhaseFromName(t.Entry(1).String(), touch.Phase)) t.Entry(1).Fail("unknown phase " + t.Entry(1).Text());
                touch.Position = {t.Entry(2).Float(), t.Entry(3).Float()};
                touch.DeltaPosition = {t.Entry(4).Float(), t.Entry(5).Float()};
                f.Touches.push_back(touch);
            });
        } else if (key == "p") {
            v.ForEachEntry([&](size_t, const JsonValue& p) {
                if (!p.IsList() || p.Size() != 2) p.Fail("a key press is [key, text offset]");
                KeyPress press;
                press.Key = KeyFromName(p.Entry(0).String());
                if (press.Key == Key::None) p.Entry(0).Fail("unknown key " + p.Entry(0).Text());
                // The upper bound is the largest uint32_t, so the cast loses nothing.
                press.TextAt = static_cast<uint32_t>(p.Entry(1).Integer(0, UINT32_MAX));
                f.KeyPresses.push_back(press);
            });
        } else if (key == "x") {
            f.Text = v.String();
        } else if (key == "y") {
            f.Composition = v.String();
        } else if (key == "r") {
            v.ForEachEntry([&](size_t, const JsonValue& r) {
                // Only these two fields are required. The others keep the defaults of ReplyRecord
                // when left out, which is what lets FrameLine omit an empty body, an empty error
                // and a false timedOut.
                if (!r.IsObject() || !r.Has("id") || !r.Has("call"))
                    r.Fail("a reply is {\"id\": request number, \"call\": name, ...}");
                ReplyRecord reply;
                r.ForEachMember([&](const std::string& field, const JsonValue& value) {
                    if (field == "id") reply.Ticket = static_cast<uint64_t>(value.Integer(1, INT64_MAX));
                    else if (field == "call") reply.Call = value.String();
                    else if (field == "status") reply.Status = value.Int(0, 999);
                    else if (field == "body") reply.Body = value.String();
                    else if (field == "error") reply.Error = value.String();
                    else if (field == "timedOut") reply.TimedOut = value.Bool();
                    else value.Fail("unknown reply field");
                });
                f.Replies.push_back(std::move(reply));
            });
        } else if (key == "q") {
            f.QuitRequested = v.Bool();
        } else if (key == "bg") {
            f.InBackground = v.Bool();
        } else {
            // An unknown key stops the load instead of being skipped, since a frame with part of
            // its input ignored would play differently from the run it records.
            v.Fail("unknown key");
        }
    });
    return f;
}

// Shared by HeaderLine and ParseHeader, so what is written and what is accepted cannot drift
// apart: "slingcell" gives "slingcell-replay".
std::string FormatName(std::string_view program) { return std::string(program) + "-replay"; }

// Checks the format before the version, so a replay of another program is reported as that and not
// as a version problem. Scene, settings, options and replies may be missing and then stay empty or
// false.
ReplayHeader ParseHeader(const JsonValue& j, const std::string& program) {
    const std::string formatName = FormatName(program);
    if (!j.IsObject() || !j.Has("format")) j.Fail("not a " + program + " replay");
    const JsonValue format = j.Member("format");
    if (!format.IsString()) format.Fail("expected \"" + formatName + "\", got " + format.Text());
    if (format.String() != formatName) j.Fail("not a " + program + " replay");
    if (!j.Has("version")) j.Fail("the header needs \"version\": 1");
    const JsonValue version = j.Member("version");
    // The wide range lets a version such as 2 get past the number check and reach the message that
    // names the supported version.
    if (version.Integer(0, INT64_MAX) != 1) version.Fail("replay version " + version.Text() + " is not supported (expected 1)");
    ReplayHeader header;
    header.Scene = j.StringOr("scene", "");
    if (auto settings = j.Find("settings")) {
        settings->ForEachMember([&](const std::string& k, const JsonValue& v) { header.Settings[k] = v.String(); });
    }
    header.KeepsReplies = j.BoolOr("replies", false);
    if (auto options = j.Find("options")) {
        options->ForEachEntry([&](size_t, const JsonValue& option) { header.Options.push_back(option.String()); });
    }
    return header;
}
}  // namespace

// ---- reader ----

struct ReplayReader::Cursor {
    // Held through the base class so that a file and text in memory are read by the same code.
    std::unique_ptr<std::istream> in;
    // Lines read so far. Callers raise it just before each ReadLine, so messages count from 1.
    size_t line = 0;
};

namespace {
// One line into out, without its line feed; false at the end of the stream. A line
// longer than the limit is refused before it is held.
bool ReadLine(std::istream& in, std::string& out, const std::string& where, size_t number) {
    out.clear();
    std::streambuf* buffer = in.rdbuf();
    // Tells a last line without a line feed from the end of the stream: "a\nb" gives "a", then
    // "b", then false. A blank line gives true with out empty, and the callers skip it.
    bool any = false;
    for (;;) {
        const int c = buffer->sbumpc();
        if (c == std::char_traits<char>::eof()) return any;
        any = true;
        if (c == '\n') return true;
        // Tested before the byte is added, so a line of exactly 1,048,576 bytes still passes and
        // the next byte throws.
        if (out.size() >= ReplayReader::MAX_LINE_BYTES)
            throw LoadError(where + ":" + std::to_string(number) + ": a line is longer than " +
                            std::to_string(ReplayReader::MAX_LINE_BYTES >> 20) + " MiB");
        out.push_back(static_cast<char>(c));
    }
}
}  // namespace

ReplayReader::ReplayReader(const std::filesystem::path& f, std::string_view programName)
    : name(f.string()), program(programName), file(f) {
    Open();
}

// Leaves file empty, which is how Open knows to read from text.
ReplayReader::ReplayReader(std::string t, std::string n, std::string_view programName)
    : name(std::move(n)), program(programName), text(std::move(t)) {
    Open();
}

// Defined here because destroying the unique_ptr needs the complete Cursor, which the header only
// declares.
ReplayReader::~ReplayReader() = default;

void ReplayReader::Open() {
    // Gives a new cursor at the very beginning on each call; the two passes share no position.
    auto start = [&]() -> std::unique_ptr<Cursor> {
        auto c = std::make_unique<Cursor>();
        if (file.empty()) {
            c->in = std::make_unique<std::istringstream>(text);
        } else {
            std::error_code ec;
            // With an error code, exists returns false instead of throwing, so a path that cannot
            // be examined also ends in a LoadError.
            if (!std::filesystem::exists(file, ec)) throw LoadError(name + ": no such file");
            if (std::filesystem::is_directory(file, ec)) throw LoadError(name + ": not a file");
            c->in = std::make_unique<std::ifstream>(file, std::ios::binary);
            if (!*c->in) throw LoadError(name + ": cannot be read");
        }
        return c;
    };
    // First pass: the header, every line checked, the frames counted.
    const std::unique_ptr<Cursor> first = start();
    Cursor& check = *first;
    std::string line;
    bool headerRead = false;
    // Blank lines ahead of the header are passed over but still counted, which keeps line numbers
    // in messages true to the file.
    while (!headerRead && ReadLine(*check.in, line, name, ++check.line)) {
        if (line.empty()) continue;
        const JsonDocument doc = JsonDocument::Parse(line, name, check.line);
        header = ParseHeader(doc.Root(), program);
        headerRead = true;
    }
    if (!headerRead) throw LoadError(name + ": empty replay");
    if (check.in->bad()) throw LoadError(name + ": cannot be read");
    FrameInput frame;
    int64_t repeat = 0;
    while (NextLine(check, frame, repeat)) {
        // Adds the frames a line stands for, not the line itself: lines with "n":120 and no "n"
        // make 121. Testing the limit after each line also keeps the sum far from overflow, as one
        // line adds at most MAX_REPEAT.
        frameCount += repeat;
        if (frameCount > MAX_FRAMES)
            throw LoadError(name + ":" + std::to_string(check.line) + ": more than " + std::to_string(MAX_FRAMES) +
                            " frames in one replay");
    }
    // Second pass: from the first frame line, as the frames are asked for.
    cursor = start();
    // Passes the header, the first line that is not blank, without parsing it again. The cursor
    // then stands where NextLine expects it, with its line count right for later messages.
    while (ReadLine(*cursor->in, line, name, ++cursor->line))
        if (!line.empty()) break;
}

bool ReplayReader::NextLine(Cursor& c, FrameInput& frame, int64_t& repeat) {
    std::string line;
    while (ReadLine(*c.in, line, name, ++c.line)) {
        if (line.empty()) continue;
        const JsonDocument doc = JsonDocument::Parse(line, name, c.line);
        frame = ParseFrame(doc.Root(), repeat);
        return true;
    }
    if (c.in->bad()) throw LoadError(name + ": cannot be read");
    return false;
}

// Spreads a line over as many calls as it has frames. With "n":3 the first call reads the line and
// sets left to 3, the three calls leave 2, 1 and 0, and the fourth reads on.
bool ReplayReader::Next(FrameInput& frame) {
    if (left == 0) {
        int64_t repeat = 0;
        if (!cursor || !NextLine(*cursor, current, repeat)) {
            // Closes the source at the end. Later calls find no cursor and return false again.
            cursor.reset();
            return false;
        }
        left = repeat;
    }
    --left;
    frame = current;
    return true;
}

// ---- whole replays ----

Replay Replay::Parse(std::string_view text, const std::string& file, std::string_view program) {
    ReplayReader reader{std::string(text), file, program};
    Replay replay;
    replay.Header = reader.Header();
    // The count from the first pass already includes repeats, so the vector gets its full size at
    // once.
    replay.Frames.reserve(static_cast<size_t>(reader.FrameCount()));
    FrameInput frame;
    while (reader.Next(frame)) replay.Frames.push_back(frame);
    return replay;
}

Replay Replay::Load(const std::filesystem::path& file, std::string_view program) {
    ReplayReader reader{file, program};
    Replay replay;
    replay.Header = reader.Header();
    replay.Frames.reserve(static_cast<size_t>(reader.FrameCount()));
    FrameInput frame;
    while (reader.Next(frame)) replay.Frames.push_back(frame);
    return replay;
}

// The json object sorts its keys, so the header's members come out in alphabetical order;
// ParseHeader finds them by name and does not depend on it.
std::string ReplayWriter::HeaderLine(std::string_view program, const ReplayHeader& header) {
    json j = {{"format", FormatName(program)}, {"version", 1}, {"scene", header.Scene}};
    json settings = json::object();
    for (const auto& [k, v] : header.Settings) settings[k] = v;
    j["settings"] = settings;
    if (!header.Options.empty()) j["options"] = header.Options;
    if (header.KeepsReplies) j["replies"] = true;
    return j.dump();
}

// Writes "dt", "m" and "b" for every frame and the rest only when they differ from an empty frame,
// which ParseFrame starts from. WriteAll compares these texts, so a FrameInput field left out here
// would not keep two frames apart.
std::string ReplayWriter::FrameLine(const FrameInput& f) {
    // Keys are written in a fixed order by hand: the golden test compares bytes.
    json dt = f.FrameTime;
    std::string line = "{\"dt\":" + dt.dump() + ",\"m\":" + json::array({f.MousePosition.x, f.MousePosition.y}).dump() +
                       ",\"b\":" + (f.MouseDown ? "1" : "0");
    if (!f.KeysHeld.empty()) {
        json keys = json::array();
        for (Key k : f.KeysHeld) keys.push_back(std::string(KeyName(k)));
        line += ",\"k\":" + keys.dump();
    }
    if (!f.Clicks.empty()) line += ",\"c\":" + json(f.Clicks).dump();
    if (!f.Touches.empty()) {
        json touches = json::array();
        for (const Touch& t : f.Touches)
            touches.push_back({t.FingerId, std::string(PhaseName(t.Phase)), t.Position.x, t.Position.y, t.DeltaPosition.x, t.DeltaPosition.y});
        line += ",\"t\":" + touches.dump();
    }
    if (!f.KeyPresses.empty()) {
        json presses = json::array();
        // On a json array, push_back with two braced values adds a list of two, such as ["P",2],
        // the shape ParseFrame asks for.
        for (const KeyPress& p : f.KeyPresses) presses.push_back({std::string(KeyName(p.Key)), p.TextAt});
        line += ",\"p\":" + presses.dump();
    }
    if (!f.Text.empty()) line += ",\"x\":" + json(f.Text).dump();
    if (!f.Composition.empty()) line += ",\"y\":" + json(f.Composition).dump();
    if (f.WheelDelta != 0.0f) line += ",\"w\":" + json(f.WheelDelta).dump();
    if (f.QuitRequested) line += ",\"q\":true";
    if (f.InBackground) line += ",\"bg\":true";
    if (!f.Replies.empty()) {
        json replies = json::array();
        for (const ReplyRecord& r : f.Replies) {
            json reply = {{"id", r.Ticket}, {"call", r.Call}, {"status", r.Status}};
            if (!r.Body.empty()) reply["body"] = r.Body;
            if (!r.Error.empty()) reply["error"] = r.Error;
            if (r.TimedOut) reply["timedOut"] = true;
            replies.push_back(std::move(reply));
        }
        line += ",\"r\":" + replies.dump();
    }
    // The brace has to stay the last character: the overload with a repeat count inserts in front
    // of it.
    return line + "}";
}

// Truncates, so a recording already at this path is replaced. The header is flushed at once and is
// there before the first frame.
ReplayWriter::ReplayWriter(const std::filesystem::path& file, std::string_view program, const ReplayHeader& header)
    : out(file, std::ios::binary | std::ios::trunc) {
    if (!out) throw std::runtime_error(file.string() + ": cannot be written");
    out << HeaderLine(program, header) << '\n';
    out.flush();
}

// Puts the count in just before the closing brace, so a line ending in "b":0} becomes one ending
// in "b":0,"n":120}. A count of 1 adds nothing, as the reader assumes it.
std::string ReplayWriter::FrameLine(const FrameInput& frame, int64_t repeat) {
    std::string line = FrameLine(frame);
    if (repeat > 1) line.insert(line.size() - 1, ",\"n\":" + std::to_string(repeat));
    return line;
}

void ReplayWriter::Write(const FrameInput& frame, int64_t repeat) {
    // A run of no frames has no line; the reader would refuse an "n" below 1.
    if (repeat < 1) return;
    out << FrameLine(frame, repeat) << '\n';
    out.flush();
}

// Finds runs by comparing the written text, so frames share a line exactly when their lines are
// equal. Frames A, A, B become A with "n":2 and then B.
void ReplayWriter::WriteAll(const std::vector<FrameInput>& frames) {
    for (size_t i = 0; i < frames.size();) {
        const std::string line = FrameLine(frames[i]);
        size_t end = i + 1;
        while (end < frames.size() && FrameLine(frames[end]) == line) ++end;
        Write(frames[i], static_cast<int64_t>(end - i));
        // Goes on at the first frame that differed. As end is at least i + 1, the loop always
        // advances.
        i = end;
    }
}

}  // namespace engine
