#pragma once
// The frame trace (--frame-stats FILE): one JSON line per frame with the main thread's
// CPU time, the time since the previous frame began, the main thread's heap
// allocations, resident memory, the scene and the map; at exit a summary line (and the
// same summary on standard error). The same in the window and headless, so the figures
// of a run are measured one way by anyone.
//
//   {"frame": 12, "cpu_ms": 1.93, "interval_ms": 16.68, "allocs": 0, "replay_allocs": 9,
//    "rss_kib": 151232, "scene": "GameScene", "map": 3, "scene_frame": 12, "map_frame": 12}
//
// `scene_frame` counts frames since the scene was loaded (0: its first frame, which
// builds the scene), `map_frame` since then or since the map last changed. `allocs` (and `replay_allocs`, what reading a recorded frame
// allocated) is null in a build whose operator new cannot be counted (the sanitizer
// build). With SLINGCELL_ALLOC_BACKTRACE=1 in the environment, each allocation of a
// steady frame (as the allocation figure counts them, the replay's reading left out)
// prints its call stack on standard error, under a line naming the frame. Main thread
// only.

#include <cstdint>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace engine {
class Runtime;
}

namespace slingcell::app {

class FrameStats {
public:
    // Frames after the first of a scene or a map that count as steady (the allocation
    // figure: a map switch builds the next map, which is not a steady frame; nor is
    // the frame that hands over to the next scene, which reads that scene's file).
    static constexpr int STEADY_AFTER = 120;
    static constexpr size_t WORST_FRAMES = 8;

    explicit FrameStats(const std::string& path);
    ~FrameStats();
    FrameStats(const FrameStats&) = delete;
    FrameStats& operator=(const FrameStats&) = delete;

    [[nodiscard]] bool Ok() const { return static_cast<bool>(out); }
    // Around one whole frame: input, the frame itself, drawing and presenting.
    void BeginFrame();
    // Around reading a frame of a recording (--replay): its allocations are the
    // reader's, not the game's, so they are counted apart ("replay_allocs") and not in
    // the frame's "allocs", which stay what a player's frame makes.
    void BeginReplayRead();
    void EndReplayRead();
    void EndFrame(const engine::Runtime& runtime);
    // Writes the summary (also done by the destructor, once).
    void Finish();

private:
    struct Frame {
        int64_t Index = 0;
        double CpuMs = 0;
        double IntervalMs = 0;
        uint64_t Allocs = 0;
        int64_t SceneFrame = 0;
        int64_t MapFrame = 0;   // frames since the scene loaded or the map changed
        std::string Scene;
        int Map = 0;
    };

    std::ofstream out;
    bool finished = false;
    bool printStacks = false;   // SLINGCELL_ALLOC_BACKTRACE=1
    bool stacksOn = false;      // printing this frame's
    int64_t frames = 0;
    double beginWall = 0, beginCpu = 0, lastBeginWall = -1;
    uint64_t beginAllocs = 0;
    uint64_t replayAllocs = 0, beginReplayAllocs = 0;
    std::string scene;
    int64_t sceneFrame = 0;
    int64_t mapFrame = 0;
    int lastMap = 0;
    std::vector<double> cpu, interval;
    std::vector<Frame> worst;   // the slowest frames by CPU time, slowest first
    uint64_t steadyAllocs = 0;
    int64_t steadyFrames = 0;
    // The last frame, counted as steady (or not) once the next one shows whether it
    // handed over to a new scene.
    bool pendingSteady = false;
    uint64_t pendingAllocs = 0;
    void CountPendingSteady();
    std::map<int, long> rssAtMap;   // resident memory at the first frame on each map (KiB)
    long rssMax = 0;
};

}  // namespace slingcell::app
