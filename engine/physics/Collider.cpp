/*
 * Connects colliders to PhysicsWorld: enabling one asks the world for a fixture, while disabling,
 * destroying or changing layer goes to the world remembered from then. The world calls
 * LocalGeometry to get the unscaled shape and applies Offset and scale itself. InstallPhysics must
 * have run before a collider is enabled, since PhysicsWorld::Of throws without it.
 */
#include "engine/physics/Collider.h"

#include "engine/core/Runtime.h"
#include "engine/physics/Body.h"
#include "engine/physics/PhysicsWorld.h"

namespace engine {

void Collider::OnEnable() { PhysicsWorld::Of(GetRuntime()).CreateFixture(*this); }

void Collider::OnDisable() {
    if (world) world->DestroyFixture(*this);
}

// May follow OnDisable: DestroyFixture skips whatever is already gone.
void Collider::OnDestroy() {
    if (world) world->DestroyFixture(*this);
}

void Collider::OnLayerChanged() {
    if (world) world->Refilter(*this);
}

void BoxCollider::Describe(TypeBuilder<BoxCollider>& t) {
    DescribeBase(t);
    t.Field("Size", &BoxCollider::Size);
}

void BoxCollider::LocalGeometry(Geometry& out) const {
    out.Shape = Geometry::Kind::Box;
    // Box2D takes half sizes: a Size of 2 by 1 becomes 1 by 0.5.
    out.HalfExtents = {Size.x * 0.5f, Size.y * 0.5f};
    out.Points.assign({{0.0f, 0.0f}});
}

void CircleCollider::Describe(TypeBuilder<CircleCollider>& t) {
    DescribeBase(t);
    t.Field("Radius", &CircleCollider::Radius);
}

void CircleCollider::LocalGeometry(Geometry& out) const {
    out.Shape = Geometry::Kind::Circle;
    out.Radius = Radius;
    out.Points.assign({{0.0f, 0.0f}});
}

void PolygonCollider::Describe(TypeBuilder<PolygonCollider>& t) {
    DescribeBase(t);
    t.Field("Points", &PolygonCollider::Points);
}

void PolygonCollider::LocalGeometry(Geometry& out) const {
    out.Shape = Geometry::Kind::Polygon;
    out.Points = Points;
}

void EdgeCollider::Describe(TypeBuilder<EdgeCollider>& t) {
    DescribeBase(t);
    t.Field("Points", &EdgeCollider::Points);
}

void EdgeCollider::LocalGeometry(Geometry& out) const {
    out.Shape = Geometry::Kind::Chain;
    out.Points = Points;
}

void RegisterPhysicsComponents() {
    Registry& r = Registry::Global();
    r.Register<Body>("Body");
    r.Register<BoxCollider>("BoxCollider");
    r.Register<CircleCollider>("CircleCollider");
    r.Register<PolygonCollider>("PolygonCollider");
    r.Register<EdgeCollider>("EdgeCollider");
}

PhysicsWorld& InstallPhysics(Runtime& runtime) {
    // A repeated call returns the system already installed and leaves its settings as they were.
    if (auto* existing = runtime.GetSystem<PhysicsWorld>()) return *existing;
    return runtime.AddSystem(std::make_unique<PhysicsWorld>(runtime, runtime.Project().Physics));
}

}  // namespace engine
