#include "engine/core/Log.h"

#include <cstdio>
#include <string>

namespace engine {

namespace {
std::function<void(LogLevel, std::string_view)>& Sink() {
    static std::function<void(LogLevel, std::string_view)> sink;
    return sink;
}

void Write(LogLevel level, std::string_view message) {
    if (auto& sink = Sink()) {
        sink(level, message);
        return;
    }
    std::fprintf(stderr, "[%s] %.*s\n", level == LogLevel::Error ? "error" : "info",
                 static_cast<int>(message.size()), message.data());
}
}  // namespace

void LogInfo(std::string_view message) { Write(LogLevel::Info, message); }
void LogError(std::string_view message) { Write(LogLevel::Error, message); }
void SetLogSink(std::function<void(LogLevel, std::string_view)> sink) { Sink() = std::move(sink); }

}  // namespace engine
