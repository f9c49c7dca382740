#include "engine/platform/Log.h"

#include <spdlog/logger.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace engine {

namespace {

constexpr const char* PATTERN = "%Y-%m-%d %H:%M:%S.%e [%l] %v";

spdlog::level::level_enum ToSpdlog(Log::Level level) {
    switch (level) {
        case Log::Level::Debug: return spdlog::level::debug;
        case Log::Level::Info: return spdlog::level::info;
        case Log::Level::Warn: return spdlog::level::warn;
        case Log::Level::Error: return spdlog::level::err;
        case Log::Level::Off: break;
    }
    return spdlog::level::off;
}

std::shared_ptr<spdlog::logger> MakeConsoleLogger(Log::Level level) {
    auto logger = std::make_shared<spdlog::logger>("slingcell", std::make_shared<spdlog::sinks::stderr_sink_mt>());
    logger->set_pattern(PATTERN);
    logger->set_level(ToSpdlog(level));
    logger->flush_on(spdlog::level::debug);
    return logger;
}

// The current logger is swapped as a whole, so a worker thread that logs while the
// main thread calls Setup sees either the old logger or the new one, never half.
std::mutex setupMutex;
std::atomic<std::shared_ptr<spdlog::logger>> current;

std::shared_ptr<spdlog::logger> Current() {
    auto logger = current.load();
    if (logger) return logger;
    std::lock_guard lock(setupMutex);
    logger = current.load();
    if (!logger) {
        logger = MakeConsoleLogger(Log::Level::Info);
        current.store(logger);
    }
    return logger;
}

}  // namespace

bool Log::Setup(const Options& options) {
    std::lock_guard lock(setupMutex);
    std::vector<spdlog::sink_ptr> sinks;
    if (options.Console) sinks.push_back(std::make_shared<spdlog::sinks::stderr_sink_mt>());

    std::string fileError;
    if (!options.File.empty()) {
        try {
            // Rotation needs at least one old file; the sink rejects zero bytes.
            sinks.push_back(std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
                options.File.string(), options.MaxFileBytes > 0 ? options.MaxFileBytes : 1,
                options.MaxOldFiles));
        } catch (const std::exception& e) {
            fileError = e.what();
        }
    }
    // A failed file must still leave somewhere to write to.
    if (!fileError.empty() && !options.Console) sinks.push_back(std::make_shared<spdlog::sinks::stderr_sink_mt>());

    auto logger = std::make_shared<spdlog::logger>("slingcell", sinks.begin(), sinks.end());
    logger->set_pattern(PATTERN);
    logger->set_level(ToSpdlog(options.MinLevel));
    // Flush every line: the last lines before a crash are the ones that matter.
    logger->flush_on(spdlog::level::debug);
    auto previous = current.exchange(logger);
    if (previous) previous->flush();

    if (!fileError.empty()) {
        logger->log(spdlog::level::err, spdlog::string_view_t("cannot open the log file " + options.File.string() +
                                                              " (" + fileError + "); logging to stderr only"));
        return false;
    }
    return true;
}

void Log::Shutdown() {
    std::lock_guard lock(setupMutex);
    auto previous = current.exchange(MakeConsoleLogger(Log::Level::Info));
    if (previous) previous->flush();
}

void Log::Write(Level level, std::string_view message) {
    if (level == Log::Level::Off) return;
    // Logged as a plain string, never as a format: a message may hold braces.
    Current()->log(ToSpdlog(level), spdlog::string_view_t(message.data(), message.size()));
}

void Log::Debug(std::string_view message) { Write(Log::Level::Debug, message); }
void Log::Info(std::string_view message) { Write(Log::Level::Info, message); }
void Log::Warn(std::string_view message) { Write(Log::Level::Warn, message); }
void Log::Error(std::string_view message) { Write(Log::Level::Error, message); }

}  // namespace engine
