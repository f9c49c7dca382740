#pragma once
// The runtime: owns the scene's objects, the persistent objects, the clocks, input,
// timed routines and the systems, and runs the frame loop. The desktop and the
// headless runs use the same loop; only the systems and the input source differ.
//
// One frame (RunFrame), in order:
//   1. A pending scene load is carried out (old scene destroyed, new one created).
//   2. Input is read (touches hit-tested against the interface as they are); the
//      main-thread queue is drained (a replay's recorded replies delivered); the input
//      observer sees the frame with the replies it delivered; injected clicks;
//      systems' AfterInput (the interface event system dispatches clicks).
//   3. Physics: the accumulator gains the scaled frame time and runs fixed steps
//      (pending OnStart first, then OnPhysicsStep on components, then the systems'
//      FixedStep: one world step and its contact reports). No step at time scale 0.
//   4. OnStart for components not yet started, then OnFrame.
//   5. Timed routines whose wait is over resume.
//   6. OnLateFrame and systems' LateFrame, end-of-frame destruction, systems' Draw.
// Main thread only.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/core/Input.h"
#include "engine/core/MainThreadQueue.h"
#include "engine/core/Project.h"
#include "engine/core/Resources.h"
#include "engine/core/Routine.h"
#include "engine/core/SceneObject.h"
#include "engine/core/StateWriter.h"
#include "engine/core/System.h"
#include "engine/core/Time.h"

namespace engine {

struct FileDesc;
struct ObjectDesc;
class RoutineScheduler;

struct RuntimeOptions {
    // Folder with project.json, scenes/, templates/, maps/, locale/, sprites/.
    std::filesystem::path ContentDir = "content";
    // Frame duration used by RunFrame() without input (headless runs and tests).
    double FixedFrameTime = 1.0 / 60.0;
};

class Runtime {
public:
    explicit Runtime(RuntimeOptions options);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // The live runtime, for the game's few static entry points; nullptr when none.
    static Runtime* Current();

    [[nodiscard]] Time& GetTime() { return time; }
    [[nodiscard]] const Time& GetTime() const { return time; }
    [[nodiscard]] Input& GetInput() { return input; }
    [[nodiscard]] const ProjectSettings& Project() const { return project; }
    [[nodiscard]] Resources& GetResources() { return *resources; }
    [[nodiscard]] MainThreadQueue& Queue() { return queue; }
    [[nodiscard]] const RuntimeOptions& Options() const { return options; }

    // ---- objects ----
    // A new empty active object in the scene (under parent when given).
    SceneObject& CreateObject(std::string name, SceneObject* parent = nullptr);
    // Instantiates a template by resource path; the root is named "<name>(Clone)".
    // Throws LoadError if the template is missing or broken.
    SceneObject& Instantiate(std::string_view templatePath, SceneObject* parent = nullptr);
    // Instantiates parsed objects (all roots of desc) and returns the first root.
    SceneObject& InstantiateDesc(const FileDesc& desc, SceneObject* parent, bool cloneName);
    // Destruction at the end of the frame.
    void Destroy(SceneObject& object);
    // Keeps a root object (and its subtree) across scene loads.
    void KeepAcrossLoads(SceneObject& object);

    // The first active object with this name (scene, then persistent; depth first).
    [[nodiscard]] SceneObject* Find(std::string_view name) const;
    [[nodiscard]] SceneObject* FindIncludingInactive(std::string_view name) const;
    // An absolute path of names ("Canvas/HealthHolder/HealthBar"), inactive included.
    [[nodiscard]] SceneObject* FindPath(std::string_view path) const;
    [[nodiscard]] SceneObject* FindWithTag(std::string_view tag) const;
    void FindAllWithTag(std::string_view tag, std::vector<SceneObject*>& out) const;
    [[nodiscard]] const std::vector<SceneObject*>& SceneRoots() const { return sceneRoots; }
    [[nodiscard]] const std::vector<SceneObject*>& PersistentRoots() const { return persistentRoots; }
    // Visits every object (scene then persistent, depth first, inactive included).
    void ForEachObject(const std::function<void(SceneObject&)>& visit) const;

    // ---- scenes ----
    // Loads a scene by name at the start of the next frame.
    void LoadScene(std::string name);
    // Loads a scene now (start-up and tests). Throws LoadError.
    void LoadSceneNow(const std::string& name);
    [[nodiscard]] const std::string& SceneName() const { return sceneName; }

