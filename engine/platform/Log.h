#pragma once
// The engine's log: plain text lines "<time> [<level>] <message>" to stderr and,
// when set up with a file, to a small rotating log file as well. Game code logs
// through these wrappers and never includes spdlog.
//
// Thread-safe: any thread may log (workers do). Setup and Shutdown belong to the
// main thread at start-up and exit. Before Setup, messages go to stderr at Info.

#include <cstddef>
#include <filesystem>
#include <string_view>

namespace engine {

class Log {
public:
    enum class Level { Debug, Info, Warn, Error, Off };

    struct Options {
        // Log file, e.g. Paths::LogFile(). Empty: stderr only (tests, headless runs).
        std::filesystem::path File;
        // Lowest level written; lower levels are dropped.
        Level MinLevel = Level::Info;
        // Whether lines also go to stderr.
        bool Console = true;
        // The file rotates when it would grow past this many bytes; this many older
        // files (slingcell.1.log, slingcell.2.log, ...) are kept beside it.
        std::size_t MaxFileBytes = 1024 * 1024;
        std::size_t MaxOldFiles = 2;
    };

    // Replaces the log's outputs. Never throws: when the file cannot be opened the
    // log goes on to stderr alone and says so in one error line. Returns whether the
    // file (when one was asked for) is open.
    static bool Setup(const Options& options);

    // Flushes and closes the file; later messages go to stderr as before Setup.
    static void Shutdown();

    static void Debug(std::string_view message);
    static void Info(std::string_view message);
    static void Warn(std::string_view message);
    static void Error(std::string_view message);

    // Writes the message at the given level (Off writes nothing).
    static void Write(Level level, std::string_view message);
};

}  // namespace engine
