#pragma once
// The physics system of a runtime: one Box2D world stepped at the fixed time step.
//
// Each fixed step (after the components' OnPhysicsStep): bodies whose objects were
// moved are teleported (velocity kept), shapes whose object's scale changed are
// rebuilt, the world steps once with the project's iterations, poses are written
// back to the objects, then the step's reports are delivered to components of both
// sides: OnTriggerEnter once per collider entering a trigger, OnCollisionBegin when a
// solid contact begins, OnCollisionStay every step while it touches (also the step
// it began). Reports are recorded inside Box2D's callbacks and delivered after Step
// returns, so handlers may create, move or remove anything. Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/Math.h"
#include "engine/core/Project.h"
#include "engine/core/System.h"
#include "engine/physics/Collider.h"

class b2World;
struct b2Vec2;

namespace engine {

class Body;
class Collider;
class Runtime;

struct CastHit {
    Collider* HitCollider = nullptr;
    Body* HitBody = nullptr;     // nullptr when the collider has no body
    float Distance = 0.0f;       // along the cast; 0 when the circle already overlapped
    Vec2 Point{};                // circle centre at the hit
    Vec2 Normal{};               // surface normal at the hit (zero for an initial overlap)
};

class PhysicsWorld final : public System {
public:
    PhysicsWorld(Runtime& runtime, const PhysicsSettings& settings);
    ~PhysicsWorld() override;

    // The physics system of a runtime; throws std::logic_error when it has none.
    static PhysicsWorld& Of(Runtime& runtime);

    // The first solid (non-trigger) collider on a layer of layerMask that a circle of
    // radius r hits when moved from origin along direction (normalised here) over
    // distance. A shape that already overlaps the circle at the origin is a hit at
    // distance 0.
    [[nodiscard]] std::optional<CastHit> CircleCast(Vec2 origin, float radius, Vec2 direction, float distance,
                                                    uint32_t layerMask) const;

    // Settings read by game code (e.g. a trajectory preview).
    [[nodiscard]] Vec2 Gravity() const;
    void SetGravity(Vec2 gravity);
    [[nodiscard]] int VelocityIterations() const { return settings.VelocityIterations; }
    [[nodiscard]] int PositionIterations() const { return settings.PositionIterations; }
    [[nodiscard]] float FixedDeltaTime() const;

    // Every collider that has a Box2D fixture, in the world's own order, with the
    // fixture's bounding box (for an edge chain, that of its first segment).
    void ForEachColliderBounds(const std::function<void(const Collider&, Vec2 lower, Vec2 upper)>& visit) const;

    [[nodiscard]] Runtime& GetRuntime() const { return runtime; }
    // Collision filter bits for a layer.
    [[nodiscard]] uint32_t LayerCategory(int layer) const { return 1u << layer; }
    [[nodiscard]] uint32_t LayerCollisionMask(int layer) const;

    void FixedStep(float dt) override;
    void BeforeSceneUnload() override {}

    // Registration by bodies and colliders.
    void AddBody(Body& body);
    void RemoveBody(Body& body);
    void BodyTypeChanged(Body& body);
    void CreateFixture(Collider& collider);
    void DestroyFixture(Collider& collider);
    void Refilter(Collider& collider);
    // Box2D is asked to notify us of contacts through this (opaque) listener.
    struct Listener;

private:
    friend class Body;
    friend class Collider;
    // The Box2D world, for the physics library itself.
    [[nodiscard]] b2World& B2() { return *world; }
    // Box2D refuses changes to its world while it steps (inside its callbacks).
    [[nodiscard]] bool Locked() const;

    void SyncToWorld();
    void SyncFromWorld();
    void DeliverReports();
    void UpdateShape(Collider& collider);

    Runtime& runtime;
    PhysicsSettings settings;
    std::unique_ptr<b2World> world;
    std::unique_ptr<Listener> listener;
    std::vector<Body*> bodies;
    std::vector<Body*> movingBodies;   // dynamic and kinematic
    std::vector<Collider*> colliders;

    struct Report {
        Collider* a;
        Collider* b;
        uint32_t serialA;
        uint32_t serialB;
        bool trigger;
        Vec2 normal;  // from a to b
        Vec2 point;
    };
    friend struct Listener;
    std::vector<Report> begins;
    std::vector<Report> stays;
    uint32_t nextSerial = 1;
    uint64_t syncedEpoch = 0;
    Collider::Geometry scratchLocal;
    std::vector<b2Vec2> scratchChain;   // a chain's points on their way to Box2D
};

// Registers Body and the colliders with the registry.
void RegisterPhysicsComponents();
// Adds a PhysicsWorld with the project's settings to the runtime.
PhysicsWorld& InstallPhysics(Runtime& runtime);

}  // namespace engine
