#pragma once
// Sends the engine log to a file in a temporary folder for one test, so the test can
// read what was logged; puts the log back on stderr afterwards.

#include "TempDir.h"

#include "engine/platform/Log.h"

#include <string>

namespace engine::test {

class LogCapture {
public:
    LogCapture() { Log::Setup({.File = dir / "test.log", .MinLevel = LogLevel::Debug, .Console = false}); }
    ~LogCapture() { Log::Shutdown(); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Everything logged so far (the log flushes every line).
    [[nodiscard]] std::string Text() const { return ReadFile(dir / "test.log"); }

private:
    TempDir dir;
};

}  // namespace engine::test
