#include "engine/core/Replay.h"

#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "engine/core/LoadError.h"

namespace engine {

using nlohmann::json;

namespace {
constexpr std::string_view PHASES[] = {"Began", "Moved", "Stationary", "Ended", "Canceled"};

std::string_view PhaseName(TouchPhase p) { return PHASES[static_cast<size_t>(p)]; }

bool PhaseFromName(std::string_view name, TouchPhase& out) {
    for (size_t i = 0; i < std::size(PHASES); ++i) {
        if (PHASES[i] == name) {
            out = static_cast<TouchPhase>(i);
            return true;
        }
    }
    return false;
}

float Number(const json& j, const std::string& where) {
    if (!j.is_number()) throw LoadError(where + ": expected a number");
    return j.get<float>();
}

constexpr int64_t MAX_REPEAT = 1'000'000;

// One line: the frame and how many frames in a row it stands for.
FrameInput ParseFrame(const json& j, const std::string& where, int64_t& repeat) {
    if (!j.is_object()) throw LoadError(where + ": expected an object");
    FrameInput f;
    repeat = 1;
    for (const auto& [key, v] : j.items()) {
        if (key == "n") {
            if (!v.is_number_integer() || v.get<int64_t>() < 1 || v.get<int64_t>() > MAX_REPEAT)
                throw LoadError(where + ": \"n\": expected a frame count from 1 to " + std::to_string(MAX_REPEAT));
            repeat = v.get<int64_t>();
        } else if (key == "dt") {
            if (!v.is_number() || v.get<double>() < 0.0) throw LoadError(where + ": \"dt\": expected seconds >= 0");
            f.FrameTime = v.get<double>();
        } else if (key == "m") {
            if (!v.is_array() || v.size() != 2) throw LoadError(where + ": \"m\": expected [x, y]");
            f.MousePosition = {Number(v[0], where), Number(v[1], where)};
        } else if (key == "b") {
            if (!v.is_number_integer()) throw LoadError(where + ": \"b\": expected 0 or 1");
            f.MouseDown = v.get<int>() != 0;
        } else if (key == "w") {
            f.WheelDelta = Number(v, where);
        } else if (key == "k") {
            if (!v.is_array()) throw LoadError(where + ": \"k\": expected a list of key names");
            for (const json& k : v) {
                Key key = k.is_string() ? KeyFromName(k.get<std::string>()) : Key::None;
                if (key == Key::None) throw LoadError(where + ": \"k\": unknown key " + k.dump());
                f.KeysHeld.push_back(key);
            }
        } else if (key == "c") {
            if (!v.is_array()) throw LoadError(where + ": \"c\": expected a list of object paths");
            for (const json& c : v) {
                if (!c.is_string()) throw LoadError(where + ": \"c\": expected object paths");
                f.Clicks.push_back(c.get<std::string>());
            }
        } else if (key == "t") {
            if (!v.is_array()) throw LoadError(where + ": \"t\": expected a list of touches");
            for (const json& t : v) {
                if (!t.is_array() || t.size() != 6 || !t[0].is_number_integer() || !t[1].is_string())
                    throw LoadError(where + ": \"t\": a touch is [finger, phase, x, y, dx, dy]");
                Touch touch;
                touch.FingerId = t[0].get<int>();
                if (!PhaseFromName(t[1].get<std::string>(), touch.Phase)) throw LoadError(where + ": \"t\": unknown phase " + t[1].dump());
                touch.Position = {Number(t[2], where), Number(t[3], where)};
                touch.DeltaPosition = {Number(t[4], where), Number(t[5], where)};
                f.Touches.push_back(touch);
            }
        } else if (key == "x") {
            if (!v.is_string()) throw LoadError(where + ": \"x\": expected text");
            f.Text = v.get<std::string>();
        } else if (key == "y") {
            if (!v.is_string()) throw LoadError(where + ": \"y\": expected text");
            f.Composition = v.get<std::string>();
        } else if (key == "q") {
            f.QuitRequested = v.is_boolean() && v.get<bool>();
        } else {
            throw LoadError(where + ": unknown key \"" + key + "\"");
        }
    }
    return f;
}
}  // namespace

Replay Replay::Parse(std::string_view text, const std::string& file) {
    Replay replay;
    std::istringstream in{std::string(text)};
    std::string line;
    size_t number = 0;
    bool headerRead = false;
    while (std::getline(in, line)) {
        ++number;
        if (line.empty()) continue;
        std::string where = file + ":" + std::to_string(number);
        json j = json::parse(line, nullptr, false);
        if (j.is_discarded()) throw LoadError(where + ": not valid JSON");
        if (!headerRead) {
            if (!j.is_object() || j.value("format", "") != "slingcell-replay") throw LoadError(where + ": not a slingcell replay");
            if (j.value("version", 0) != 1) throw LoadError(where + ": replay version is not supported (expected 1)");
            replay.Header.Scene = j.value("scene", "");
            if (auto s = j.find("settings"); s != j.end() && s->is_object()) {
                for (const auto& [k, v] : s->items())
                    if (v.is_string()) replay.Header.Settings[k] = v.get<std::string>();
            }
            if (auto o = j.find("options"); o != j.end()) {
                if (!o->is_array()) throw LoadError(where + ": \"options\": expected a list of switches");
                for (const json& option : *o) {
                    if (!option.is_string()) throw LoadError(where + ": \"options\": expected a list of switches");
                    replay.Header.Options.push_back(option.get<std::string>());
                }
            }
            headerRead = true;
            continue;
        }
        int64_t repeat = 1;
        FrameInput frame = ParseFrame(j, where, repeat);
        replay.Frames.insert(replay.Frames.end(), static_cast<size_t>(repeat), frame);
    }
    if (!headerRead) throw LoadError(file + ": empty replay");
    return replay;
}

Replay Replay::Load(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw LoadError(file.string() + ": cannot be read");
    std::ostringstream text;
    text << in.rdbuf();
    return Parse(text.str(), file.string());
}

std::string ReplayWriter::HeaderLine(const ReplayHeader& header) {
    json j = {{"format", "slingcell-replay"}, {"version", 1}, {"scene", header.Scene}};
    json settings = json::object();
    for (const auto& [k, v] : header.Settings) settings[k] = v;
    j["settings"] = settings;
    if (!header.Options.empty()) j["options"] = header.Options;
    return j.dump();
}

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
    if (!f.Text.empty()) line += ",\"x\":" + json(f.Text).dump();
    if (!f.Composition.empty()) line += ",\"y\":" + json(f.Composition).dump();
    if (f.WheelDelta != 0.0f) line += ",\"w\":" + json(f.WheelDelta).dump();
    if (f.QuitRequested) line += ",\"q\":true";
    return line + "}";
}

ReplayWriter::ReplayWriter(const std::filesystem::path& file, const ReplayHeader& header) : out(file, std::ios::binary | std::ios::trunc) {
    if (!out) throw std::runtime_error(file.string() + ": cannot be written");
    out << HeaderLine(header) << '\n';
    out.flush();
}

std::string ReplayWriter::FrameLine(const FrameInput& frame, int64_t repeat) {
    std::string line = FrameLine(frame);
    if (repeat > 1) line.insert(line.size() - 1, ",\"n\":" + std::to_string(repeat));
    return line;
}

void ReplayWriter::Write(const FrameInput& frame, int64_t repeat) {
    if (repeat < 1) return;
    out << FrameLine(frame, repeat) << '\n';
    out.flush();
}

void ReplayWriter::WriteAll(const std::vector<FrameInput>& frames) {
    for (size_t i = 0; i < frames.size();) {
        const std::string line = FrameLine(frames[i]);
        size_t end = i + 1;
        while (end < frames.size() && FrameLine(frames[end]) == line) ++end;
        Write(frames[i], static_cast<int64_t>(end - i));
        i = end;
    }
}

}  // namespace engine
