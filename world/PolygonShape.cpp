/*
 * Checks a ring of corners, cuts it into triangles and glues those back into larger convex pieces.
 * Nearly every decision rests on the sign of Cross: positive for a left turn, zero for a straight
 * line, negative for a right turn. Triangulate and ConvexPieces count on simple, counter-clockwise
 * input, so corners have to pass through CounterClockwise and Problem before they get there. No
 * state is kept between calls.
 */
#include "world/PolygonShape.h"

#include <algorithm>
#include <cmath>

namespace slingcell::polygon {

using engine::Vec2;

namespace {

// Twice the signed area of the triangle o, a, b. With o (0, 0), a (1, 0) and b (0, 1) it is 1;
// with a and b swapped it is -1.
float Cross(Vec2 o, Vec2 a, Vec2 b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); }

// Whether segments ab and cd cross or touch (shared end points excluded by the caller).
bool SegmentsMeet(Vec2 a, Vec2 b, Vec2 c, Vec2 d) {
    // Each value tells on which side of one segment's line an end of the other lies. Opposite
    // signs in both pairs mean a proper crossing.
    const float d1 = Cross(c, d, a), d2 = Cross(c, d, b), d3 = Cross(a, b, c), d4 = Cross(a, b, d);
    if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0))) return true;
    auto onSegment = [](Vec2 p, Vec2 q, Vec2 r) {
        return std::min(p.x, q.x) <= r.x && r.x <= std::max(p.x, q.x) && std::min(p.y, q.y) <= r.y && r.y <= std::max(p.y, q.y);
    };
    // A zero puts the end on the other segment's line; the box test is enough to place it on the
    // segment only because of that.
    return (d1 == 0 && onSegment(c, d, a)) || (d2 == 0 && onSegment(c, d, b)) || (d3 == 0 && onSegment(a, b, c)) ||
           (d4 == 0 && onSegment(a, b, d));
}

bool InTriangle(Vec2 p, Vec2 a, Vec2 b, Vec2 c) {
    // The border counts as inside, so a corner lying on the rim of a candidate ear blocks it.
    // Right only for a counter-clockwise a, b, c.
    return Cross(a, b, p) >= 0 && Cross(b, c, p) >= 0 && Cross(c, a, p) >= 0;
}

bool IsConvex(const std::vector<Vec2>& ccw) {
    const size_t n = ccw.size();
    // The small negative tolerance lets corners that are straight up to rounding pass as convex.
    for (size_t i = 0; i < n; ++i)
        if (Cross(ccw[i], ccw[(i + 1) % n], ccw[(i + 2) % n]) < -1e-6f) return false;
    return true;
}

// The two pieces joined along their shared edge (a -> b in p, b -> a in q), or empty.
std::vector<Vec2> Join(const std::vector<Vec2>& p, const std::vector<Vec2>& q) {
    const size_t n = p.size(), m = q.size();
    for (size_t i = 0; i < n; ++i) {
        const Vec2 a = p[i], b = p[(i + 1) % n];
        for (size_t j = 0; j < m; ++j) {
            // Two counter-clockwise pieces walk a shared edge in opposite directions. Exact
            // comparison works because the pieces hold unchanged copies of the same corners.
            if (!(q[j] == b && q[(j + 1) % m] == a)) continue;
            // p from b round to a, then q's corners strictly between a and b.
            std::vector<Vec2> joined;
            for (size_t k = 0; k < n; ++k) joined.push_back(p[(i + 1 + k) % n]);
            // Starts at 2 because q[j] is b and q[j + 1] is a, both in the list already: two
            // triangles give 3 + 1 = 4 corners.
            for (size_t k = 2; k < m; ++k) joined.push_back(q[(j + k) % m]);
            return joined;
        }
    }
    return {};
}

}  // namespace

float SignedArea2(const std::vector<Vec2>& points) {
    float area = 0.0f;
    // Shoelace sum; the modulo closes the ring. The unit square gives 0 + 1 + 1 + 0 = 2.
    for (size_t i = 0, n = points.size(); i < n; ++i) {
        const Vec2 a = points[i], b = points[(i + 1) % n];
        area += a.x * b.y - b.x * a.y;
    }
    return area;
}

