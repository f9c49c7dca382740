/*
 * Measures each frame between a begin and an end call, writes one JSON line for it, and keeps in
 * memory the figures the closing summary needs. Allocation figures are differences of a running
 * per-thread counter, so the begin, replay-read and end calls must come in that order from one
 * thread. Whether a frame belongs to the steady average is decided one frame late, when the next
 * one shows if the scene changed.
 */
#include "app/FrameStats.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "app/AllocationCount.h"
#include "engine/core/Runtime.h"
#include "game/GameManager.h"

namespace slingcell::app {
namespace {

double Seconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Resident memory in KiB, from /proc (0 where there is none).
long ResidentKiB() {
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return 0;
    long pages = 0, resident = 0;
    const int read = std::fscanf(f, "%ld %ld", &pages, &resident);
    std::fclose(f);
    // Both statm fields are in pages. With pages of 4096 bytes, 1000 resident pages give 1000 * 4
    // = 4000 KiB.
    return read == 2 ? resident * (sysconf(_SC_PAGESIZE) / 1024) : 0;
}

// Works on a copy, because nth_element reorders it. For ten values p = 0.99 gives index
// size_t(8.91 + 0.5) = 9, the largest, and p = 0.5 gives size_t(4.5 + 0.5) = 5, the sixth
// smallest.
double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    const size_t k = std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5));
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(k), v.end());
    return v[k];
}

// Keeps three decimals: 1.9296 becomes 1930.1, is cut to 1930 and gives 1.93. Adding 0.5 before
// the cut rounds to nearest for values from zero up.
double Round(double v) { return double(int64_t(v * 1000.0 + 0.5)) / 1000.0; }

}  // namespace

FrameStats::FrameStats(const std::string& path) : out(path, std::ios::trunc) {
    const char* stacks = std::getenv("SLINGCELL_ALLOC_BACKTRACE");
    printStacks = stacks && *stacks == '1';
}

FrameStats::~FrameStats() { Finish(); }

void FrameStats::BeginFrame() {
    // The monotonic clock ignores changes of the system time; the thread's CPU clock stands still
    // while the thread waits.
    beginWall = Seconds(CLOCK_MONOTONIC);
    beginCpu = Seconds(CLOCK_THREAD_CPUTIME_ID);
    beginAllocs = ThreadAllocations();
    replayAllocs = 0;
    // Frames that count as steady unless this one changes the scene or the map.
    stacksOn = printStacks && sceneFrame >= STEADY_AFTER && mapFrame >= STEADY_AFTER;
    PrintAllocationStacks(stacksOn, frames);
}

void FrameStats::BeginReplayRead() {
    PrintAllocationStacks(false, frames);
    beginReplayAllocs = ThreadAllocations();
}

void FrameStats::EndReplayRead() {
    replayAllocs += ThreadAllocations() - beginReplayAllocs;
    PrintAllocationStacks(stacksOn, frames);
}

