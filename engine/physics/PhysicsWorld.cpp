/*
 * Runs the Box2D world for a runtime. A fixed step pushes hand-made moves into Box2D, steps it,
 * writes the resulting poses back to the scene objects and only then delivers contact reports to
 * components. The listener merely queues contacts during the step, because Box2D is locked then
 * and handlers may want to add or remove bodies. Fixtures are built from collider geometry
 * converted to body space and rebuilt when that geometry changes; serial numbers tie each queued
 * report to the fixture it was made for. Circle casts query the same world directly.
 */
#include "engine/physics/PhysicsWorld.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <box2d/b2_distance.h>
#include <box2d/box2d.h>

#include "engine/core/Assert.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/core/SceneObject.h"
#include "engine/physics/Body.h"
#include "engine/physics/Collider.h"

namespace engine {

namespace {
// The pointer is the one CreateFixture stores in the fixture's user data; a fixture without one
// yields null, which callers test for.
Collider* ColliderOf(b2Fixture* f) { return reinterpret_cast<Collider*>(f->GetUserData().pointer); }
b2Vec2 ToB2(Vec2 v) { return {v.x, v.y}; }
Vec2 FromB2(const b2Vec2& v) { return {v.x, v.y}; }
}  // namespace

// Records the step's beginning contacts; nothing else may happen inside Box2D's callbacks.
struct PhysicsWorld::Listener final : b2ContactListener {
    PhysicsWorld* owner = nullptr;
    void BeginContact(b2Contact* contact) override {
        b2Fixture* fa = contact->GetFixtureA();
        b2Fixture* fb = contact->GetFixtureB();
        Collider* a = ColliderOf(fa);
        Collider* b = ColliderOf(fb);
        if (!a || !b) return;
        // The serials are copied now so that DeliverReports can tell whether either collider has
        // lost or replaced its fixture since.
        Report r{a, b, a->serial, b->serial, fa->IsSensor() || fb->IsSensor(), {}, {}};
        // Box2D computes no contact points for sensors, so a trigger report keeps a zero normal
        // and point.
        if (!r.trigger) {
            b2WorldManifold m;
            contact->GetWorldManifold(&m);
            r.normal = FromB2(m.normal);
            r.point = contact->GetManifold()->pointCount > 0 ? FromB2(m.points[0]) : Vec2{};
        }
        owner->begins.push_back(r);
    }
};

PhysicsWorld::PhysicsWorld(Runtime& rt, const PhysicsSettings& physicsSettings)
    : runtime(rt), settings(physicsSettings),
      world(std::make_unique<b2World>(ToB2(physicsSettings.Gravity))), listener(std::make_unique<Listener>()) {
    // The listener must know its owner before the first step, since BeginContact writes straight
    // into the owner's begins list. Box2D does not own the listener; this class keeps it alive.
    listener->owner = this;
    world->SetContactListener(listener.get());
    begins.reserve(64);
    stays.reserve(64);
    bodies.reserve(128);
    colliders.reserve(256);
    // A reshaped body (the cell growing or shrinking) reuses it from the first time.
    scratchLocal.Points.reserve(b2_maxPolygonVertices);
}

PhysicsWorld::~PhysicsWorld() {
    world->SetContactListener(nullptr);
    // Components still holding Box2D pointers forget them.
    for (Collider* c : colliders) { c->fixture = nullptr; c->ownBody = nullptr; c->world = nullptr; }
    // Destroying the b2World frees its bodies and fixtures. Body and Collider teardown test these
    // pointers, so a component that outlives the world makes no Box2D call.
    for (Body* b : bodies) { b->body = nullptr; b->world = nullptr; }
}

PhysicsWorld& PhysicsWorld::Of(Runtime& runtime) {
    auto* world = runtime.GetSystem<PhysicsWorld>();
    if (!world) throw std::logic_error("this runtime has no physics (InstallPhysics was not called)");
    return *world;
}

// Each layer has one mask in the project's matrix, indexed by the layer number; the layer must be
// within that matrix, as nothing is checked here.
uint32_t PhysicsWorld::LayerCollisionMask(int layer) const { return runtime.Project().CollisionMatrix[static_cast<size_t>(layer)]; }
Vec2 PhysicsWorld::Gravity() const { return FromB2(world->GetGravity()); }
void PhysicsWorld::SetGravity(Vec2 gravity) { world->SetGravity(ToB2(gravity)); }
float PhysicsWorld::FixedDeltaTime() const { return runtime.GetTime().FixedDeltaTime; }

// Static bodies go into bodies alone: SyncToWorld walks that list, while SyncFromWorld walks
// movingBodies.
void PhysicsWorld::AddBody(Body& body) {
    bodies.push_back(&body);
    if (body.Type != BodyType::Static) movingBodies.push_back(&body);
}
void PhysicsWorld::RemoveBody(Body& body) {
    std::erase(bodies, &body);
    std::erase(movingBodies, &body);
}
void PhysicsWorld::BodyTypeChanged(Body& body) {
    // Erased first so that a change from dynamic to kinematic does not list the body twice.
    std::erase(movingBodies, &body);
    if (body.Type != BodyType::Static) movingBodies.push_back(&body);
}

// ---- fixtures ----

namespace {
// The Box2D shape for a geometry given in body space, made in one of the shapes given
// (the fixture copies it); chain points go through `points`, kept from call to call.
const b2Shape& MakeShape(const Collider::Geometry& g, b2CircleShape& circle, b2PolygonShape& polygon, b2ChainShape& chain,
                         std::vector<b2Vec2>& points) {
    using Kind = Collider::Geometry::Kind;
    switch (g.Shape) {
        case Kind::Circle:
            // The returned reference points at one of the caller's shapes, which must therefore
            // live until CreateFixture has copied it.
            circle.m_radius = g.Radius;
            circle.m_p = ToB2(g.Points.front());
            return circle;
        case Kind::Box:
            // SetAsBox, not Set: its vertex order is Box2D's own box order.
            polygon.SetAsBox(g.HalfExtents.x, g.HalfExtents.y, ToB2(g.Points.front()), g.Angle);
            return polygon;
        case Kind::Polygon: {
            b2Vec2 v[b2_maxPolygonVertices];   // ValidShape: at most that many
            int32 n = 0;
            for (Vec2 p : g.Points) v[n++] = ToB2(p);
            // Set builds the convex hull of the points, so their order here does not matter.
            polygon.Set(v, n);
            return polygon;
        }
        default:
            points.clear();
            for (Vec2 p : g.Points) points.push_back(ToB2(p));
            // The last two arguments are the neighbours Box2D assumes beyond each end of the
            // chain. An open chain has none, so its own end points are passed.
            chain.CreateChain(points.data(), static_cast<int32>(points.size()), points.front(), points.back());
            return chain;
    }
}

// Turns a collider's local geometry (offset applied) into the space of the b2Body
// it hangs on. A collider on the body's own object (or bodiless, on its own body)
// only scales: no round trip through world space, so values stay exact.
void ToBodySpace(const Collider& c, const SceneObject* bodyObject, Collider::Geometry& g) {
    const SceneObject& o = c.Object();
    Vec2 scale = o.WorldScale();
    // A circle cannot be stretched, so it takes the larger factor: radius 0.5 under scale (2, -3)
    // becomes 1.5. Sizes use absolute values because a mirrored object still needs positive
    // extents; points keep the sign and so are mirrored.
    float uniform = std::max(std::fabs(scale.x), std::fabs(scale.y));
    g.Radius *= uniform;
    g.HalfExtents = {g.HalfExtents.x * std::fabs(scale.x), g.HalfExtents.y * std::fabs(scale.y)};
    // The angle stays 0 here because the Box2D body already carries the object's rotation.
    if (!bodyObject || bodyObject == &o) {
        for (Vec2& p : g.Points) p = p.Scaled(scale);
        return;
    }
    Vec2 bodyScale = bodyObject->WorldScale();
    // A Box2D body has position and rotation but no scale. The inverse transform also divides by
    // the body object's scale, so it is multiplied back in: a point 3 units to the right of a body
    // at scale 2 comes out as 1.5 and is restored to 3.
    for (Vec2& p : g.Points) p = bodyObject->InverseTransformPoint(o.TransformPoint(p)).Scaled(bodyScale);
    g.Angle = (o.Rotation() - bodyObject->Rotation()) * DEG_TO_RAD;
}

// Checked after scaling, so an object scaled to zero on one axis fails here even if its box has a
// proper Size. The upper limit for polygons also protects the fixed array in MakeShape.
bool ValidShape(const Collider::Geometry& g) {
    using Kind = Collider::Geometry::Kind;
    switch (g.Shape) {
        case Kind::Circle: return g.Radius > 0.0f;
        case Kind::Box: return g.HalfExtents.x > 0.0f && g.HalfExtents.y > 0.0f;
        case Kind::Polygon: return g.Points.size() >= 3 && g.Points.size() <= b2_maxPolygonVertices;
        default: return g.Points.size() >= 2;
    }
}
}  // namespace

bool PhysicsWorld::Locked() const { return world->IsLocked(); }

void PhysicsWorld::ForEachColliderBounds(
    const std::function<void(const Collider&, Vec2 lower, Vec2 upper)>& visit) const {
    for (b2Body* body = world->GetBodyList(); body; body = body->GetNext())
        for (b2Fixture* fixture = body->GetFixtureList(); fixture; fixture = fixture->GetNext()) {
            const auto* collider = reinterpret_cast<const Collider*>(fixture->GetUserData().pointer);
            if (!collider) continue;
            const b2AABB& box = fixture->GetAABB(0);
            visit(*collider, FromB2(box.lowerBound), FromB2(box.upperBound));
        }
}

void PhysicsWorld::CreateFixture(Collider& c) {
    ENGINE_ASSERT(!Locked(), "a collider cannot be added from inside a physics callback");
    // Makes repeated enabling harmless and keeps the current fixture and its serial.
    if (c.fixture) return;
    c.world = this;
    SceneObject& o = c.Object();
    Body* body = nullptr;
    // The search starts at the collider's own object and stops at the first Body, so the nearest
    // one wins.
    for (SceneObject* p = &o; p; p = p->Parent()) {
        if (auto* b = p->GetComponent<Body>()) { body = b; break; }
    }
    // A disabled nearest Body counts as none: the collider becomes a bodiless static one and does
    // not look further up for another Body.
    if (body && !body->IsActiveAndEnabled()) body = nullptr;
    c.attached = body;

    b2Body* host = nullptr;
    if (body) {
        // The collider may be enabled before its Body has been created, so the body is made on
        // demand.
        body->EnsureCreated();
        host = body->body;
        if (std::find(body->colliders.begin(), body->colliders.end(), &c) == body->colliders.end()) body->colliders.push_back(&c);
    } else {
        // A bodiless collider gets a static body of its own, placed at the object's pose; it is
        // kept in ownBody so DestroyFixture can remove it.
        if (!c.ownBody) {
            b2BodyDef def;
            def.type = b2_staticBody;
            def.position = ToB2(o.Position());
            def.angle = o.Rotation() * DEG_TO_RAD;
            c.ownBody = world->CreateBody(&def);
        }
        host = c.ownBody;
    }

    // Built in the collider's own geometry: its points keep their room when the shape
    // is made again.
    Collider::Geometry& g = c.built;
    g.Shape = Collider::Geometry::Kind::Circle;
    g.Radius = 0.0f;
    g.HalfExtents = {};
    g.Angle = 0.0f;
    g.Points.clear();
    c.LocalGeometry(g);
    for (Vec2& p : g.Points) p += c.Offset;
    ToBodySpace(c, body ? &body->Object() : nullptr, g);
    // Recorded even if the shape turns out unusable: it is the transform version this geometry was
    // computed for.
    c.builtVersion = o.TransformVersion();
    if (!ValidShape(g)) {
        LogError("collider on \"" + o.Path() + "\" has no usable shape (zero size or a wrong number of points); it is left out");
        return;
    }

    b2CircleShape circle;
    b2PolygonShape polygon;
    b2ChainShape chain;
    b2FixtureDef def;
    def.shape = &MakeShape(g, circle, polygon, chain, scratchChain);
    def.friction = c.Friction;
    def.restitution = c.Restitution;
    def.density = c.Density;
    def.isSensor = c.IsTrigger;
    // Box2D filter bits are 16 bits wide, so higher bits of the category and mask are cut off by
    // these casts.
    def.filter.categoryBits = static_cast<uint16>(LayerCategory(o.Layer()));
    def.filter.maskBits = static_cast<uint16>(LayerCollisionMask(o.Layer()));
    def.userData.pointer = reinterpret_cast<uintptr_t>(&c);
    c.fixture = host->CreateFixture(&def);
    // A fresh number per fixture, even for the same collider, so a report queued for the previous
    // fixture no longer matches.
    c.serial = nextSerial++;
    if (std::find(colliders.begin(), colliders.end(), &c) == colliders.end()) colliders.push_back(&c);
}

// Each part is tested on its own, so a second call, or one after the Body has already taken the
// fixture with it, finds nothing to destroy and only tidies the lists.
void PhysicsWorld::DestroyFixture(Collider& c) {
    ENGINE_ASSERT(!Locked(), "a collider cannot be removed from inside a physics callback");
    // The fixture goes before ownBody, because destroying the body would free it and leave this
    // pointer dangling.
    if (c.fixture) {
        b2Body* host = c.fixture->GetBody();
        host->DestroyFixture(c.fixture);
        c.fixture = nullptr;
    }
    if (c.ownBody) {
        world->DestroyBody(c.ownBody);
        c.ownBody = nullptr;
    }
    if (c.attached) std::erase(c.attached->colliders, &c);
    c.attached = nullptr;
    std::erase(colliders, &c);
}

void PhysicsWorld::Refilter(Collider& c) {
    if (!c.fixture) return;
    b2Filter f = c.fixture->GetFilterData();
    int layer = c.Object().Layer();
    f.categoryBits = static_cast<uint16>(LayerCategory(layer));
    f.maskBits = static_cast<uint16>(LayerCollisionMask(layer));
    // SetFilterData also marks the fixture's existing contacts for filtering again, so pairs that
    // may no longer collide are dropped in the next step.
    c.fixture->SetFilterData(f);
}

// Recomputes the body-space geometry and compares it with the one the fixture was built from; a
// plain move ends there, a circle is edited in place, and other shapes get a new fixture.
void PhysicsWorld::UpdateShape(Collider& c) {
    SceneObject& o = c.Object();
    c.builtVersion = o.TransformVersion();
    // Scratch geometry: a teleport or a scale change allocates nothing once warmed up.
    Collider::Geometry& g = scratchLocal;
    g.Points.clear();
    // The scratch geometry still holds the last collider's values, and the comparison below covers
    // every field, so a leftover radius or angle would look like a reshape.
    g.Radius = 0.0f;
    g.HalfExtents = {};
    g.Angle = 0.0f;
    c.LocalGeometry(g);
    for (Vec2& p : g.Points) p += c.Offset;
    ToBodySpace(c, c.attached ? &c.attached->Object() : nullptr, g);
    if (g == c.built) return;  // moved, not reshaped
    if (g.Shape == Collider::Geometry::Kind::Circle && c.fixture && ValidShape(g)) {
        // A circle changes in place, so its contacts (and trigger overlaps) persist.
        auto* shape = static_cast<b2CircleShape*>(c.fixture->GetShape());
        shape->m_radius = g.Radius;
        shape->m_p = ToB2(g.Points.front());
        c.built = g;
        // Mass follows area: at density 1, growing a radius from 0.5 to 1 raises the circle's mass
        // from about 0.79 to 3.14.
        c.fixture->GetBody()->ResetMassData();
        if (!c.fixture->GetBody()->IsAwake()) c.fixture->GetBody()->SetAwake(true);
        return;
    }
    // The replacement fixture gets a new serial, and its contacts begin anew.
    DestroyFixture(c);
    CreateFixture(c);
}

// ---- stepping ----

void PhysicsWorld::SyncToWorld() {
    ENGINE_ASSERT(!Locked(), "bodies cannot be moved from inside a physics callback");
    // Most steps nothing was moved by hand: physics write-backs do not count.
    uint64_t epoch = SceneObject::TransformEpoch();
    if (epoch == syncedEpoch) return;
    syncedEpoch = epoch;
    for (Body* b : bodies) {
        if (!b->body) continue;
        SceneObject& o = b->Object();
        // The epoch only says that something moved; the per-object version finds which bodies did.
        if (o.TransformVersion() == b->syncedVersion) continue;
        b->syncedVersion = o.TransformVersion();
        // Keep Box2D's exact angle unless the object's rotation was changed: a
        // round trip through degrees would perturb it.
        float rotation = o.Rotation();
        float angle = rotation == b->writtenRotation ? b->body->GetAngle() : rotation * DEG_TO_RAD;
        b2Vec2 p = ToB2(o.Position());
        // A version can change without the pose changing, for instance through scale, and
        // SetTransform is then left out.
        if (p != b->body->GetPosition() || angle != b->body->GetAngle()) {
            b->body->SetTransform(p, angle);
            // A teleported sleeper must wake, or it hangs where it was put and keeps
            // its old contacts. An awake body is left alone (its sleep timer too).
            if (!b->body->IsAwake() && b->body->GetType() != b2_staticBody) b->body->SetAwake(true);
        }
    }
    for (size_t i = 0; i < colliders.size(); ++i) {
        Collider* c = colliders[i];
        if (!c->fixture) continue;
        SceneObject& o = c->Object();
        if (o.TransformVersion() == c->builtVersion) continue;
        // A bodiless collider has no Body to move it, so its static body is placed here. Its shape
        // is still checked below, since the scale may have changed too.
        if (c->ownBody) {
            b2Vec2 p = ToB2(o.Position());
            float angle = o.Rotation() * DEG_TO_RAD;
            if (p != c->ownBody->GetPosition() || angle != c->ownBody->GetAngle()) c->ownBody->SetTransform(p, angle);
        }
        UpdateShape(*c);
    }
}

void PhysicsWorld::SyncFromWorld() {
    // Static bodies never move by themselves: only the others are written back.
    for (Body* b : movingBodies) {
        // A sleeping body has not moved, so its object already holds the right pose.
        if (!b->body || !b->body->IsAwake()) continue;
        const b2Transform& xf = b->body->GetTransform();
        float degrees = b->body->GetAngle() * RAD_TO_DEG;
        b->Object().SetWorldPoseFromPhysics(FromB2(xf.p), degrees);
        // Read back from the object, because SyncToWorld compares against what Rotation() returns.
        // Storing the new version as well keeps this write from being taken for a move by hand.
        b->writtenRotation = b->Object().Rotation();
        b->syncedVersion = b->Object().TransformVersion();
    }
}

// The order matters: moves made since the last step must reach Box2D before Step, and poses must
// be written back before the reports, so that handlers see the objects where the step left them.
void PhysicsWorld::FixedStep(float dt) {
    ENGINE_ASSERT(!Locked(), "the world cannot step from inside a physics callback");
    SyncToWorld();
    // Emptied before Step fills it again, so each report is delivered for one step only.
    begins.clear();
    world->Step(dt, settings.VelocityIterations, settings.PositionIterations);
    SyncFromWorld();
    DeliverReports();
}

namespace {
bool Valid(const Collider* c) { return c->Fixture() != nullptr && c->IsActiveAndEnabled(); }

// Calls fn on every live component of the collider's object and, when different, of
// its body's object.
template <class F>
void ForSides(Collider& self, uint32_t hook, F&& fn) {
    SceneObject& o = self.Object();
    auto visit = [&](SceneObject& target) {
        const auto& comps = target.Components();
        // Walked by index with the size read again each time, since a handler may add components
        // to the object while this runs.
        for (size_t i = 0; i < comps.size(); ++i) {
            Component& comp = *comps[i];
            if ((comp.Hooks() & hook) && comp.IsActiveAndEnabled()) fn(comp);
        }
    };
    visit(o);
    // A collider on a child object reports to the child's components first and then to those of
    // the Body's object. The body is looked up after the first visit, so a handler that detached
    // the collider ends it there.
    if (Body* b = self.AttachedBody(); b && &b->Object() != &o) visit(b->Object());
}
}  // namespace

void PhysicsWorld::DeliverReports() {
    // Stays are collected before anything is delivered, so handlers cannot disturb
    // Box2D's contact list while it is walked.
    stays.clear();
    for (b2Contact* contact = world->GetContactList(); contact; contact = contact->GetNext()) {
        // Sensors are left out: triggers report entering but never staying. A chain has one
        // contact per segment, so the same pair of colliders can appear more than once.
        if (!contact->IsTouching() || contact->GetFixtureA()->IsSensor() || contact->GetFixtureB()->IsSensor()) continue;
        Collider* a = ColliderOf(contact->GetFixtureA());
        Collider* b = ColliderOf(contact->GetFixtureB());
        if (!a || !b) continue;
        b2WorldManifold m;
        contact->GetWorldManifold(&m);
        Vec2 point = contact->GetManifold()->pointCount > 0 ? FromB2(m.points[0]) : Vec2{};
        stays.push_back({a, b, a->serial, b->serial, false, FromB2(m.normal), point});
    }

    auto stillThere = [](const Report& r) {
        return r.a->serial == r.serialA && r.b->serial == r.serialB && Valid(r.a) && Valid(r.b);
    };
    // Reports may name colliders whose fixture a handler removed: the serial check
    // drops those. Colliders themselves live until the end of the frame.
    for (size_t i = 0; i < begins.size(); ++i) {
        Report r = begins[i];
        if (!stillThere(r)) continue;
        if (r.trigger) {
            ForSides(*r.a, HOOK_TRIGGER_ENTER, [&](Component& comp) { comp.OnTriggerEnter(*r.b); });
            // Checked again because the handlers of the first side may have disabled or rebuilt
            // either collider.
            if (!stillThere(r)) continue;
            ForSides(*r.b, HOOK_TRIGGER_ENTER, [&](Component& comp) { comp.OnTriggerEnter(*r.a); });
        } else {
            Collision ca{r.b, &r.b->Object(), r.b->AttachedBody(), r.a, r.normal, r.point};
            ForSides(*r.a, HOOK_COLLISION_BEGIN, [&](Component& comp) { comp.OnCollisionBegin(ca); });
            if (!stillThere(r)) continue;
            // Box2D's normal points from a to b, so the second side gets it reversed: if a sees
            // (1, 0), b sees (-1, 0). Each side thus gets the direction towards the other.
            Collision cb{r.a, &r.a->Object(), r.a->AttachedBody(), r.b, -r.normal, r.point};
            ForSides(*r.b, HOOK_COLLISION_BEGIN, [&](Component& comp) { comp.OnCollisionBegin(cb); });
        }
    }
    // A contact that began in this step and still touches is in both lists, so its components get
    // the begin call first and a stay call in the same step.
    for (size_t i = 0; i < stays.size(); ++i) {
        Report r = stays[i];
        if (!stillThere(r)) continue;
        Collision ca{r.b, &r.b->Object(), r.b->AttachedBody(), r.a, r.normal, r.point};
        ForSides(*r.a, HOOK_COLLISION_STAY, [&](Component& comp) { comp.OnCollisionStay(ca); });
        if (!stillThere(r)) continue;
        Collision cb{r.a, &r.a->Object(), r.a->AttachedBody(), r.b, -r.normal, r.point};
        ForSides(*r.b, HOOK_COLLISION_STAY, [&](Component& comp) { comp.OnCollisionStay(cb); });
    }
}

// ---- queries ----

std::optional<CastHit> PhysicsWorld::CircleCast(Vec2 origin, float radius, Vec2 direction, float distance,
                                                uint32_t layerMask) const {
    Vec2 dir = direction.Normalized();
    Vec2 translation = dir * distance;
    b2CircleShape circle;
    circle.m_radius = radius;
    circle.m_p.SetZero();
    b2Transform xfB;
    xfB.Set(ToB2(origin), 0.0f);

    // Bounds of the whole sweep: radius 0.5 from (0, 0) moving 3 to the right gives (-0.5, -0.5)
    // to (3.5, 0.5). Fixtures outside cannot be hit.
    b2AABB box;
    Vec2 end = origin + translation;
    box.lowerBound = {std::min(origin.x, end.x) - radius, std::min(origin.y, end.y) - radius};
    box.upperBound = {std::max(origin.x, end.x) + radius, std::max(origin.y, end.y) + radius};

    struct Query final : b2QueryCallback {
        uint32_t mask;
        const b2CircleShape* circle;
        b2Transform xfB;
        b2Vec2 translation;
        float distance;
        std::optional<CastHit> best;
        bool ReportFixture(b2Fixture* f) override {
            // Returning true tells Box2D to go on with the next fixture. The query never stops
            // early, because fixtures come in no order of distance.
            if (f->IsSensor() || !(f->GetFilterData().categoryBits & mask)) return true;
            Collider* c = ColliderOf(f);
            if (!c || !c->IsActiveAndEnabled()) return true;
            const b2Shape* shape = f->GetShape();
            const b2Transform& xfA = f->GetBody()->GetTransform();
            for (int32 child = 0; child < shape->GetChildCount(); ++child) {
                // A shape the circle overlaps at the start is a hit at distance 0, with the
                // starting centre as the point and a zero normal, as there is no direction of
                // impact.
                if (b2TestOverlap(shape, child, circle, 0, xfA, xfB)) {
                    Consider(c, 0.0f, {xfB.p.x, xfB.p.y}, {});
                    continue;
                }
                // With no distance to travel the cast is a pure overlap test.
                if (distance <= 0.0f) continue;
                b2ShapeCastInput in;
                in.proxyA.Set(shape, child);
                in.proxyB.Set(circle, 0);
                in.transformA = xfA;
                in.transformB = xfB;
                in.translationB = translation;
                b2ShapeCastOutput out;
                if (b2ShapeCast(&out, &in)) {
                    // lambda is the fraction of the path covered before touching: 0.25 of a
                    // distance of 4 is 1. The point reported is the circle's centre at that
                    // moment, not the spot where the surfaces meet.
                    float d = out.lambda * distance;
                    Consider(c, d, {xfB.p.x + translation.x * out.lambda, xfB.p.y + translation.y * out.lambda},
                             {out.normal.x, out.normal.y});
                }
            }
            return true;
        }
        void Consider(Collider* c, float d, Vec2 point, Vec2 normal) {
            // Keeps the nearest hit; on a tie the one found first stays.
            if (best && best->Distance <= d) return;
            best = CastHit{c, c->AttachedBody(), d, point, normal};
        }
    } query;
    query.mask = layerMask;
    query.circle = &circle;
    query.xfB = xfB;
    query.translation = ToB2(translation);
    query.distance = distance;
    world->QueryAABB(&query, box);
    // Empty when nothing was hit.
    return query.best;
}

}  // namespace engine
