#pragma once
// The log: the one way engine and game code write log lines. Lines go to one sink:
// stderr by default ("[info] message"); the platform's log (engine/platform/Log.h:
// spdlog, a rotating file and stderr) makes itself the sink when the program sets it
// up, and tests or tools may put a sink of their own in its place.
//
// Any thread may log (HTTP workers do); the sink is swapped whole, so a line is
// written either to the old sink or to the new one.

#include <functional>
#include <string_view>

namespace engine {

enum class LogLevel { Debug, Info, Warn, Error };

void LogDebug(std::string_view message);
void LogInfo(std::string_view message);
void LogWarn(std::string_view message);
void LogError(std::string_view message);
void LogMessage(LogLevel level, std::string_view message);

using LogSink = std::function<void(LogLevel, std::string_view)>;
// Replaces where log lines go; an empty function restores stderr (which leaves out
// Debug lines).
void SetLogSink(LogSink sink);

}  // namespace engine
