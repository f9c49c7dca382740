// The benchmark world on Box2D alone: no engine, the yardstick for the engine's
// overhead. Prints first_step_unix and the result line.
#include <box2d/b2_distance.h>
#include <box2d/box2d.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// Counts the player entering sensors. BeginContact comes once when two fixtures start to touch, so
// staying inside a pickup adds nothing, while returning to it counts again.
struct Pickups final : b2ContactListener {
    b2Body* player = nullptr;
    long hits = 0;
    void BeginContact(b2Contact* c) override {
        b2Fixture* a = c->GetFixtureA();
        b2Fixture* b = c->GetFixtureB();
        // Either fixture of the pair may be the sensor, so both orders are tested.
        bool pickup = (a->IsSensor() && b->GetBody() == player) || (b->IsSensor() && a->GetBody() == player);
        if (pickup) ++hits;
    }
};

// Circle of radius r swept from p by (0, -0.4) against static solids.
struct GroundQuery final : b2QueryCallback {
    b2CircleShape circle;
    b2Transform xf;
    b2Vec2 motion{0.0f, -0.4f};
    bool grounded = false;
    // Box2D offers fixtures by their bounding boxes, a rough match, hence the exact tests below.
    // Returning true goes on to the next fixture; false ends the query.
    bool ReportFixture(b2Fixture* f) override {
        // Skips pickups, saws and the player's own ball, which surrounds the probe circle and
        // would otherwise count as ground.
        if (f->IsSensor() || f->GetBody()->GetType() != b2_staticBody) return true;
        const b2Shape* shape = f->GetShape();
        for (int32 child = 0; child < shape->GetChildCount(); ++child) {
            // b2ShapeCast reports no hit when the shapes overlap from the start, so that case is
            // tested first.
            if (b2TestOverlap(shape, child, &circle, 0, f->GetBody()->GetTransform(), xf)) { grounded = true; return false; }
            b2ShapeCastInput in;
            in.proxyA.Set(shape, child);
            in.proxyB.Set(&circle, 0);
            in.transformA = f->GetBody()->GetTransform();
            in.transformB = xf;
            in.translationB = motion;
            b2ShapeCastOutput out;
            if (b2ShapeCast(&out, &in)) { grounded = true; return false; }
        }
        return true;
    }
};

double UnixNow() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

int main() {
    long steps = 50000;
    if (const char* env = std::getenv("BENCH_STEPS")) steps = std::atol(env);

    b2World world(b2Vec2(0.0f, -9.81f));
    Pickups listener;
    world.SetContactListener(&listener);

    // CreateFixture clones the shape, so one local shape can serve many bodies.
    auto makeStatic = [&](b2Vec2 at, const b2Shape& shape, bool sensor) {
        b2BodyDef def;
        def.type = b2_staticBody;
        def.position = at;
        b2Body* body = world.CreateBody(&def);
        b2FixtureDef fd;
        fd.shape = &shape;
        fd.friction = 0.4f;
        fd.restitution = 0.0f;
        fd.density = 1.0f;
        fd.isSensor = sensor;
        body->CreateFixture(&fd);
    };
    b2PolygonShape floor;
    // These are half extents: with the centre at y = -1 the top face lies at y = 0.
    floor.SetAsBox(32.0f, 1.0f);
    makeStatic({0.0f, -1.0f}, floor, false);
    b2PolygonShape platform;
    platform.SetAsBox(1.0f, 0.25f);
    // Heights cycle through eleven levels from 0 to 8: i = 0, 1, 2, 3 gives 0, 5.6, 2.4, 8.
    for (int i = 0; i < 40; ++i) makeStatic({-30.0f + 1.5f * static_cast<float>(i), static_cast<float>((i * 7) % 11) * 0.8f}, platform, false);
    b2CircleShape pickup;
    pickup.m_radius = 0.4f;
    for (int k = 0; k < 6; ++k) makeStatic({-25.0f + 10.0f * static_cast<float>(k), 2.0f}, pickup, true);

    b2BodyDef pd;
    pd.type = b2_dynamicBody;
    pd.position = {-28.0f, 1.0f};
    b2Body* player = world.CreateBody(&pd);
    b2CircleShape ball;
    ball.m_radius = 0.5f;
    b2FixtureDef bf;
    bf.shape = &ball;
    bf.density = 1.0f;
    bf.friction = 0.4f;
    bf.restitution = 0.0f;
    player->CreateFixture(&bf);
    listener.player = player;

    b2Body* saws[4];
    int counter[4], dir[4];
    b2CircleShape saw;
    saw.m_radius = 0.6f;
    for (int k = 0; k < 4; ++k) {
        b2BodyDef sd;
        sd.type = b2_kinematicBody;
        sd.position = {-20.0f + 10.0f * static_cast<float>(k), 6.0f + static_cast<float>(k)};
        saws[k] = world.CreateBody(&sd);
        b2FixtureDef sf;
        sf.shape = &saw;
        sf.friction = 0.4f;
        sf.density = 1.0f;
        saws[k]->CreateFixture(&sf);
        // The start x in hundredths, matching sd.position: k = 1 gives -1000 for x = -10.
        counter[k] = -2000 + 1000 * k;
        dir[k] = 1;
    }

    static const b2Vec2 LAUNCH[8] = {{6, 9}, {-4, 11}, {8, 7}, {-7, 8}, {3, 12}, {-9, 6}, {5, 10}, {-6, 9}};
    long launches = 0;
    GroundQuery query;
    query.circle.m_radius = 0.3f;

    std::printf("first_step_unix=%.6f\n", UnixNow());
    auto start = std::chrono::steady_clock::now();
    for (long n = 0; n < steps; ++n) {
        for (int k = 0; k < 4; ++k) {
            if (counter[k] >= 2000) dir[k] = -1;
            else if (counter[k] <= -2000) dir[k] = 1;
            // 3 units a second over 0.02 s is 6 hundredths. Saw 0 goes from -2000 to 2002 in 667
            // steps, then turns.
            counter[k] += 6 * dir[k];
            saws[k]->SetLinearVelocity({3.0f * static_cast<float>(dir[k]), 0.0f});
        }
        b2Vec2 p = player->GetPosition();
        // The query object is reused and its callback only sets this to true, so it is cleared
        // before each query.
        query.grounded = false;
        query.xf.Set(p, 0.0f);
        b2AABB box;
        // Covers the whole sweep: radius 0.3 plus 0.4 of travel below the centre.
        box.lowerBound = {p.x - 0.3f, p.y - 0.7f};
        box.upperBound = {p.x + 0.3f, p.y + 0.3f};
        world.QueryAABB(&query, box);
        b2Vec2 v = player->GetLinearVelocity();
        // Needs the ball nearly at rest, so one skimming over a platform is not launched again in
        // flight.
        if (query.grounded && v.Length() < 0.1f) {
            player->SetLinearVelocity(LAUNCH[launches % 8]);
            ++launches;
        }
        // SetTransform leaves the velocity alone, so the player flies on from the other side.
        if (p.x < -31.0f || p.x > 31.0f) player->SetTransform({p.x > 0.0f ? -30.0f : 30.0f, p.y}, player->GetAngle());
        world.Step(0.02f, 8, 3);
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    b2Vec2 p = player->GetPosition();
    std::printf("steps=%ld launches=%ld sensor_hits=%ld x=%.4f y=%.4f seconds=%.6f\n", steps, launches, listener.hits, p.x, p.y, seconds);
    return 0;
}
