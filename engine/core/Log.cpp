/*
 * Sends log messages to the sink that SetLogSink stored, or to stderr when there is none. The
 * level helpers all go through LogMessage, and the sink is shared through one atomic pointer.
 */
#include "engine/core/Log.h"

#include <atomic>
#include <cstdio>
#include <memory>

namespace engine {

namespace {

std::atomic<std::shared_ptr<const LogSink>>& Sink() {
    static std::atomic<std::shared_ptr<const LogSink>> sink;
    return sink;
}

const char* LevelName(LogLevel level) {
    switch (level) {
        case LogLevel::Debug: return "debug";
        case LogLevel::Info: return "info";
        case LogLevel::Warn: return "warning";
        case LogLevel::Error: return "error";
    }
    return "info";
}

}  // namespace

void LogMessage(LogLevel level, std::string_view message) {
    // The local pointer keeps the sink alive if another thread replaces it during the call.
    if (std::shared_ptr<const LogSink> sink = Sink().load()) {
        (*sink)(level, message);
        return;
    }
    // Only the stderr path drops debug messages; a sink receives them.
    if (level == LogLevel::Debug) return;
    std::fprintf(stderr, "[%s] %.*s\n", LevelName(level), static_cast<int>(message.size()), message.data());
}

void LogDebug(std::string_view message) { LogMessage(LogLevel::Debug, message); }
void LogInfo(std::string_view message) { LogMessage(LogLevel::Info, message); }
void LogWarn(std::string_view message) { LogMessage(LogLevel::Warn, message); }
void LogError(std::string_view message) { LogMessage(LogLevel::Error, message); }

void SetLogSink(LogSink sink) {
    // An empty sink stores null, which brings stderr back.
    Sink().store(sink ? std::make_shared<const LogSink>(std::move(sink)) : nullptr);
}

}  // namespace engine
