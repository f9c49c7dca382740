#pragma once
// The program's log output: plain text lines "<time> [<level>] <message>" to stderr
// and, when set up with a file, to a small rotating log file as well (spdlog, which
// stays in Log.cpp). Setup makes it the sink of the engine's log, so everything
// logged through engine/core/Log.h (LogInfo, LogError, ...) ends up here; nothing
// logs through this class itself.
//
// Thread-safe: any thread may log (workers do). Setup and Shutdown belong to the
// main thread at start-up and exit.

#include <cstddef>
#include <filesystem>
#include <string>

#include "engine/core/Log.h"

namespace engine {

class Log {
public:
    struct Options {
        // Log file, e.g. Paths::LogFile(). Empty: stderr only (tests, headless runs).
        std::filesystem::path File;
        // Lowest level written; lower levels are dropped.
        LogLevel MinLevel = LogLevel::Info;
        // Whether lines also go to stderr.
        bool Console = true;
        // The file rotates when it would grow past this many bytes; this many older
        // files (for slingcell.log: slingcell.1.log, slingcell.2.log, ...) are kept beside it.
        std::size_t MaxFileBytes = 1024 * 1024;
        std::size_t MaxOldFiles = 2;
        // The program's name ("slingcell"): the logger's, and the start of the line
        // on stderr that says the file stopped taking lines.
        std::string Name;
    };

    // Makes these outputs the engine log's sink. Never throws: when the file cannot be
    // opened the log goes on to stderr alone and says so in one error line. Returns
    // whether the file (when one was asked for) is open.
    static bool Setup(const Options& options);

    // Flushes and closes the file; later lines go to the engine log's own stderr sink.
    static void Shutdown();
};

}  // namespace engine
