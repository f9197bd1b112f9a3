#pragma once

#include "scene/model_table.h"

// The extremes of a model's vertices after scale and rotation, before the plate centre and the
// position are added. Every placed coordinate is such a value plus the same offsets, and a
// rounded sum is monotonic in each operand, so the box and the lowest point of the placed
// model follow from these by the same additions that ModelSlot::transformPoint makes, bit for
// bit. A move therefore costs nothing; only a change of mesh, rotation or scale is a pass over
// the vertices, which runs on the global thread pool for large meshes.
struct MeshExtent
{
    // Start values 1e30 and -1e30, as in a plain loop over the vertices; a coordinate that is
    // not a number never wins a comparison.
    float minX, minY, minZ;
    float maxX, maxY, maxZ;
    // Lowest turned z, with +infinity as the start value: unlike minZ it can tell a mesh whose
    // every z is not a number from one whose lowest z is 1e30 or more.
    float lowestZ;
};

// The extent of model index, remembered per slot and keyed on the mesh, its box, the rotation
// and the scale. False for an index out of range or a model without triangles. GUI thread.
bool modelMeshExtent(int index, MeshExtent *extent);
// Forgets every remembered extent.
void clearMeshExtentCache();
// Forgets the extents computed from a mesh block that is about to be freed, so that a new
// block at the same address is never taken for it.
void forgetMeshExtent(const Triangle *triangles);
