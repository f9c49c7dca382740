/*
 * Scene tree nodes keep parent links, active state and a lazily computed world transform in step
 * with each other. Changing a local value marks the node and its subtree dirty, and the next world
 * read rebuilds the matrix from the nearest clean ancestor down. Activation runs parent first, and
 * the runtime's hooks are called on the way, so hooks can re-enter these methods while a change is
 * in progress. Root lists, component start-up, timed routines and destruction belong to the
 * runtime, which is called from here.
 */
#include "engine/core/SceneObject.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Log.h"
#include "engine/core/Runtime.h"

namespace engine {

// Equal anchors give a fixed size, while spread anchors stretch with the parent. In a 1920 wide
// parent at x 0 with pivot 0.5, anchors 0.5/0.5 and SizeDelta 100 give x 910, width 100; anchors
// 0/1 and SizeDelta -20 give x 10, width 1900.
Rect RectTransform::Resolve(const Rect& parentRect) const {
    float minX = parentRect.x + parentRect.width * AnchorMin.x;
    float minY = parentRect.y + parentRect.height * AnchorMin.y;
    float maxX = parentRect.x + parentRect.width * AnchorMax.x;
    float maxY = parentRect.y + parentRect.height * AnchorMax.y;
    float width = (maxX - minX) + SizeDelta.x;
    float height = (maxY - minY) + SizeDelta.y;
    // The anchor reference point is where the pivot sits within the anchors' span.
    float refX = minX + (maxX - minX) * Pivot.x;
    float refY = minY + (maxY - minY) * Pivot.y;
    float pivotX = refX + AnchoredPosition.x;
    float pivotY = refY + AnchoredPosition.y;
    return {pivotX - width * Pivot.x, pivotY - height * Pivot.y, width, height};
}

SceneObject::SceneObject(Runtime& rt, std::string objectName) : runtime(&rt), name(std::move(objectName)) {
    // Handles look the object up by this id, so it must be registered before one is made.
    id = ObjectTable::Add(this);
}

// Once the id is out of the table, Handle::Get returns null instead of its stale raw pointer.
SceneObject::~SceneObject() { ObjectTable::Remove(id); }

void SceneObject::SetLayer(int value) {
    // Out-of-range layers are ignored and the old one stays.
    if (value < 0 || value >= ProjectSettings::MAX_LAYERS || value == layer) return;
    layer = value;
    for (auto& c : components) c->OnLayerChanged();
}

void SceneObject::SetActive(bool value) {
    if (activeSelf == value) return;
    activeSelf = value;
    // Outside a scene only the flag is recorded, as no hooks may run yet.
    if (!inScene) return;
    RefreshActiveInHierarchy(parent ? parent->activeInHierarchy : true);
}

void SceneObject::RefreshActiveInHierarchy(bool parentActive) {
    bool now = parentActive && activeSelf;
    if (now == activeInHierarchy) return;  // then no descendant changes either
    // Stored before the hooks run, so a hook that asks ActiveInHierarchy gets the new state.
    activeInHierarchy = now;
    if (now) runtime->OnObjectActivated(*this);
    else runtime->OnObjectDeactivated(*this);
    // Hooks may have changed this object's state again; children follow what it is now.
    for (size_t i = 0; i < children.size(); ++i) children[i]->RefreshActiveInHierarchy(activeInHierarchy);
}

void SceneObject::SetParent(SceneObject* newParent, bool keepWorld) {
    if (newParent == parent || newParent == this) return;
    for (SceneObject* p = newParent; p; p = p->parent)
        if (p == this) return;  // would make a cycle

    // The world pose has to be read before unlinking, because it is computed through the old
    // parent.
    Vec2 worldPos = Position();
    float worldRot = Rotation();
    Vec2 worldScl = WorldScale();

    if (parent) {
        std::erase(parent->children, this);
    } else if (inScene) {
        // The persistent flag still describes the old place here, so it picks the list that holds
        // this root.
        std::erase(persistent ? runtime->persistentRoots : runtime->sceneRoots, this);
    }
    parent = newParent;
    if (parent) {
        parent->children.push_back(this);
        // An object detached later keeps this flag, which then decides the root list it joins.
        persistent = parent->persistent;
    } else if (inScene) {
        (persistent ? runtime->persistentRoots : runtime->sceneRoots).push_back(this);
    }

    if (keepWorld) {
        if (parent) {
            localPosition = parent->InverseTransformPoint(worldPos);
            localRotation = worldRot - parent->Rotation();
            Vec2 ps = parent->WorldScale();
            // World scale 3 under a parent of scale 2 becomes local 1.5. A parent axis of 0 can't
            // be divided out, so the world value is used as it is.
            localScale = {ps.x != 0 ? worldScl.x / ps.x : worldScl.x, ps.y != 0 ? worldScl.y / ps.y : worldScl.y};
        } else {
            localPosition = worldPos;
            localRotation = worldRot;
            localScale = worldScl;
        }
    }
    // Marked before the activation refresh, so that hooks run by it read the pose under the new
    // parent.
    MarkTransformDirty();
    if (inScene) RefreshActiveInHierarchy(parent ? parent->activeInHierarchy : true);
}

SceneObject* SceneObject::FindChild(std::string_view path) const {
    // An empty path returns this object itself.
    const SceneObject* current = this;
    while (!path.empty()) {
        size_t slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
        // Leading, trailing and doubled slashes are skipped, so "A//B" equals "A/B".
        if (part.empty()) continue;
        const SceneObject* next = nullptr;
        for (const SceneObject* child : current->children) {
            // The first child with the name wins and there is no backtracking: if only a second
            // "A" holds "B", "A/B" finds nothing.
            if (child->name == part) { next = child; break; }
        }
        if (!next) return nullptr;
        current = next;
    }
    return const_cast<SceneObject*>(current);
}

std::string SceneObject::Path() const {
    if (!parent) return name;
    return parent->Path() + "/" + name;
}

SceneObject& SceneObject::Root() {
    SceneObject* o = this;
    while (o->parent) o = o->parent;
    return *o;
}

// ---- transform ----

void SceneObject::MarkTransformDirty(bool countsAsMove) {
    if (countsAsMove) ++transformEpoch;
    worldDirty = true;
    ++transformVersion;
    // Descends even when a child is already dirty, since its version must grow with each change.
    for (SceneObject* child : children) child->MarkTransformDirty(countsAsMove);
}

void SceneObject::UpdateWorld() const {
    // Dirtiness spreads to the whole subtree, so a clean node implies that no ancestor has changed
    // since.
    if (!worldDirty) return;
    // Most objects never turn: keep the last cosine and sine.
    if (localRotation != trigAngle) {
        // The cache starts as angle 0 with cosine 1 and sine 0, so an unturned object never gets
        // here.
        float r = localRotation * DEG_TO_RAD;
        trigCos = std::cos(r);
        trigSin = std::sin(r);
        trigAngle = localRotation;
    }
    float c = trigCos, s = trigSin;
    // Columns of rotation times scale: (la, lb) is where the local x axis lands, (lc, ld) the y
    // axis. At 90 degrees with scale (2, 1) they are about (0, 2) and (-1, 0).
    float la = c * localScale.x, lb = s * localScale.x;
    float lc = -s * localScale.y, ld = c * localScale.y;
    if (parent) {
        parent->UpdateWorld();
        const float* p = parent->m;
        m[0] = p[0] * la + p[2] * lb;
        m[1] = p[1] * la + p[3] * lb;
        m[2] = p[0] * lc + p[2] * ld;
        m[3] = p[1] * lc + p[3] * ld;
        m[4] = p[0] * localPosition.x + p[2] * localPosition.y + p[4];
        m[5] = p[1] * localPosition.x + p[3] * localPosition.y + p[5];
        // Angle and scale are accumulated apart from the matrix, which can't be split back cleanly
        // once it holds shear.
        worldRotation = parent->worldRotation + localRotation;
        worldScale = parent->worldScale.Scaled(localScale);
    } else {
        m[0] = la; m[1] = lb; m[2] = lc; m[3] = ld;
        m[4] = localPosition.x;
        m[5] = localPosition.y;
        worldRotation = localRotation;
        worldScale = localScale;
    }
    worldDirty = false;
}

void SceneObject::SetLocalPosition(Vec2 value) {
    // Setting an equal value leaves the version and epoch alone, so systems watching them see no
    // move.
    if (value == localPosition) return;
    localPosition = value;
    MarkTransformDirty();
}

void SceneObject::SetLocalRotation(float degrees) {
    if (degrees == localRotation) return;
    localRotation = degrees;
    MarkTransformDirty();
}

void SceneObject::SetLocalScale(Vec2 value) {
    if (value == localScale) return;
    localScale = value;
    MarkTransformDirty();
}

Vec2 SceneObject::Position() const {
    UpdateWorld();
    return {m[4], m[5]};
}

void SceneObject::SetPosition(Vec2 world) {
    SetLocalPosition(parent ? parent->InverseTransformPoint(world) : world);
}

float SceneObject::Rotation() const {
    UpdateWorld();
    return worldRotation;
}

void SceneObject::SetRotation(float worldDegrees) {
    SetLocalRotation(parent ? worldDegrees - parent->Rotation() : worldDegrees);
}

Vec2 SceneObject::WorldScale() const {
    UpdateWorld();
    return worldScale;
}

Vec2 SceneObject::TransformPoint(Vec2 p) const {
    UpdateWorld();
    return {m[0] * p.x + m[2] * p.y + m[4], m[1] * p.x + m[3] * p.y + m[5]};
}

Vec2 SceneObject::InverseTransformPoint(Vec2 w) const {
    UpdateWorld();
    float det = m[0] * m[3] - m[2] * m[1];
    // A zero scale on either axis flattens the matrix and leaves no inverse.
    if (det == 0.0f) return {};
    float x = w.x - m[4], y = w.y - m[5];
    // Inverse of the 2x2 part after removing the translation. With scale 2 and origin (10, 0),
    // world (14, 6) gives det 4 and local (2, 3).
    return {(m[3] * x - m[2] * y) / det, (-m[1] * x + m[0] * y) / det};
}

void SceneObject::Translate(Vec2 delta, bool selfSpace) {
    if (selfSpace) {
        // Along the object's own rotated axes (not scaled).
        SetLocalPosition(localPosition + engine::Rotate(delta, localRotation));
    } else {
        // Goes through the parent's inverse, so under a parent of scale 2 a world step of 4
        // becomes a local step of 2.
        SetPosition(Position() + delta);
    }
}

void SceneObject::SetWorldPoseFromPhysics(Vec2 worldPosition, float worldDegrees) {
    // The fields are written directly because the setters would count this as a move.
    if (parent) {
        localPosition = parent->InverseTransformPoint(worldPosition);
        localRotation = worldDegrees - parent->Rotation();
    } else {
        localPosition = worldPosition;
        localRotation = worldDegrees;
    }
    // Without this UpdateWorld would return early and keep the old rotation in the matrix.
    worldDirty = true;
    UpdateWorld();
    // Exactly the body's values, whatever rounding the parent's transform adds.
    m[4] = worldPosition.x;
    m[5] = worldPosition.y;
    worldRotation = worldDegrees;
    // Children follow their body; that is not a move by hand.
    for (SceneObject* child : children) child->MarkTransformDirty(false);
}

RectTransform& SceneObject::EnsureRect() {
    if (!rect) rect = std::make_unique<RectTransform>();
    return *rect;
}

// ---- components ----

Component* SceneObject::GetComponentByName(std::string_view typeName) const {
    for (const auto& c : components)
        if (c->TypeName() == typeName) return c.get();
    return nullptr;
}

Component& SceneObject::AddComponentInstance(std::unique_ptr<Component> component, std::string_view typeName,
                                             uint32_t hooks) {
    Component& ref = *component;
    // Owner, name and hooks must be set before the runtime is told, since OnCreate and OnEnable
    // may run inside that call.
    ref.owner = this;
    ref.typeName = typeName;
    ref.hooks = hooks;
    // Stored first so that those hooks can find the component on its object. The reference points
    // at the heap object, so it survives the list growing if a hook adds more.
    components.push_back(std::move(component));
    runtime->OnComponentAdded(ref);
    return ref;
}

RoutineId SceneObject::StartRoutine(Routine routine) { return runtime->StartRoutine(*this, std::move(routine)); }
void SceneObject::StopRoutine(RoutineId rid) { runtime->StopRoutine(rid); }
void SceneObject::StopAllRoutines() { runtime->StopRoutinesOf(*this); }
void SceneObject::Destroy() { runtime->Destroy(*this); }

}  // namespace engine
