#pragma once
// The engine's minimal log entry points. By default lines go to stderr; the
// platform's logger (spdlog, with a file) installs itself as the sink at start-up.

#include <functional>
#include <string_view>

namespace engine {

enum class LogLevel { Info, Error };

void LogInfo(std::string_view message);
void LogError(std::string_view message);
// Replaces where log lines go; an empty function restores stderr. Main thread only.
void SetLogSink(std::function<void(LogLevel, std::string_view)> sink);

}  // namespace engine
