/*
 * Computes plate-frame boxes by adding each model's position and the plate centre to the turned
 * and scaled extremes supplied by the mesh extent code. Moving a model therefore needs no pass
 * over its vertices here. The selection box is the union of these single boxes, all built with one
 * reading of the plate size.
 */
#include "scene/world_bounds.h"

#include "scene/device_settings.h"
#include "scene/mesh_extent.h"
#include "scene/model_table.h"

namespace {

// Half the plate size is the offset from centred model coordinates to the plate frame: on a 200 mm
// wide plate, mesh x = 0 with posX = 5 lands at 105.
void activeHalfSize(float *halfWidth, float *halfDepth)
{
    double w = 0.0, d = 0.0, h = 0.0;
    activeFormingSize(&w, &d, &h);
    *halfWidth = static_cast<float>(w) * 0.5f;
    *halfDepth = static_cast<float>(d) * 0.5f;
}

} // namespace

bool modelWorldBounds(int index, float halfWidth, float halfDepth, WorldBox *box)
{
    MeshExtent e;
    if (!modelMeshExtent(index, &e))
        return false;
    // The offsets added to the extremes in the order ModelSlot::transformPoint adds them to
    // every vertex ((x + halfWidth) + posX), which gives the box of the placed vertices exactly.
    const ModelSlot &m = models[index];
    // A null box is allowed; the call then only tells whether the model has an extent.
    if (box) {
        box->minX = e.minX + halfWidth + m.posX;
        box->minY = e.minY + halfDepth + m.posY;
        box->minZ = e.minZ + m.posZ;
        box->maxX = e.maxX + halfWidth + m.posX;
        box->maxY = e.maxY + halfDepth + m.posY;
        box->maxZ = e.maxZ + m.posZ;
    }
    return true;
}

bool modelWorldBounds(int index, WorldBox *box)
{
    float halfWidth = 0.0f, halfDepth = 0.0f;
    activeHalfSize(&halfWidth, &halfDepth);
    return modelWorldBounds(index, halfWidth, halfDepth, box);
}

bool selectionWorldBounds(WorldBox *box)
{
    if (selectionMask == 0)
        return false;
    float halfWidth = 0.0f, halfDepth = 0.0f;
    activeHalfSize(&halfWidth, &halfDepth);
    bool any = false;
    WorldBox u;
    for (int i = 0; i < modelCount && i < maxModelCount; ++i) {
        WorldBox b;
        if (!isModelSelected(i) || !modelWorldBounds(i, halfWidth, halfDepth, &b))
            continue;
        // The first box starts the union. Merging into the zero-filled default would stretch it to
        // the plate corner, turning 50..60 into 0..60.
        if (!any) {
            u = b;
            any = true;
            continue;
        }
        u.minX = b.minX < u.minX ? b.minX : u.minX;
        u.minY = b.minY < u.minY ? b.minY : u.minY;
        u.minZ = b.minZ < u.minZ ? b.minZ : u.minZ;
        u.maxX = b.maxX > u.maxX ? b.maxX : u.maxX;
        u.maxY = b.maxY > u.maxY ? b.maxY : u.maxY;
        u.maxZ = b.maxZ > u.maxZ ? b.maxZ : u.maxZ;
    }
    // The output is left untouched when no selected model has a box.
    if (any && box)
        *box = u;
    return any;
}

void clearWorldBoundsCache()
{
    clearMeshExtentCache();
}
