#pragma once
// The window's own settings, remembered between starts in a small JSON file of the
// platform in the data folder (<data>/window.json), apart from the game's preference
// keys: the windowed size in points and whether the game was full screen.
// Plain value type; Load and Save touch only that file. Main thread only.

#include <filesystem>

namespace engine::desktop {

struct WindowSettings {
    static constexpr int DEFAULT_WIDTH = 1280;   // points
    static constexpr int DEFAULT_HEIGHT = 720;
    static constexpr int MIN_WIDTH = 320;
    static constexpr int MIN_HEIGHT = 180;
    // A saved size beyond this is a damaged file, not a window (no screen is larger).
    static constexpr int MAX_SIDE = 16384;

    int Width = DEFAULT_WIDTH;     // windowed size, kept while full screen
    int Height = DEFAULT_HEIGHT;
    bool Fullscreen = false;

    // The settings in file; the defaults when it is missing or unreadable (a broken
    // file is reported in one log line and then replaced by the next Save). Sizes
    // below the minimum are raised to it.
    static WindowSettings Load(const std::filesystem::path& file);
    // Writes the file (through a temporary file renamed over it, so a crash never
    // leaves half a file). Returns false, with one log line, when it cannot.
    bool Save(const std::filesystem::path& file) const;

    bool operator==(const WindowSettings&) const = default;
};

}  // namespace engine::desktop
