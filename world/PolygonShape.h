#pragma once
// Simple polygons (Tiled's polygon objects) as the physics and the drawing need them:
// checked, cut into triangles, and merged into convex pieces of at most
// MAX_PIECE_POINTS corners (what one polygon collider holds). World units, y up.

#include <string>
#include <vector>

#include "engine/core/Math.h"

namespace slingcell::polygon {

inline constexpr size_t MAX_POINTS = 64;
inline constexpr size_t MAX_PIECE_POINTS = 8;
// Corners closer than this (world units) count as one: the physics would merge them.
inline constexpr float MIN_EDGE = 0.05f;

// Twice the signed area: positive when the corners run counter-clockwise.
float SignedArea2(const std::vector<engine::Vec2>& points);

// Why these corners are not a polygon the game can build (too few or too many, a
// corner repeated, edges that cross, no area), or "" when they are.
std::string Problem(const std::vector<engine::Vec2>& points);

// The corners counter-clockwise (reversed when they run clockwise).
std::vector<engine::Vec2> CounterClockwise(std::vector<engine::Vec2> points);

// Triangles covering a simple counter-clockwise polygon exactly, three corners each
// (ear clipping).
std::vector<engine::Vec2> Triangulate(const std::vector<engine::Vec2>& ccw);

// Convex pieces covering a simple counter-clockwise polygon exactly: its triangles
// merged across shared edges while the union stays convex and within
// MAX_PIECE_POINTS corners. A convex polygon of up to MAX_PIECE_POINTS corners stays
// one piece.
std::vector<std::vector<engine::Vec2>> ConvexPieces(const std::vector<engine::Vec2>& ccw);

}  // namespace slingcell::polygon