std::string Problem(const std::vector<Vec2>& points) {
    const size_t n = points.size();
    if (n < 3) return "a polygon needs at least 3 corners";
    if (n > MAX_POINTS) return "a polygon has at most " + std::to_string(MAX_POINTS) + " corners";
    for (size_t i = 0; i < n; ++i)
        if (Vec2::Distance(points[i], points[(i + 1) % n]) < MIN_EDGE)
            return "corners " + std::to_string(i) + " and " + std::to_string((i + 1) % n) + " are closer than " +
                   std::to_string(MIN_EDGE).substr(0, 4) + " units";
    for (size_t i = 0; i < n; ++i)
        for (size_t j = i + 1; j < n; ++j) {
            if (j == i + 1 || (i == 0 && j == n - 1)) continue;   // neighbouring edges share a corner
            if (SegmentsMeet(points[i], points[(i + 1) % n], points[j], points[(j + 1) % n]))
                return "its edges " + std::to_string(i) + " and " + std::to_string(j) + " cross: a polygon must not overlap itself";
        }
    // Compares doubled areas: the limit is 0.005, the double of a square with sides of MIN_EDGE.
    if (std::fabs(SignedArea2(points)) < 2.0f * MIN_EDGE * MIN_EDGE) return "a polygon needs an area";
    return {};
}

std::vector<Vec2> CounterClockwise(std::vector<Vec2> points) {
    if (SignedArea2(points) < 0.0f) std::reverse(points.begin(), points.end());
    return points;
}

std::vector<Vec2> Triangulate(const std::vector<Vec2>& ccw) {
    std::vector<Vec2> out;
    std::vector<Vec2> rest = ccw;
    while (rest.size() > 3) {
        const size_t n = rest.size();
        size_t ear = n;
        for (size_t i = 0; i < n && ear == n; ++i) {
            const Vec2 a = rest[(i + n - 1) % n], b = rest[i], c = rest[(i + 1) % n];
            if (Cross(a, b, c) <= 0) continue;   // a reflex or straight corner
            bool empty = true;
            for (size_t k = 0; k < n && empty; ++k) {
                // The ear's own corners lie on its border and would block every ear.
                if (k == i || k == (i + 1) % n || k == (i + n - 1) % n) continue;
                empty = !InTriangle(rest[k], a, b, c);
            }
            if (empty) ear = i;
        }
        if (ear == n) ear = 0;   // only for degenerate input, which Problem refuses
        out.push_back(rest[(ear + n - 1) % n]);
        out.push_back(rest[ear]);
        out.push_back(rest[(ear + 1) % n]);
        // Each cut removes one corner, so the loop ends; 5 corners give 3 triangles, 9 points in
        // all.
        rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(ear));
    }
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

std::vector<std::vector<Vec2>> ConvexPieces(const std::vector<Vec2>& ccw) {
    if (ccw.size() <= MAX_PIECE_POINTS && IsConvex(ccw)) return {ccw};
    const std::vector<Vec2> triangles = Triangulate(ccw);
    std::vector<std::vector<Vec2>> pieces;
    for (size_t i = 0; i + 2 < triangles.size(); i += 3) pieces.push_back({triangles[i], triangles[i + 1], triangles[i + 2]});
    // Merge greedily until no two neighbouring pieces make a convex one.
    for (bool merged = true; merged;) {
        merged = false;
        // The scan starts over after a merge, since the erase shifts the later pieces. As j is
        // greater than i, piece i keeps its place.
        for (size_t i = 0; i < pieces.size() && !merged; ++i)
            for (size_t j = i + 1; j < pieces.size() && !merged; ++j) {
                std::vector<Vec2> joined = Join(pieces[i], pieces[j]);
                if (joined.empty() || joined.size() > MAX_PIECE_POINTS || !IsConvex(joined)) continue;
                pieces[i] = std::move(joined);
                pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(j));
                merged = true;
            }
    }
    // Corners left on a straight line by a merge are dropped (the physics wants none).
    for (std::vector<Vec2>& piece : pieces) {
        // After an erase i stays, because the next corner has moved into its slot. A piece never
        // drops below 3 corners.
        for (size_t i = 0; piece.size() > 3 && i < piece.size();) {
            const size_t n = piece.size();
            if (std::fabs(Cross(piece[(i + n - 1) % n], piece[i], piece[(i + 1) % n])) < 1e-6f) piece.erase(piece.begin() + static_cast<std::ptrdiff_t>(i));
            else ++i;
        }
    }
    return pieces;
}

}  // namespace slingcell::polygon
