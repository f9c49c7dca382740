/*
 * Keeps the tree of scene objects and drives its hooks, physics steps, timed routines and systems
 * one frame at a time. The list `owned` holds the objects themselves, while root lists, child
 * lists and hook lists only point into it, so an object must leave those lists before it is freed.
 * New trees are built detached, get their fields, and join the scene last. Removal is only queued
 * and takes effect in FlushDestroyed, late in the frame, on a scene unload or when the runtime
 * ends. A component passes through OnCreate, OnEnable and OnStart before it gets its first
 * per-step or per-frame hook.
 */
#include "engine/core/Runtime.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "engine/core/Assert.h"
#include "engine/core/LoadError.h"
#include "engine/core/Log.h"
#include "engine/core/ObjectDesc.h"
#include "engine/core/PointerEvent.h"
#include "engine/core/Registry.h"
#include "engine/core/RoutineScheduler.h"

namespace engine {

namespace {
Runtime* currentRuntime = nullptr;

// With activeOnly an inactive object hides its whole subtree; without it every object is a
// candidate. A parent is tested before its children, so among equal names the first one in that
// order wins.
SceneObject* FindIn(const std::vector<SceneObject*>& roots, std::string_view name, bool activeOnly) {
    // Depth first, in child order.
    for (SceneObject* root : roots) {
        if ((!activeOnly || root->ActiveInHierarchy()) && root->Name() == name) return root;
        if (activeOnly && !root->ActiveInHierarchy()) continue;
        if (SceneObject* found = FindIn(root->Children(), name, activeOnly)) return found;
    }
    return nullptr;
}

SceneObject* FindTagIn(const std::vector<SceneObject*>& roots, std::string_view tag) {
    for (SceneObject* root : roots) {
        if (!root->ActiveInHierarchy()) continue;
        if (root->CompareTag(tag)) return root;
        if (SceneObject* found = FindTagIn(root->Children(), tag)) return found;
    }
    return nullptr;
}

// Appends to out without clearing it, a parent before its children. An inactive object is left out
// together with everything below it.
void FindAllTagIn(const std::vector<SceneObject*>& roots, std::string_view tag, std::vector<SceneObject*>& out) {
    for (SceneObject* root : roots) {
        if (!root->ActiveInHierarchy()) continue;
        if (root->CompareTag(tag)) out.push_back(root);
        FindAllTagIn(root->Children(), tag, out);
    }
}

// The lists are indexed afresh after each callback, so objects a callback appends are visited too.
// Runtime::Destroy only queues, so calling it from a callback does not shift the entries being
// walked.
void Visit(const std::vector<SceneObject*>& roots, const std::function<void(SceneObject&)>& visit) {
    for (size_t i = 0; i < roots.size(); ++i) {
        visit(*roots[i]);
        Visit(roots[i]->Children(), visit);
    }
}
}  // namespace

Runtime::Runtime(RuntimeOptions opts) : options(std::move(opts)) {
    std::filesystem::path projectFile = options.ContentDir / "project.json";
    project = ProjectSettings::Load(projectFile);
    time.FixedDeltaTime = project.Physics.FixedDeltaTime;
    // Resources keeps a reference to `project`, and the scheduler keeps references to `time` and
    // `inFrame`, so these members must stay in place for as long as both exist.
    resources = std::make_unique<Resources>(options.ContentDir, project);
    routines = std::make_unique<RoutineScheduler>(time, inFrame);
    owned.reserve(256);
    frameList.reserve(128);
    physicsList.reserve(128);
    lateList.reserve(16);
    pendingStart.reserve(64);
    startScratch.reserve(64);
    destroyQueue.reserve(64);
    // Swapped with the queue at every flush: both keep room, so queueing a removal
    // (a virus killed, a cell taken) never allocates.
    destroyScratch.reserve(64);
    dying.reserve(256);
    // The runtime constructed last is the current one. The destructor clears the pointer only if
    // it still names the runtime being destroyed, so ending an older one leaves a newer one
    // current.
    currentRuntime = this;
}

Runtime::~Runtime() {
    // Every object is destroyed with its hooks, so listeners of static events
    // unsubscribe; then the systems they used go.
    for (SceneObject* root : sceneRoots) root->Destroy();
    for (SceneObject* root : persistentRoots) root->Destroy();
    FlushDestroyed();
    // Destroying a routine runs the destructors of its locals, so the routines go while the
    // systems still exist.
    routines->StopEverything();
    systems.clear();
    if (currentRuntime == this) currentRuntime = nullptr;
}

Runtime* Runtime::Current() { return currentRuntime; }

// ---- objects ----

SceneObject& Runtime::NewObject(std::string name) {
    ENGINE_ASSERT(std::this_thread::get_id() == ownThread, "scene objects are made on the runtime's own thread only");
    auto object = std::unique_ptr<SceneObject>(new SceneObject(*this, std::move(name)));
    // ownedIndex is the object's slot in `owned`. It lets a removal find the slot without a
    // search, and must be corrected whenever an object changes slot.
    object->ownedIndex = owned.size();
    owned.push_back(std::move(object));
    return *owned.back();
}

// Puts a detached object, with the children it was built with, under a parent or among the scene
// roots. The whole subtree is marked inScene before the active state is refreshed, because
// OnComponentAdded and OnComponentEnabledChanged ignore objects that are not in the scene.
void Runtime::Attach(SceneObject& object, SceneObject* parent) {
    object.inScene = true;
    for (SceneObject* child : object.children) {
        // Children built with their parent join the scene with it.
        std::vector<SceneObject*> stack{child};
        while (!stack.empty()) {
            SceneObject* o = stack.back();
            stack.pop_back();
            o->inScene = true;
            for (SceneObject* c : o->children) stack.push_back(c);
        }
    }
    object.parent = parent;
    if (parent) {
        parent->children.push_back(&object);
        object.persistent = parent->persistent;
    } else {
        sceneRoots.push_back(&object);
    }
    object.MarkTransformDirty();
    object.RefreshActiveInHierarchy(parent ? parent->activeInHierarchy : true);
}

SceneObject& Runtime::CreateObject(std::string name, SceneObject* parent) {
    SceneObject& object = NewObject(std::move(name));
    Attach(object, parent);
    return object;
}

// Builds one object and its descendants without running hooks: none of them is inScene yet, so
// OnComponentAdded returns at once. Objects enter `built` parent first, then each child's subtree.
// A root with children A and B, where A has a child C, gives root, A, C, B. ApplyFields depends on
// this order.
SceneObject& Runtime::BuildObject(const ObjectDesc& desc, const std::string& file, std::vector<SceneObject*>& built) {
    SceneObject& object = NewObject(desc.Name);
    built.push_back(&object);
    object.tag = desc.Tag;
    object.layer = desc.Layer;
    object.activeSelf = desc.Active;
    object.localPosition = desc.Position;
    object.localRotation = desc.Rotation;
    object.localScale = desc.Scale;
    if (desc.Rect) object.EnsureRect() = *desc.Rect;
    object.components.reserve(desc.Components.size());
    object.children.reserve(desc.Children.size());
    for (const ComponentDesc& cd : desc.Components) {
        std::unique_ptr<Component> component = cd.Type->Create();
        component->enabled = cd.Enabled;
        object.AddComponentInstance(std::move(component), cd.Type->Name, cd.Type->Hooks);
    }
    for (const ObjectDesc& childDesc : desc.Children) {
        SceneObject& child = BuildObject(childDesc, file, built);
        child.parent = &object;
        object.children.push_back(&child);
    }
    return object;
}

namespace {
// Resolves references of a file being instantiated: first among the file's own
// objects, then absolute in the scene.
class FileResolver final : public RefResolver {
public:
    // The roots are passed in because they are not attached yet, so Runtime::FindPath cannot see
    // them.
    FileResolver(Runtime& rt, const std::vector<SceneObject*>& roots) : runtime(rt), roots(roots) {}
    SceneObject* Resolve(std::string_view path) const override {
        // A leading slash skips the file's own objects: "/UI/Score" looks for "UI/Score" in the
        // scene.
        if (!path.empty() && path.front() == '/') return runtime.FindPath(path.substr(1));
        size_t slash = path.find('/');
        std::string_view first = path.substr(0, slash);
        std::string_view rest = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
        // "Map/Wall" splits into "Map" and "Wall". If a root named "Map" has no such child, the
        // search goes on with the next root of that name, then with the fallbacks below.
        for (SceneObject* root : roots) {
            if (root->Name() == first) {
                if (SceneObject* found = rest.empty() ? root : root->FindChild(rest)) return found;
            }
        }
        if (roots.size() == 1) {
            // Inside a template, paths may start below its root ("MaceWall").
            if (path.empty() || path == ".") return roots.front();
            if (SceneObject* found = roots.front()->FindChild(path)) return found;
        }
        return runtime.FindPath(path);
    }
    Runtime& GetRuntime() const override { return runtime; }

private:
    Runtime& runtime;
    const std::vector<SceneObject*>& roots;
};

// Resolves references inside an object a file takes from a template: first among the
// template's own objects (its root by the template root's name), then as the file does.
class TemplateResolver final : public RefResolver {
public:
    // The root is matched by the name it has in its template, since the file using the template
    // may have given the object another name.
    TemplateResolver(SceneObject& root, std::string_view rootName, const RefResolver& outer)
        : root(root), rootName(rootName), outer(outer) {}
    SceneObject* Resolve(std::string_view path) const override {
        if (path.empty() || path.front() == '/') return outer.Resolve(path);
        size_t slash = path.find('/');
        // With rootName "AudioManager", the path "AudioManager" gives the root itself and
        // "AudioManager/Music" its child "Music". A child that is not found is no error here; the
        // outer resolver gets the full path next.
        if (path.substr(0, slash) == rootName) {
            if (slash == std::string_view::npos) return &root;
            if (SceneObject* found = root.FindChild(path.substr(slash + 1))) return found;
        }
        return outer.Resolve(path);
    }
    Runtime& GetRuntime() const override { return outer.GetRuntime(); }

private:
    SceneObject& root;
    std::string_view rootName;
    const RefResolver& outer;
};

// Counts all levels, so that `built` is reserved once: a root with two children and one grandchild
// gives 4.
size_t CountObjects(const std::vector<ObjectDesc>& descs) {
    size_t n = descs.size();
    for (const ObjectDesc& d : descs) n += CountObjects(d.Children);
    return n;
}

// Applies the fields of od's components (then its children's) to the objects built
// from it, in the order they were built; fromTemplate: the innermost template the
// object comes from, for messages.
void ApplyFields(const ObjectDesc& od, const std::string& file, const std::vector<SceneObject*>& built, size_t& index,
                 const RefResolver& outer, std::string_view fromTemplate) {
    // index is shared by the whole recursion and moves on by one per description. The walk must
    // therefore visit descriptions in the same order as BuildObject, or fields would land on the
    // wrong object.
    SceneObject* object = built[index++];
    std::optional<TemplateResolver> inTemplate;
    if (!od.TemplateRoot.empty()) {
        // The resolver lives in this call's frame, which outlasts the recursion into the children
        // that refer to it. With one template inside another, a path is tried in the inner
        // template, then in the enclosing one, then in the file.
        inTemplate.emplace(*object, od.TemplateRoot, outer);
        fromTemplate = od.Template;
    }
    const RefResolver& resolver = inTemplate ? static_cast<const RefResolver&>(*inTemplate) : outer;
    for (size_t i = 0; i < od.Components.size(); ++i) {
        const ComponentDesc& cd = od.Components[i];
        // Pairs components with descriptions by position, which holds because BuildObject adds one
        // component per description in the same order.
        Component& component = *object->Components()[i];
        for (const auto& [field, value] : cd.Fields) {
            std::string error = field->Apply(component, value, resolver);
            if (!error.empty()) {
                const std::string from = fromTemplate.empty() ? "" : " (template \"" + std::string(fromTemplate) + "\")";
                throw LoadError(file + ": object \"" + object->Path() + "\"" + from + ": component " + cd.Type->Name +
                                ": field \"" + field->Name + "\": " + error);
            }
        }
    }
    for (const ObjectDesc& child : od.Children) ApplyFields(child, file, built, index, resolver, fromTemplate);
}
}  // namespace

// Turns a parsed file into live objects in three passes: build all, apply all fields, attach the
// roots. Returns the first root even when the file has several; an empty file throws LoadError
// before anything is made.
SceneObject& Runtime::InstantiateDesc(const FileDesc& desc, SceneObject* parent, bool cloneName) {
    if (desc.Roots.empty()) throw LoadError(desc.File + ": holds no object");
    std::vector<SceneObject*> built;
    built.reserve(CountObjects(desc.Roots));
    std::vector<SceneObject*> roots;
    roots.reserve(desc.Roots.size());
    for (const ObjectDesc& rootDesc : desc.Roots) roots.push_back(&BuildObject(rootDesc, desc.File, built));

    // Fields are applied once every object of the file exists, so references
    // between them resolve whatever their order.
    FileResolver fileResolver(*this, roots);
    size_t builtIndex = 0;
    try {
        for (const ObjectDesc& rootDesc : desc.Roots) ApplyFields(rootDesc, desc.File, built, builtIndex, fileResolver, {});
    } catch (...) {
        // Nothing of a broken file reaches the scene: its objects never ran a hook.
        for (auto it = built.rbegin(); it != built.rend(); ++it) {
            SceneObject* o = *it;
            size_t index = o->ownedIndex;
            std::swap(owned[index], owned.back());
            owned[index]->ownedIndex = index;
            owned.pop_back();
        }
        throw;
    }

    // Renamed before it is attached, so whatever runs on joining the scene already sees the final
    // name. Only the first root gets the suffix.
    if (cloneName) roots.front()->name += "(Clone)";
    for (SceneObject* root : roots) Attach(*root, parent);
    return *roots.front();
}

SceneObject& Runtime::Instantiate(std::string_view templatePath, SceneObject* parent) {
    std::shared_ptr<const FileDesc> desc = resources->Template(templatePath);
    return InstantiateDesc(*desc, parent, true);
}

// Only marks and queues the object. Until the next flush it stays in the tree and its live
// components still get their hooks. Asking again has no effect, and the queue holds a handle
// because the object may be freed with an ancestor before its own entry is reached.
void Runtime::Destroy(SceneObject& object) {
    ENGINE_ASSERT(std::this_thread::get_id() == ownThread, "scene objects are removed on the runtime's own thread only");
    if (object.destroying) return;
    object.destroying = true;
    destroyQueue.push_back(object.GetHandle());
}

// Moves the object to the roots that UnloadScene leaves alone. A child is detached from its parent
// first, as it would otherwise be torn down with that parent.
void Runtime::KeepAcrossLoads(SceneObject& object) {
    if (object.parent) object.SetParent(nullptr, true);
    if (object.persistent) return;
    std::erase(sceneRoots, &object);
    persistentRoots.push_back(&object);
    std::vector<SceneObject*> stack{&object};
    while (!stack.empty()) {
        SceneObject* o = stack.back();
        stack.pop_back();
        // Every descendant carries the flag too: Attach copies it from the parent to a new child,
        // and FlushDestroyed uses it to choose the root list to erase from.
        o->persistent = true;
        for (SceneObject* c : o->children) stack.push_back(c);
    }
}

SceneObject* Runtime::Find(std::string_view name) const {
    if (SceneObject* o = FindIn(sceneRoots, name, true)) return o;
    return FindIn(persistentRoots, name, true);
}

SceneObject* Runtime::FindIncludingInactive(std::string_view name) const {
    if (SceneObject* o = FindIn(sceneRoots, name, false)) return o;
    return FindIn(persistentRoots, name, false);
}

// The roots are compared by name without a test of their active state, unlike in Find. "Map" and
// "Map/" both give the root itself. When several roots share the name, each is tried until one has
// the rest of the path.
SceneObject* Runtime::FindPath(std::string_view path) const {
    size_t slash = path.find('/');
    std::string_view first = path.substr(0, slash);
    std::string_view rest = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    for (const auto* roots : {&sceneRoots, &persistentRoots}) {
        for (SceneObject* root : *roots) {
            if (root->Name() != first) continue;
            if (rest.empty()) return root;
            if (SceneObject* found = root->FindChild(rest)) return found;
        }
    }
    return nullptr;
}

SceneObject* Runtime::FindWithTag(std::string_view tag) const {
    if (SceneObject* o = FindTagIn(sceneRoots, tag)) return o;
    return FindTagIn(persistentRoots, tag);
}

void Runtime::FindAllWithTag(std::string_view tag, std::vector<SceneObject*>& out) const {
    FindAllTagIn(sceneRoots, tag, out);
    FindAllTagIn(persistentRoots, tag, out);
}

void Runtime::ForEachObject(const std::function<void(SceneObject&)>& visit) const {
    Visit(sceneRoots, visit);
    Visit(persistentRoots, visit);
}

// ---- lifecycle ----

void Runtime::OnComponentAdded(Component& c) {
    SceneObject& o = *c.owner;
    // On an inactive object OnCreate has to wait; OnObjectActivated runs it later because
    // `created` is still false.
    if (!o.inScene || !o.activeInHierarchy) return;
    // Set before the hook runs, so that an OnCreate which switches its own object off and on again
    // is not called a second time.
    c.created = true;
    c.OnCreate();
    // OnCreate may have disabled the component, deactivated the object or already caused the
    // enabling, so all three are tested after it.
    if (c.enabled && o.activeInHierarchy && !c.live) EnableComponent(c);
}

// Creates and enables one component before going to the next, so the second component's OnCreate
// runs after the first one's OnEnable. A disabled component still gets OnCreate, but neither
// OnEnable nor OnStart until it is enabled.
void Runtime::OnObjectActivated(SceneObject& o) {
    // Index loop: a hook may add components to its own object.
    for (size_t i = 0; i < o.components.size(); ++i) {
        Component& c = *o.components[i];
        if (!c.created) {
            c.created = true;
            c.OnCreate();
        }
        if (!o.activeInHierarchy) return;  // a hook deactivated the object again
        if (c.enabled && !c.live) EnableComponent(c);
        if (!o.activeInHierarchy) return;
    }
}

// `created` and `started` keep their values, so activating the object again brings OnEnable but no
// second OnCreate or OnStart. Its routines are stopped for good and do not resume on activation.
void Runtime::OnObjectDeactivated(SceneObject& o) {
    for (size_t i = 0; i < o.components.size(); ++i) {
        Component& c = *o.components[i];
        if (c.live) DisableComponent(c);
    }
    routines->StopAll(o.id);
}

void Runtime::OnComponentEnabledChanged(Component& c) {
    SceneObject& o = *c.owner;
    if (!o.inScene || !o.activeInHierarchy || !c.created) return;
    if (c.enabled && !c.live) EnableComponent(c);
    else if (!c.enabled && c.live) DisableComponent(c);
}

void Runtime::EnableComponent(Component& c) {
    // Changed before the hook, so a component that disables itself inside OnEnable is seen as live
    // and gets its OnDisable.
    c.live = true;
    c.OnEnable();
    // startQueued keeps one entry per component: switching it off and on before its start does not
    // queue it twice.
    if (!c.started && !c.startQueued) {
        c.startQueued = true;
        pendingStart.push_back(&c);
    }
}

void Runtime::DisableComponent(Component& c) {
    c.live = false;
    c.OnDisable();
}

// Runs before each physics step and again before the frame hooks, so a component made in one step
// can take part in the next. OnStart may enable further components, which land in pendingStart
// while the scratch list is walked; the outer loop repeats until none are left.
void Runtime::RunPendingStarts() {
    while (!pendingStart.empty()) {
        startScratch.swap(pendingStart);
        for (Component* c : startScratch) {
            // FlushDestroyed leaves null in place of a component that was freed while it waited.
            if (!c) continue;
            c->startQueued = false;
            if (!c->live || c->started) continue;  // re-queued when it is enabled again
            // A component starts once in its life and so enters each hook list once. Disabling
            // does not take it out; the loops in RunFrame skip it by testing `live`.
            c->started = true;
            c->OnStart();
            // A component joins the per-step and per-frame lists only once started.
            if (c->hooks & HOOK_FRAME) frameList.push_back(c);
            if (c->hooks & HOOK_LATE_FRAME) lateList.push_back(c);
            if (c->hooks & HOOK_PHYSICS_STEP) physicsList.push_back(c);
        }
        startScratch.clear();
    }
}

// Runs the hooks of a subtree, children first, and frees nothing. On each object every live
// component gets OnDisable before any gets OnDestroy, so an OnDestroy hook finds its sibling
// components already disabled. Components that were never created get neither.
void Runtime::TearDown(SceneObject& o) {
    if (o.tornDown) return;   // queued together with an ancestor: once only
    o.tornDown = true;
    o.destroying = true;
    for (size_t i = 0; i < o.children.size(); ++i) TearDown(*o.children[i]);
    for (size_t i = 0; i < o.components.size(); ++i) {
        Component& c = *o.components[i];
        if (c.live) DisableComponent(c);
    }
    for (size_t i = 0; i < o.components.size(); ++i) {
        Component& c = *o.components[i];
        if (c.created) {
            c.created = false;
            c.OnDestroy();
        }
    }
    routines->StopAll(o.id);
    // Added after the children, which gives `dying` its order of children before parents.
    dying.push_back(&o);
}

// Repeats until the queue is empty, since an OnDisable or OnDestroy hook may destroy more objects.
// Those go to destroyQueue while destroyScratch is being walked, and are handled in the next pass.
void Runtime::FlushDestroyed() {
    while (!destroyQueue.empty()) {
        destroyScratch.swap(destroyQueue);
        // 1. Hooks, children first, for every object still alive. An object queued
        // together with one of its ancestors (a wall removed on the frame its map goes,
        // or by a hook of this very teardown) is torn down and freed once.
        dying.clear();
        for (const ObjectHandle& h : destroyScratch) {
            SceneObject* root = h.Get();
            // The object was already freed in an earlier pass, for example with its parent.
            if (!root) continue;
            TearDown(*root);
        }
        destroyScratch.clear();

        // 2. No list keeps a pointer to a component about to be freed.
        auto gone = [](Component* c) { return c && c->owner->destroying; };
        std::erase_if(frameList, gone);
        std::erase_if(lateList, gone);
        std::erase_if(physicsList, gone);
        for (Component*& c : pendingStart)
            if (gone(c)) c = nullptr;

        // 3. Unlink and free. `dying` lists children before parents.
        for (SceneObject* o : dying) {
            if (o->parent && !o->parent->destroying) {
                std::erase(o->parent->children, o);
            } else if (!o->parent) {
                std::erase(o->persistent ? persistentRoots : sceneRoots, o);
            }
        }
        for (SceneObject* o : dying) {
            // The last object takes the freed slot, so removal needs no shifting. With five
            // objects and index 1, the one from slot 4 moves to slot 1, its ownedIndex becomes 1,
            // and the last entry is dropped. The order of `owned` therefore means nothing.
            size_t index = o->ownedIndex;
            std::swap(owned[index], owned.back());
            owned[index]->ownedIndex = index;
            owned.pop_back();
        }
        dying.clear();
    }
}

// ---- scenes ----

void Runtime::LoadScene(std::string name) { pendingScene = std::move(name); }

void Runtime::UnloadScene() {
    // Systems are told first, while the objects they may refer to still exist. The flush then
    // follows at once, so the old scene is gone before the next one is built. Persistent roots
    // stay.
    for (auto& s : systems) s->BeforeSceneUnload();
    for (SceneObject* root : sceneRoots) root->Destroy();
    FlushDestroyed();
}

void Runtime::LoadSceneNow(const std::string& name) {
    ENGINE_ASSERT(std::this_thread::get_id() == ownThread, "scenes are loaded on the runtime's own thread only");
    // Parsed before anything is torn down: a broken scene leaves the current one.
    std::shared_ptr<const FileDesc> desc = resources->Scene(name);
    UnloadScene();
    // Every scene starts at normal speed.
    time.TimeScale = 1.0f;
    // Drops the unspent physics time of the old scene, so it cannot cause a step in the new one.
    physicsAccumulator = 0.0;
    sceneName = name;
    InstantiateDesc(*desc, nullptr, false);
}

// ---- routines ----

RoutineId Runtime::StartRoutine(SceneObject& owner, Routine routine) {
    if (!routine.Valid()) return {};
    // OnObjectDeactivated stops routines only at the moment an object is switched off, so one
    // started afterwards would keep running. It is refused with a log entry, while an empty
    // routine is ignored silently.
    if (!owner.activeInHierarchy) {
        LogError("a timed routine cannot start on the inactive object \"" + owner.Path() + "\"");
        return {};
    }
    return routines->Start(owner.id, std::move(routine));
}

void Runtime::StopRoutine(RoutineId id) { routines->Stop(id); }
void Runtime::StopRoutinesOf(SceneObject& owner) { routines->StopAll(owner.id); }

// ---- clicks ----

bool Runtime::DispatchClick(SceneObject& hit, Vec2 position, int fingerId) {
    PointerEvent event{&hit, position, fingerId, false};
    for (SceneObject* o = &hit; o; o = o->parent) {
        if (!o->activeInHierarchy) continue;
        bool handled = false;
        for (size_t i = 0; i < o->components.size(); ++i) {
            Component& c = *o->components[i];
            if ((c.hooks & HOOK_CLICK) && c.live) {
                c.OnClick(event);
                handled = true;
            }
        }
        if (handled) return true;
    }
    return false;
}

// ---- frame loop ----

void Runtime::RunFrame() {
    // Without a staged frame time the fixed one is used. The staged input is cleared after the
    // frame, so it counts for one frame only.
    if (staged.FrameTime <= 0.0) staged.FrameTime = options.FixedFrameTime;
    RunFrame(staged);
    staged.Clear();
}

void Runtime::RunFrames(int count) {
    for (int i = 0; i < count && !quitRequested; ++i) RunFrame();
}

// The condition is tested after each frame, so one that already holds still costs a frame. The
// last test covers a maxFrames of 0 and a quit requested earlier. When the frames run out the
// condition is called twice in a row, so it should have no side effects.
bool Runtime::RunUntil(const std::function<bool()>& condition, int maxFrames) {
    for (int i = 0; i < maxFrames && !quitRequested; ++i) {
        RunFrame();
        if (condition()) return true;
    }
    return condition();
}

void Runtime::RunFrame(const FrameInput& frameInput) {
    ENGINE_ASSERT(std::this_thread::get_id() == ownThread, "frames run on the runtime's own thread only");
    ENGINE_ASSERT(!inFrame, "a frame cannot be run from inside a frame (a hook, a routine or a reply)");
    inFrame = true;
    // 1. Scene load requested during the previous frame.
    if (!pendingScene.empty()) {
        // Taken out before loading, so a scene requested by a hook during the load is kept for the
        // next frame.
        std::string name = std::move(pendingScene);
        pendingScene.clear();
        LoadSceneNow(name);
    }

    // Clocks. A stall counts as at most MaximumDeltaTime.
    float real = static_cast<float>(std::clamp(frameInput.FrameTime, 0.0, static_cast<double>(time.MaximumDeltaTime)));
    // With a maximum of 0.1 s, a stall of 0.5 s counts as 0.1 s; at time scale 0.5, DeltaTime is
    // then 0.05 s. RealTime adds up the capped value as well, so it falls behind the wall clock
    // after a stall.
    time.UnscaledDeltaTime = real;
    time.DeltaTime = real * time.TimeScale;
    time.RealTime += real;
    time.GameTime += time.DeltaTime;

    // 2. Input, work handed over by other threads, interface events.
    input.BeginFrame(frameInput);
    if (frameInput.QuitRequested) quitRequested = true;
    queue.DrainFrame(frameInput.Replies);
    if (inputObserver) {
        // A recording keeps the replies this frame delivered with the frame's input.
        if (queue.HasDelivered()) {
            // The input is const and belongs to the caller, so the replies are put into a copy.
            // Frames without replies pass the input on uncopied.
            observed = frameInput;
            observed.Replies = queue.TakeDelivered();
            inputObserver(observed);
        } else {
            inputObserver(frameInput);
        }
    }
    for (const std::string& path : input.Clicks()) {
        if (SceneObject* hit = FindPath(path)) DispatchClick(*hit, input.MousePosition(), -1);
        else LogError("click on a missing interface object \"" + path + "\"");
    }
    for (auto& s : systems) s->AfterInput();

    // 3. Fixed physics steps on scaled time.
    if (time.TimeScale > 0.0f) {
        // Unspent time is carried over: with a step of 0.02 s, a frame of 0.05 s runs two steps
        // and leaves 0.01 s for the next frame.
        physicsAccumulator += time.DeltaTime;
        const double step = time.FixedDeltaTime;
        // Tolerance: frame times that sum to a whole number of steps run that many.
        while (physicsAccumulator + 1e-9 >= step) {
            physicsAccumulator -= step;
            RunPendingStarts();
            // Component hooks come before the systems' FixedStep, so what a hook changes is in
            // place when the systems take the same step.
            for (size_t i = 0; i < physicsList.size(); ++i) {
                Component* c = physicsList[i];
                if (c->live) c->OnPhysicsStep();
            }
            for (auto& s : systems) s->FixedStep(time.FixedDeltaTime);
            ++time.PhysicsStepCount;
            // The steps not run stay in the accumulator and are made up once time moves again,
            // unless a scene load clears it.
            if (time.TimeScale <= 0.0f) break;  // frozen by a hook during the step
        }
        // The tolerance can start a step up to 1e-9 s early and leave a tiny negative rest, which
        // is dropped here.
        if (physicsAccumulator < 0.0) physicsAccumulator = 0.0;
    }

    // 4. Start, then the per-frame hooks.
    RunPendingStarts();
    // A component destroyed by a hook stays allocated until the flush below, so the pointers in
    // the list hold through this loop and the late one.
    for (size_t i = 0; i < frameList.size(); ++i) {
        Component* c = frameList[i];
        if (c->live) c->OnFrame();
    }

    // 5. Timed routines.
    routines->ResumeDue();

    // 6. Late work, destruction, drawing.
    for (size_t i = 0; i < lateList.size(); ++i) {
        Component* c = lateList[i];
        if (c->live) c->OnLateFrame();
    }
    // The flush comes after all hooks and before Draw, so an object destroyed during this frame is
    // no longer in the scene when it is drawn.
    for (auto& s : systems) s->LateFrame();
    FlushDestroyed();
    for (auto& s : systems) s->Draw();
    // Between frames the counter already names the coming frame, and the scheduler's Arm reads
    // inFrame to allow for that. A routine that suspends during frame 7, or is started after it
    // with the counter at 8, records frame 7 either way and can resume in frame 8.
    ++time.FrameCount;
    inFrame = false;
}

size_t Runtime::RoutineCount() const { return routines->Count(); }

// Each key has one provider. Adding a key again replaces the old provider and moves the key to the
// end of the list.
void Runtime::AddStateProvider(std::string key, std::function<void(StateWriter&)> provider) {
    RemoveStateProvider(key);
    stateProviders.emplace_back(std::move(key), std::move(provider));
}

void Runtime::RemoveStateProvider(const std::string& key) {
    std::erase_if(stateProviders, [&](const auto& p) { return p.first == key; });
}

}  // namespace engine
