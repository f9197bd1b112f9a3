#pragma once

#include "slicing/polygon_adapter.h"

#include <vector>

// Where the boundaries of closed loops meet. Loops cut from separate or damaged shells may cross
// each other or themselves; nesting and merging need to know where, without the cost of a boolean
// operation on every layer. Every function is re-entrant.

// Axis-aligned bounds of a path; empty (min above max) for a path without points.
struct PathBox
{
    double minX = 0.0, minY = 0.0, maxX = -1.0, maxY = -1.0;
    bool empty() const { return minX > maxX; }
    bool overlaps(const PathBox &o) const
    {
        return !empty() && !o.empty() && minX <= o.maxX && o.minX <= maxX && minY <= o.maxY && o.minY <= maxY;
    }
    bool contains(const PathBox &o) const
    {
        return !empty() && !o.empty() && minX <= o.minX && o.maxX <= maxX && minY <= o.minY && o.maxY <= maxY;
    }
    bool containsPoint(const PointD &p) const
    {
        return p.x >= minX && p.x <= maxX && p.y >= minY && p.y <= maxY;
    }
};

PathBox pathBox(const PathD &path);

// How two boundaries meet: not at all; only touching (a vertex on the other boundary, or a stretch
// of edge shared); or properly crossing, so that each has points on both sides of the other.
enum class LoopContact
{
    None,
    Touch,
    Cross,
};

// The strongest contact between the boundaries of two closed loops. With stopAtTouch the answer is
// given at the first contact of either kind, which is all a caller that only asks whether they meet
// needs.
LoopContact loopPairContact(const PathD &a, const PathD &b, bool stopAtTouch);

// Whether a closed loop's boundary meets itself anywhere but at the shared end of neighbouring
// edges (the first contact found is reported).
LoopContact loopSelfContact(const PathD &loop);

// Index pairs (i < j) of loops whose boxes overlap, in ascending order of i, then j.
std::vector<std::pair<int, int>> overlappingBoxPairs(const std::vector<PathBox> &boxes);
