#include "engine/platform/Log.h"

#include <spdlog/logger.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace engine {

namespace {

constexpr const char* PATTERN = "%Y-%m-%d %H:%M:%S.%e [%l] %v";

spdlog::level::level_enum ToSpdlog(LogLevel level) {
    switch (level) {
        case LogLevel::Debug: return spdlog::level::debug;
        case LogLevel::Info: return spdlog::level::info;
        case LogLevel::Warn: return spdlog::level::warn;
        case LogLevel::Error: return spdlog::level::err;
    }
    return spdlog::level::info;
}

// The current logger is swapped as a whole, so a worker thread that logs while the
// main thread calls Setup sees either the old logger or the new one, never half.
std::mutex setupMutex;
std::atomic<std::shared_ptr<spdlog::logger>> current;

void Write(LogLevel level, std::string_view message) {
    auto logger = current.load();
    // Logged as a plain string, never as a format: a message may hold braces.
    if (logger) logger->log(ToSpdlog(level), spdlog::string_view_t(message.data(), message.size()));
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

    auto logger = std::make_shared<spdlog::logger>(options.Name, sinks.begin(), sinks.end());
    logger->set_pattern(PATTERN);
    logger->set_level(ToSpdlog(options.MinLevel));
    // Flush every line: the last lines before a crash are the ones that matter.
    logger->flush_on(spdlog::level::debug);
    // A log file that stops taking lines (a full disk) is said once, on stderr, not
    // at every line; the terminal keeps every line.
    auto failed = std::make_shared<std::atomic<bool>>(false);
    const std::string prefix = options.Name.empty() ? std::string() : options.Name + ": ";
    logger->set_error_handler([failed, prefix, file = options.File.string()](const std::string& why) {
        if (failed->exchange(true)) return;
        std::fprintf(stderr, "%sthe log file %s cannot be written (%s); the log goes on on stderr only\n", prefix.c_str(),
                     file.c_str(), why.c_str());
    });
    auto previous = current.exchange(logger);
    if (previous) previous->flush();
    SetLogSink(&Write);

    if (!fileError.empty()) {
        logger->log(spdlog::level::err, spdlog::string_view_t("cannot open the log file " + options.File.string() +
                                                              " (" + fileError + "); logging to stderr only"));
        return false;
    }
    return true;
}

void Log::Shutdown() {
    std::lock_guard lock(setupMutex);
    SetLogSink({});
    auto previous = current.exchange(nullptr);
    if (previous) previous->flush();
}

}  // namespace engine
