/*
 * Wraps one Box2D body per component: the definition fields are copied into a b2BodyDef on
 * creation, and from then on the gravity, drag and type setters write both the field and the live
 * body. Velocities set earlier wait in the pending members until the body exists. Creation,
 * enabling, disabling, removal and type changes need an unlocked world, so they must happen
 * outside a step. PhysicsWorld lists the bodies and moves poses between them and the scene
 * objects, using the version and rotation stored here.
 */
#include "engine/physics/Body.h"

#include <box2d/box2d.h>

#include "engine/core/Assert.h"
#include "engine/core/SceneObject.h"
#include "engine/physics/Collider.h"
#include "engine/physics/PhysicsWorld.h"

namespace engine {

namespace {
b2BodyType ToB2(BodyType t) {
    switch (t) {
        case BodyType::Kinematic: return b2_kinematicBody;
        case BodyType::Static: return b2_staticBody;
        default: return b2_dynamicBody;
    }
}
}  // namespace

void Body::Describe(TypeBuilder<Body>& t) {
    t.Enum("Type", &Body::Type, {{"dynamic", BodyType::Dynamic}, {"kinematic", BodyType::Kinematic}, {"static", BodyType::Static}});
    t.Field("GravityScale", &Body::GravityScale);
    t.Field("LinearDrag", &Body::LinearDrag);
    t.Field("AngularDrag", &Body::AngularDrag);
    t.Field("FixedRotation", &Body::FixedRotation);
    t.Field("Bullet", &Body::Bullet);
}

// Called from OnCreate, OnEnable and PhysicsWorld::CreateFixture; whichever comes first makes the
// body and the later calls return at once.
void Body::EnsureCreated() {
    if (body) return;
    world = &PhysicsWorld::Of(GetRuntime());
    SceneObject& o = Object();
    b2BodyDef def;
    def.type = ToB2(Type);
    def.position = {o.Position().x, o.Position().y};
    def.angle = o.Rotation() * DEG_TO_RAD;
    def.gravityScale = GravityScale;
    def.linearDamping = LinearDrag;
    def.angularDamping = AngularDrag;
    def.fixedRotation = FixedRotation;
    def.bullet = Bullet;
    def.linearVelocity = {pendingVelocity.x, pendingVelocity.y};
    def.angularVelocity = pendingAngular * DEG_TO_RAD;
    def.userData.pointer = reinterpret_cast<uintptr_t>(this);
    ENGINE_ASSERT(!world->Locked(), "a body cannot be made from inside a physics callback");
    body = world->B2().CreateBody(&def);
    // Marks the pose just copied as already synced, so the next SyncToWorld does not take it for a
    // move by hand.
    syncedVersion = o.TransformVersion();
    writtenRotation = o.Rotation();
    world->AddBody(*this);
}

void Body::OnCreate() { EnsureCreated(); }

void Body::OnEnable() {
    EnsureCreated();
    ENGINE_ASSERT(!world || !world->Locked(), "a body cannot be enabled from inside a physics callback");
    if (!body->IsEnabled()) body->SetEnabled(true);
}

// The Box2D body survives with its pose and velocity; disabling takes its fixtures out of
// collision and drops its contacts, and OnEnable resumes it.
void Body::OnDisable() {
    ENGINE_ASSERT(!body || !world || !world->Locked(), "a body cannot be disabled from inside a physics callback");
    if (body) body->SetEnabled(false);
}

void Body::OnDestroy() {
    if (!body) return;
    // Fixtures of the colliders go with the body.
    for (Collider* c : colliders) {
        // DestroyBody frees these fixtures, so the pointers must go first. With attached cleared,
        // a later DestroyFixture of the collider no longer reaches into this body's list.
        c->fixture = nullptr;
        c->attached = nullptr;
    }
    colliders.clear();
    if (world) {
        ENGINE_ASSERT(!world->Locked(), "a body cannot be removed from inside a physics callback");
        world->RemoveBody(*this);
        world->B2().DestroyBody(body);
    }
    body = nullptr;
}

Vec2 Body::Velocity() const {
    if (!body) return pendingVelocity;
    b2Vec2 v = body->GetLinearVelocity();
    return {v.x, v.y};
}

void Body::SetVelocity(Vec2 v) {
    if (!body) {
        pendingVelocity = v;
        return;
    }
    // Box2D ignores this on a static body and wakes a sleeping one when the velocity is not zero.
    body->SetLinearVelocity({v.x, v.y});
}

float Body::AngularVelocity() const { return body ? body->GetAngularVelocity() * RAD_TO_DEG : pendingAngular; }

void Body::SetAngularVelocity(float degreesPerSecond) {
    if (!body) {
        pendingAngular = degreesPerSecond;
        return;
    }
    body->SetAngularVelocity(degreesPerSecond * DEG_TO_RAD);
}

void Body::SetGravityScale(float scale) {
    GravityScale = scale;
    if (body) body->SetGravityScale(scale);
}

void Body::SetLinearDrag(float drag) {
    LinearDrag = drag;
    if (body) body->SetLinearDamping(drag);
}

void Body::SetType(BodyType type) {
    // Stored first because BodyTypeChanged reads Type to decide whether the body belongs among the
    // moving ones.
    Type = type;
    if (body) {
        ENGINE_ASSERT(!world->Locked(), "a body's type cannot change inside a physics callback");
        body->SetType(ToB2(type));
        world->BodyTypeChanged(*this);
    }
}

bool Body::AnyTouching(const std::function<bool(const Collider&)>& test) const {
    if (!body) return false;
    for (const b2ContactEdge* edge = body->GetContactList(); edge; edge = edge->next) {
        b2Contact* contact = edge->contact;
        // The list also holds pairs whose bounding boxes merely overlap, so IsTouching is needed.
        if (!contact->IsTouching() || contact->GetFixtureA()->IsSensor() || contact->GetFixtureB()->IsSensor()) continue;
        b2Fixture* other = contact->GetFixtureA()->GetBody() == body ? contact->GetFixtureB() : contact->GetFixtureA();
        const auto* collider = reinterpret_cast<const Collider*>(other->GetUserData().pointer);
        if (collider && test(*collider)) return true;
    }
    return false;
}

// Box2D gives static and kinematic bodies a mass of 0, the same as no body.
float Body::Mass() const { return body ? body->GetMass() : 0.0f; }
bool Body::IsAwake() const { return body && body->IsAwake(); }

}  // namespace engine
