#pragma once
// Helpers shared by the online, server, program and whole-game tests: a temporary
// folder that removes itself, reading a whole file, a bounded main-thread pump for
// engine::MainThreadQueue, and a child process whose output the test reads.

#include "engine/core/MainThreadQueue.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace slingcell::test {

// A fresh folder under the system temp folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    [[nodiscard]] const std::filesystem::path& Path() const { return path; }
    [[nodiscard]] std::filesystem::path operator/(const std::string& name) const { return path / name; }

private:
    std::filesystem::path path;
};

// The whole file, byte for byte; throws std::runtime_error naming it when it cannot be
// read.
std::string ReadFile(const std::filesystem::path& file);

// Drains queue on the calling thread (the tests' main thread) until done() holds or
// the limit passes. Returns done() at the end. Never waits longer than limit.
bool PumpUntil(engine::MainThreadQueue& queue, const std::function<bool()>& done,
               std::chrono::milliseconds limit = std::chrono::milliseconds(5000));

// Drains queue for the given time, for checks that something does NOT arrive.
void PumpFor(engine::MainThreadQueue& queue, std::chrono::milliseconds time);

// A loopback port on which nothing listens (bound once without listening, then closed).
int ClosedPort();

// A program run as a child process with its stdout on a pipe (stderr discarded). At the
// end it is asked to stop (SIGTERM) and killed when it has not within two seconds.
class ChildProcess {
public:
    // args[0] is the program's path.
    explicit ChildProcess(std::vector<std::string> args);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    [[nodiscard]] bool Started() const { return pid > 0; }
    // Reads stdout up to a newline; "" when the limit passes or the output ends first.
    std::string ReadLine(std::chrono::milliseconds limit = std::chrono::milliseconds(5000));
    // Waits for the exit: the exit status, or -1 when killed by a signal.
    int Wait();
    void Kill();  // SIGKILL, at once

private:
    pid_t pid = -1;
    int out = -1;
    bool reaped = false;
};

}  // namespace slingcell::test
