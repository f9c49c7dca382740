#pragma once
// Helpers shared by the online and server tests: a temporary folder that removes
// itself, and a bounded main-thread pump for engine::MainThreadQueue.

#include "engine/core/MainThreadQueue.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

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

// Drains queue on the calling thread (the tests' main thread) until done() holds or
// the limit passes. Returns done() at the end. Never waits longer than limit.
bool PumpUntil(engine::MainThreadQueue& queue, const std::function<bool()>& done,
               std::chrono::milliseconds limit = std::chrono::milliseconds(5000));

// Drains queue for the given time, for checks that something does NOT arrive.
void PumpFor(engine::MainThreadQueue& queue, std::chrono::milliseconds time);

}  // namespace slingcell::test
