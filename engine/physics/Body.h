#pragma once
// A 2D physics body on a scene object (Box2D underneath). Its colliders are the
// Collider components on the same object and on descendants without a Body of their
// own. The object's transform and the body are kept in step: moving the object
// (SetPosition, a parent's move) teleports the body before the next step, keeping its
// velocity; after each step the body's pose is written back to the object.
// Units: world units (metres), seconds, degrees on the object, radians never leak.

#include <functional>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Math.h"
#include "engine/core/Registry.h"

class b2Body;

namespace engine {

class Collider;
class PhysicsWorld;

enum class BodyType { Dynamic, Kinematic, Static };

class Body final : public Component {
public:
    // Definition, read when the body is created; change later through the setters.
    BodyType Type = BodyType::Dynamic;
    float GravityScale = 1.0f;     // multiplies the world's gravity
    float LinearDrag = 0.0f;       // linear damping, in 1/seconds
    float AngularDrag = 0.0f;      // angular damping, in 1/seconds
    bool FixedRotation = false;    // no rotation from contacts
    bool Bullet = false;           // continuous collision against dynamic bodies too

    static void Describe(TypeBuilder<Body>& t);

    [[nodiscard]] Vec2 Velocity() const;                // units per second
    void SetVelocity(Vec2 velocity);
    [[nodiscard]] float AngularVelocity() const;        // degrees per second
    void SetAngularVelocity(float degreesPerSecond);
    void SetGravityScale(float scale);
    void SetLinearDrag(float drag);
    void SetType(BodyType type);
    [[nodiscard]] float Mass() const;
    [[nodiscard]] bool IsAwake() const;

    // Whether a collider this body touches (a solid contact, no trigger) passes test.
    [[nodiscard]] bool AnyTouching(const std::function<bool(const Collider&)>& test) const;

    void OnCreate() override;
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

private:
    friend class Collider;
    friend class PhysicsWorld;
    // The Box2D body (nullptr before OnCreate or after OnDestroy), for the physics
    // library itself.
    [[nodiscard]] b2Body* B2() const { return body; }
    void EnsureCreated();

    PhysicsWorld* world = nullptr;
    b2Body* body = nullptr;
    Vec2 pendingVelocity{};        // set before the body existed
    float pendingAngular = 0.0f;
    std::vector<Collider*> colliders;
    uint64_t syncedVersion = 0;    // object TransformVersion the body last matched
    float writtenRotation = 0.0f;  // degrees last written back to the object
};

}  // namespace engine
