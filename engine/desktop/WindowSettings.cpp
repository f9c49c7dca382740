#include "engine/desktop/WindowSettings.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "engine/core/Log.h"
#include "engine/platform/Paths.h"

namespace engine::desktop {

WindowSettings WindowSettings::Load(const std::filesystem::path& file) {
    WindowSettings s;
    std::ifstream in(file, std::ios::binary);
    if (!in) return s;
    std::stringstream text;
    text << in.rdbuf();
    nlohmann::json j = nlohmann::json::parse(text.str(), nullptr, /*allow_exceptions=*/false);
    if (!j.is_object()) {
        LogError(file.string() + ": not a window settings file; using the default window");
        return s;
    }
    // Sizes are read as 64-bit numbers and clamped before they become ints.
    auto side = [&](const char* key, int fallback, int min) {
        auto it = j.find(key);
        if (it == j.end() || !it->is_number_integer()) return fallback;
        if (it->is_number_unsigned()) return static_cast<int>(std::clamp<uint64_t>(it->get<uint64_t>(), static_cast<uint64_t>(min), MAX_SIDE));
        return static_cast<int>(std::clamp<int64_t>(it->get<int64_t>(), min, MAX_SIDE));
    };
    s.Width = side("width", s.Width, MIN_WIDTH);
    s.Height = side("height", s.Height, MIN_HEIGHT);
    if (auto f = j.find("fullscreen"); f != j.end() && f->is_boolean()) s.Fullscreen = f->get<bool>();
    s.Width = std::max(s.Width, MIN_WIDTH);
    s.Height = std::max(s.Height, MIN_HEIGHT);
    return s;
}

bool WindowSettings::Save(const std::filesystem::path& file) const {
    nlohmann::json j = {{"version", 1}, {"width", Width}, {"height", Height}, {"fullscreen", Fullscreen}};
    std::filesystem::path temp = file;
    temp += ".tmp";
    std::error_code ec;
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << j.dump(2) << '\n';
        // The bytes reach the disk at close: a full disk shows there, and a file
        // that did not take them all must not replace the good one.
        out.close();
        if (!out) {
            // Said once a run: a full disk would say it at every save; and the program
            // has said at start that the disk is full, so that is only a detail then.
            static bool told = false;
            const std::string line = "could not write the window settings to " + temp.string() + "; the last ones are kept";
            if (!told && Paths::IsDiskFull(temp)) LogInfo(line + " (the disk is full)");
            else if (!told) LogError(line);
            told = true;
            std::filesystem::remove(temp, ec);
            return false;
        }
    }
    std::filesystem::rename(temp, file, ec);
    if (ec) {
        LogError("could not write the window settings to " + file.string() + ": " + ec.message());
        std::filesystem::remove(temp, ec);
        return false;
    }
    return true;
}

}  // namespace engine::desktop
