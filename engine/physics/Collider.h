#pragma once
// Colliders: box, circle, polygon and edge chain. A collider belongs to the nearest
// Body on its object or an ancestor; without one it is a bodiless static collider
// (casts then report no body for it). A trigger (IsTrigger) reports entering
// colliders and blocks nothing; casts ignore triggers. Shapes follow the object's
// world scale: a scaled-down object has a smaller collider in the world (a circle's
// radius scales by the larger of |scale.x| and |scale.y|). The collision filter
// follows the object's layer and the project's collision matrix.

#include <cstdint>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Math.h"
#include "engine/core/Registry.h"

class b2Body;
class b2Fixture;
class b2Shape;

namespace engine {

class Body;
class PhysicsWorld;

class Collider : public Component {
public:
    bool IsTrigger = false;
    Vec2 Offset{};              // in the object's local space
    float Friction = 0.4f;
    float Restitution = 0.0f;
    float Density = 1.0f;       // mass per square unit

    // The Body this collider belongs to, or nullptr for a bodiless collider.
    [[nodiscard]] Body* AttachedBody() const { return attached; }
    [[nodiscard]] b2Fixture* Fixture() const { return fixture; }

    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;
    void OnLayerChanged() override;

protected:
    static void DescribeBase(auto& t) {
        t.Field("IsTrigger", &Collider::IsTrigger);
        t.Field("Offset", &Collider::Offset);
        t.Field("Friction", &Collider::Friction);
        t.Field("Restitution", &Collider::Restitution);
        t.Field("Density", &Collider::Density);
    }
public:
    // Geometry in the collider object's local space; the world turns it into body space.
    struct Geometry {
        enum class Kind { Circle, Box, Polygon, Chain } Shape = Kind::Circle;
        float Radius = 0.0f;          // circle, in local units
        Vec2 HalfExtents{};           // box half width and height
        float Angle = 0.0f;           // box rotation in the body, radians
        std::vector<Vec2> Points;     // circle or box centre, polygon vertices or chain points
        bool operator==(const Geometry&) const = default;
    };
    // Fills out (whose Points arrive empty) with the shape in local units.
    virtual void LocalGeometry(Geometry& out) const = 0;

private:
    friend class PhysicsWorld;
    friend class Body;

    PhysicsWorld* world = nullptr;
    Body* attached = nullptr;
    b2Body* ownBody = nullptr;     // static body of a bodiless collider
    b2Fixture* fixture = nullptr;
    uint32_t serial = 0;           // grows with every fixture made, so stale reports are dropped
    uint64_t builtVersion = 0;     // transform version the shape was built for
    Geometry built;                // body-space geometry of the current fixture
};

class BoxCollider final : public Collider {
public:
    Vec2 Size{1.0f, 1.0f};
    static void Describe(TypeBuilder<BoxCollider>& t);

    void LocalGeometry(Geometry& out) const override;
};

class CircleCollider final : public Collider {
public:
    float Radius = 0.5f;
    static void Describe(TypeBuilder<CircleCollider>& t);

    void LocalGeometry(Geometry& out) const override;
};

// A convex polygon of 3 to 8 points.
class PolygonCollider final : public Collider {
public:
    std::vector<Vec2> Points;
    static void Describe(TypeBuilder<PolygonCollider>& t);

    void LocalGeometry(Geometry& out) const override;
};

// An open chain of line segments through at least 2 points (one-sided grounds, slopes).
class EdgeCollider final : public Collider {
public:
    std::vector<Vec2> Points;
    static void Describe(TypeBuilder<EdgeCollider>& t);

    void LocalGeometry(Geometry& out) const override;
};

// One side of a solid contact, as seen by a component of one of the two objects.
struct Collision {
    Collider* Other = nullptr;          // the other side's collider
    SceneObject* OtherObject = nullptr; // its object
    Body* OtherBody = nullptr;          // its body, or nullptr for a bodiless collider
    Collider* Self = nullptr;           // this side's collider
    Vec2 Normal{};                      // from this side towards the other
    Vec2 Point{};                       // a contact point in world units
};

}  // namespace engine