void FrameStats::EndFrame(const engine::Runtime& runtime) {
    PrintAllocationStacks(false, frames);
    Frame f;
    f.CpuMs = (Seconds(CLOCK_THREAD_CPUTIME_ID) - beginCpu) * 1000.0;
    // The negative start value marks that there is no earlier frame. The interval runs from the
    // previous begin to this one, so it covers the previous frame's work, not this one's.
    f.IntervalMs = lastBeginWall < 0 ? 0.0 : (beginWall - lastBeginWall) * 1000.0;
    lastBeginWall = beginWall;
    // Taken before the JSON work below, whose own allocations thus stay out of the figure. If the
    // counter went from 500 to 520 and the replay took 9, this is 11.
    f.Allocs = ThreadAllocations() - beginAllocs - replayAllocs;
    f.Index = frames++;
    if (runtime.SceneName() != scene) {
        scene = runtime.SceneName();
        sceneFrame = 0;
    }
    f.SceneFrame = sceneFrame++;
    f.Scene = scene;
    f.Map = slingcell::GameManager::MapNum;
    // A new scene restarts the map count even when the map number stays the same.
    if (f.SceneFrame == 0 || f.Map != lastMap) mapFrame = 0;
    lastMap = f.Map;
    f.MapFrame = mapFrame++;
    const long rss = ResidentKiB();
    rssMax = std::max(rssMax, rss);
    if (scene == "GameScene" && !rssAtMap.count(f.Map)) rssAtMap[f.Map] = rss;

    nlohmann::json line = {{"frame", f.Index},       {"cpu_ms", Round(f.CpuMs)}, {"interval_ms", Round(f.IntervalMs)},
                           {"allocs", nullptr},      {"rss_kib", rss},            {"scene", f.Scene},
                           {"map", f.Map},           {"scene_frame", f.SceneFrame}, {"map_frame", f.MapFrame}};
    if (AllocationsCounted()) {
        line["allocs"] = f.Allocs;
        line["replay_allocs"] = replayAllocs;
    } else {
        line["replay_allocs"] = nullptr;
    }
    out << line.dump() << '\n';

    cpu.push_back(f.CpuMs);
    if (f.Index > 0) interval.push_back(f.IntervalMs);
    // A frame counts as steady once the next one shows it did not hand over to a new
    // scene (the frame that asks for the next scene reads its file: part of the load).
    if (f.SceneFrame != 0) CountPendingSteady();
    // With STEADY_AFTER at 120, the 121st frame on a map is the first candidate. This also
    // overwrites a candidate left uncounted because the scene changed, which is how the frame that
    // handed over drops out.
    pendingSteady = f.MapFrame >= STEADY_AFTER;
    pendingAllocs = f.Allocs;
    // The size test comes first, so back() is read only once the list is full; from then on a
    // frame must be slower than the last one kept.
    if (worst.size() < WORST_FRAMES || f.CpuMs > worst.back().CpuMs) {
        worst.push_back(f);
        std::sort(worst.begin(), worst.end(), [](const Frame& a, const Frame& b) { return a.CpuMs > b.CpuMs; });
        if (worst.size() > WORST_FRAMES) worst.pop_back();
    }
}

void FrameStats::CountPendingSteady() {
    if (pendingSteady) {
        steadyAllocs += pendingAllocs;
        ++steadyFrames;
    }
    pendingSteady = false;
}

void FrameStats::Finish() {
    if (finished) return;
    finished = true;
    CountPendingSteady();   // the last frame of the run hands over to nothing
    nlohmann::json worstJson = nlohmann::json::array();
    for (const Frame& f : worst)
        worstJson.push_back({{"frame", f.Index},
                             {"cpu_ms", Round(f.CpuMs)},
                             {"allocs", f.Allocs},
                             {"scene", f.Scene},
                             {"map", f.Map},
                             {"scene_frame", f.SceneFrame}});
    nlohmann::json rss = nlohmann::json::object();
    for (const auto& [map, kib] : rssAtMap) rss[std::to_string(map)] = kib;
    nlohmann::json summary = {
        {"frames", frames},
        {"cpu_ms", {{"p50", Round(Percentile(cpu, 0.5))}, {"p99", Round(Percentile(cpu, 0.99))}, {"max", Round(cpu.empty() ? 0 : *std::max_element(cpu.begin(), cpu.end()))}}},
        {"interval_ms", {{"p50", Round(Percentile(interval, 0.5))}, {"p99", Round(Percentile(interval, 0.99))}, {"max", Round(interval.empty() ? 0 : *std::max_element(interval.begin(), interval.end()))}}},
        {"allocs_per_steady_frame", nullptr},
        {"rss_kib_max", rssMax},
        {"rss_kib_at_map", rss},
        {"worst_frames", worstJson}};
    // Stays null when no frame was steady, which also keeps the division away from zero.
    if (AllocationsCounted() && steadyFrames > 0) summary["allocs_per_steady_frame"] = Round(double(steadyAllocs) / double(steadyFrames));
    const std::string text = nlohmann::json{{"summary", summary}}.dump();
    out << text << '\n';
    out.flush();
    std::fprintf(stderr, "%s\n", text.c_str());
}

}  // namespace slingcell::app
