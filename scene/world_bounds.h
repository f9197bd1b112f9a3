#pragma once

// Axis-aligned box in the plate frame ([0, W] x [0, D], Z up), in mm.
struct WorldBox
{
    float minX = 0.0f;
    float minY = 0.0f;
    float minZ = 0.0f;
    float maxX = 0.0f;
    float maxY = 0.0f;
    float maxZ = 0.0f;

    float centerX() const { return (minX + maxX) * 0.5f; }
    float centerY() const { return (minY + maxY) * 0.5f; }
    float centerZ() const { return (minZ + maxZ) * 0.5f; }
};

// The box of every placed vertex of model index, with the active plate's centre. False for an
// index out of range or a model without triangles.
//
// The turned and scaled extremes are remembered per slot (scene/mesh_extent.h), so hover,
// repeated queries and moves cost nothing; the result is bit for bit the one a full pass over
// the vertices gives.
bool modelWorldBounds(int index, WorldBox *box);
// Same, with the plate centre given (halfWidth = W/2, halfDepth = D/2) instead of read from the
// settings; for loops that already hold the plate size.
bool modelWorldBounds(int index, float halfWidth, float halfDepth, WorldBox *box);
// Union of the boxes of the selected models that have triangles; false when there is none.
bool selectionWorldBounds(WorldBox *box);
// Forgets every remembered box (the keys make this unnecessary for correctness; it frees memory
// and serves tests and benchmarks that want a cold start).
void clearWorldBoundsCache();