    // ---- frame loop ----
    // Runs one frame with this input (its FrameTime is the real frame duration).
    void RunFrame(const FrameInput& frameInput);
    // Runs one frame of FixedFrameTime with the input staged in NextInput(), which
    // is then cleared (mouse state carries over).
    void RunFrame();
    [[nodiscard]] FrameInput& NextInput() { return staged; }
    void RunFrames(int count);
    // Runs frames until the condition holds (checked after each frame) or maxFrames
    // have run; returns whether it held.
    bool RunUntil(const std::function<bool()>& condition, int maxFrames);
    // Observes each frame's input as it is used (recording), with the replies the
    // frame delivered in FrameInput::Replies (the queue's Record mode).
    void SetInputObserver(std::function<void(const FrameInput&)> observer) { inputObserver = std::move(observer); }

    void Quit() { quitRequested = true; }
    [[nodiscard]] bool QuitRequested() const { return quitRequested; }

    // ---- systems ----
    template <class T>
    T& AddSystem(std::unique_ptr<T> system) {
        T& ref = *system;
        systems.push_back(std::move(system));
        return ref;
    }
    template <class T>
    [[nodiscard]] T* GetSystem() const {
        for (const auto& s : systems)
            if (auto* t = dynamic_cast<T*>(s.get())) return t;
        return nullptr;
    }

    // ---- the state dump ----
    // Adds a section to the state dump: a key and a function that writes the section.
    void AddStateProvider(std::string key, std::function<void(StateWriter&)> provider);
    void RemoveStateProvider(const std::string& key);
    // JSON snapshot: frame count, scene, objects by path with position and active
    // flag, every provider's section, what the systems add (the audio system's and
    // the toast service's records).
    [[nodiscard]] std::string DumpState() const;

    // ---- used by SceneObject and Component ----
    RoutineId StartRoutine(SceneObject& owner, Routine routine);
    void StopRoutine(RoutineId id);
    void StopRoutinesOf(SceneObject& owner);
    void OnComponentAdded(Component& component);
    void OnObjectActivated(SceneObject& object);
    void OnObjectDeactivated(SceneObject& object);
    void OnComponentEnabledChanged(Component& component);
    // Delivers a click to the nearest handler at or above hit; false when none handles it.
    bool DispatchClick(SceneObject& hit, Vec2 position, int fingerId);
    // Timed routines running now (for tests and the state dump).
    [[nodiscard]] size_t RoutineCount() const;

private:
    void UnloadScene();
    void FlushDestroyed();
    // Disables, then destroys, the components of o and its subtree, children first,
    // and lists the objects in `dying`.
    void TearDown(SceneObject& o);
    void RunPendingStarts();
    void EnableComponent(Component& c);
    void DisableComponent(Component& c);
    SceneObject& NewObject(std::string name);
    SceneObject& BuildObject(const ObjectDesc& desc, const std::string& file, std::vector<SceneObject*>& built);
    void Attach(SceneObject& object, SceneObject* parent);

    RuntimeOptions options;
    ProjectSettings project;
    std::unique_ptr<Resources> resources;
    Time time;
    Input input;
    FrameInput staged;
    FrameInput observed;   // a recorded frame with the replies it delivered
    MainThreadQueue queue;
    std::unique_ptr<RoutineScheduler> routines;
    std::vector<std::unique_ptr<System>> systems;
    std::vector<std::pair<std::string, std::function<void(StateWriter&)>>> stateProviders;
    std::function<void(const FrameInput&)> inputObserver;

    std::vector<std::unique_ptr<SceneObject>> owned;   // every live object
    std::vector<SceneObject*> sceneRoots;
    std::vector<SceneObject*> persistentRoots;
    std::vector<ObjectHandle> destroyQueue;
    std::vector<ObjectHandle> destroyScratch;
    std::vector<SceneObject*> dying;
    std::vector<Component*> pendingStart;
    std::vector<Component*> startScratch;
    std::vector<Component*> frameList;
    std::vector<Component*> lateList;
    std::vector<Component*> physicsList;
    double physicsAccumulator = 0.0;
    std::string sceneName;
    std::string pendingScene;
    bool quitRequested = false;
    bool inFrame = false;
    std::thread::id ownThread = std::this_thread::get_id();  // the thread that made it
    friend class SceneObject;
};

}  // namespace engine
