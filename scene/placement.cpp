/*
 * Picks posX and posY for a new model by comparing axis-aligned XY footprints instead of meshes.
 * footprintOf turns a slot's mesh box into plate coordinates, collide and onPlate judge it, and
 * Placer caches the footprints of the counted models so that a grid search only adds and compares.
 * autoPlaceModel tries a preferred spot, a grid on the plate, the preferred spot even off the
 * plate, then positions beside the models. The new slot must lie outside the counted range, or it
 * would collide with itself.
 */
#include "scene/placement.h"

#include "scene/device_settings.h"

#include <vector>

namespace {
// Gap kept on each side of a footprint, and the grid step of the searches.
constexpr float margin = 2.5f;
constexpr float gridStep = 2.5f;
// Each search loop tests at most this many positions, so that a huge plate cannot stall the
// window; a 5 x 5 m plate is still searched on the full 2.5 mm grid.
constexpr long long maxTestsPerSearch = 4000000;
// With gridStep this lets the final walk reach 200000 x 2.5 = 500000 mm to the right.
constexpr int lastResortSteps = 200000;

struct Footprint
{
    // The limits start inverted so that the first corner replaces them all.
    float minX = 1e30f;
    float maxX = -1e30f;
    float minY = 1e30f;
    float maxY = -1e30f;
};

// All eight corners are needed because a turn about X or Y carries height into the XY extent. The
// result encloses the turned box, so it can exceed the mesh: a 20 x 20 box turned 45 degrees about
// Z counts as about 28.3 x 28.3.
Footprint footprintOf(const ModelSlot &slot, float halfWidth, float halfDepth)
{
    const SlotPlacement placement = SlotPlacement::of(slot);
    Footprint f;
    const float xs[2] = {slot.localMinX, slot.localMaxX};
    const float ys[2] = {slot.localMinY, slot.localMaxY};
    const float zs[2] = {slot.localMinZ, slot.localMaxZ};
    for (float x : xs) {
        for (float y : ys) {
            for (float z : zs) {
                float wx = 0.0f, wy = 0.0f, wz = 0.0f;
                placement.apply(x, y, z, halfWidth, halfDepth, &wx, &wy, &wz);
                if (wx < f.minX)
                    f.minX = wx;
                if (wx > f.maxX)
                    f.maxX = wx;
                if (wy < f.minY)
                    f.minY = wy;
                if (wy > f.maxY)
                    f.maxY = wy;
            }
        }
    }
    return f;
}

// Both footprints grow by the margin, so two models need a gap of 5 on at least one axis. The
// 0.001 lets an exact gap pass: edges at 40 and 45 both grow to 42.5, which is no collision.
bool collide(const Footprint &a, const Footprint &b)
{
    const float aMinX = a.minX - margin, aMaxX = a.maxX + margin;
    const float aMinY = a.minY - margin, aMaxY = a.maxY + margin;
    const float bMinX = b.minX - margin, bMaxX = b.maxX + margin;
    const float bMinY = b.minY - margin, bMaxY = b.maxY + margin;
    return aMinX + 0.001f < bMaxX && bMinX + 0.001f < aMaxX && aMinY + 0.001f < bMaxY &&
           bMinY + 0.001f < aMaxY;
}

// No margin is kept to the plate edge; the 0.01 only absorbs rounding.
bool onPlate(const Footprint &f, float W, float D)
{
    return f.minX >= -0.01f && f.maxX <= W + 0.01f && f.minY >= -0.01f && f.maxY <= D + 0.01f;
}

bool hasMesh(const ModelSlot &slot)
{
    return slot.triangles && slot.triangleCount > 0;
}

// One placement call. The placed models do not move while it runs, so their footprints are
// computed once; the new slot only moves, and since float rounding is monotonic its footprint
// at (x, y) is exactly its footprint at (0, 0) shifted by x and y.
class Placer
{
public:
    Placer(ModelSlot *slot, float halfWidth, float halfDepth) : slot(slot)
    {
        for (int i = 0; i < modelCount && i < maxModelCount; ++i) {
            if (hasMesh(models[i]))
                placed.push_back(footprintOf(models[i], halfWidth, halfDepth));
        }
        // The footprint is measured at offset zero because at() adds the tested offset to it; the
        // slot's own position is then put back.
        const float keepX = slot->posX;
        const float keepY = slot->posY;
        slot->posX = 0.0f;
        slot->posY = 0.0f;
        origin = footprintOf(*slot, halfWidth, halfDepth);
        slot->posX = keepX;
        slot->posY = keepY;
    }

    Footprint at(float x, float y) const
    {
        return Footprint{origin.minX + x, origin.maxX + x, origin.minY + y, origin.maxY + y};
    }

    bool collidesAt(float x, float y) const
    {
        const Footprint f = at(x, y);
        for (const Footprint &other : placed) {
            if (collide(f, other))
                return true;
        }
        return false;
    }

    // The slot keeps the tested position even on failure, so a caller that gives up must set it
    // again. The plate test comes first because it spares the loop over all placed models.
    bool tryAt(float W, float D, float x, float y)
    {
        slot->posX = x;
        slot->posY = y;
        return onPlate(at(x, y), W, D) && !collidesAt(x, y);
    }

    // Borrowed from the caller, who must keep it alive as long as the Placer.
    ModelSlot *slot;
    Footprint origin;
    std::vector<Footprint> placed;
};

// Shift along one axis that brings [lo, hi] of allowed shifts onto the plate: a model wider
// than the plate starts at the low edge.
float shiftOntoPlate(float lo, float hi)
{
    // lo brings the low edge to 0 and hi brings the high edge to the plate's far edge. A footprint
    // from 120 to 160 on a plate of 150 gives lo = -120 and hi = -10; the result is -10, the
    // smallest move that fits.
    if (hi < lo)
        return lo;
    if (lo <= 0.0f && 0.0f <= hi)
        return 0.0f;
    if (lo > 0.0f)
        return lo;
    return hi;
}
} // namespace

// A null slot yields the inverted start values (minimum 1e30, maximum -1e30), and null output
// pointers are skipped.
void modelFootprintXY(const ModelSlot *slot, float halfWidth, float halfDepth, float *minX, float *maxX,
                      float *minY, float *maxY)
{
    Footprint f;
    if (slot)
        f = footprintOf(*slot, halfWidth, halfDepth);
    if (minX)
        *minX = f.minX;
    if (maxX)
        *maxX = f.maxX;
    if (minY)
        *minY = f.minY;
    if (maxY)
        *maxY = f.maxY;
}

// Footprints are computed afresh on each call, so this suits single checks; searches go through
// Placer.
bool overlapsPlacedModels(const ModelSlot *slot, float halfWidth, float halfDepth)
{
    if (!slot)
        return false;
    const Footprint f = footprintOf(*slot, halfWidth, halfDepth);
    for (int i = 0; i < modelCount && i < maxModelCount; ++i) {
        if (hasMesh(models[i]) && collide(f, footprintOf(models[i], halfWidth, halfDepth)))
            return true;
    }
    return false;
}

// halfWidth and halfDepth should be half of W and D, since the footprint is centred with the
// halves but tested against 0 to W and 0 to D.
bool tryPlacementAt(ModelSlot *slot, float W, float D, float halfWidth, float halfDepth, float x, float y)
{
    if (!slot)
        return false;
    slot->posX = x;
    slot->posY = y;
    return onPlate(footprintOf(*slot, halfWidth, halfDepth), W, D) &&
           !overlapsPlacedModels(slot, halfWidth, halfDepth);
}

void autoPlaceModel(ModelSlot *slot)
{
    if (!slot)
        return;
    slot->posX = 0.0f;
    slot->posY = 0.0f;
    double sizeX = 0.0, sizeY = 0.0, sizeZ = 0.0;
    activeFormingSize(&sizeX, &sizeY, &sizeZ);
    float W = static_cast<float>(sizeX);
    float D = static_cast<float>(sizeY);
    // Each axis falls back to 100 separately when the reported size is zero or negative.
    if (W < 0.001f)
        W = 100.0f;
    if (D < 0.001f)
        D = 100.0f;
    const float halfW = W * 0.5f;
    const float halfD = D * 0.5f;

    // The first model stays centred and is shifted only as far as needed to bring it onto the
    // plate.
    if (modelCount == 0) {
        if (hasMesh(*slot)) {
            const Footprint f = footprintOf(*slot, halfW, halfD);
            slot->posX = shiftOntoPlate(-f.minX, W - f.maxX);
            slot->posY = shiftOntoPlate(-f.minY, D - f.maxY);
        }
        return;
    }

    Placer placer(slot, halfW, halfD);
    const Footprint f0 = placer.origin;
    // True when the range of allowed shifts is not empty on either axis, that is, when the turned
    // footprint is no larger than the plate.
    const bool fits = W - f0.maxX + 0.001f >= -f0.minX && D - f0.maxY + 0.001f >= -f0.minY;

    // Preferred spot from the scaled, unrotated boxes of the placed models.
    float cx = 0.0f;
    float cy = 0.0f;
    bool anyPlaced = false;
    float right = 0.0f;
    float top = 0.0f;
    for (int i = 0; i < modelCount && i < maxModelCount; ++i) {
        const ModelSlot &m = models[i];
        if (!hasMesh(m))
            continue;
        // Plate coordinate of the right edge: with halfW = 50, posX = 0, localMaxX = 60 and scale
        // 1 it is 60.
        const float r = halfW + m.posX + (m.localMaxX - 50.0f) * m.scale;
        const float t = halfD + m.posY + (m.localMaxY - 50.0f) * m.scale;
        if (!anyPlaced || r > right)
            right = r;
        if (!anyPlaced || t > top)
            top = t;
        anyPlaced = true;
    }
    if (anyPlaced) {
        // Solves for the posX that puts the new left edge 5 past that edge, the gap collide asks
        // for. With right = 60, halfW = 50, localMinX = 40 and scale 1, xRight is 25 and the left
        // edge lands at 65.
        const float xRight = right + 5.0f - halfW - (slot->localMinX - 50.0f) * slot->scale;
        if (halfW + xRight + (slot->localMaxX - 50.0f) * slot->scale <= W) {
            cx = xRight;
        } else {
            cy = top + 5.0f - halfD - (slot->localMinY - 50.0f) * slot->scale;
        }
    }

    if (fits) {
        // The preferred spot ignores rotation, so it still has to pass the test with the real
        // footprint.
        if (placer.tryAt(W, D, cx, cy))
            return;
        // Positions are counted by index, so the search ends even where adding 2.5 to a huge
        // float no longer changes it.
        const float x0 = -f0.minX;
        const float y0 = -f0.minY;
        // The same 0.01 slack as in onPlate keeps rounding from dropping the last column or row.
        const float xEnd = W - f0.maxX + 0.01f;
        const float yEnd = D - f0.maxY + 0.01f;
        // Counted across all rows, so the cap limits the whole search and not a single row.
        long long tests = 0;
        for (long long row = 0; tests < maxTestsPerSearch; ++row) {
            const float y = y0 + static_cast<float>(row) * gridStep;
            // Written as a negation so that a NaN also ends the loop.
            if (!(y <= yEnd))
                break;
            for (long long col = 0; tests < maxTestsPerSearch; ++col) {
                const float x = x0 + static_cast<float>(col) * gridStep;
                if (!(x <= xEnd))
                    break;
                ++tests;
                if (placer.tryAt(W, D, x, y))
                    return;
            }
        }
    }

    // The failed grid tests moved the slot, so the preferred spot is restored; from here on lying
    // off the plate is accepted, but a collision is not.
    slot->posX = cx;
    slot->posY = cy;
    if (!placer.collidesAt(cx, cy))
        return;

    // Beside the plate, right of every model.
    bool anyFootprint = !placer.placed.empty();
    float maxAllX = 0.0f, minAllY = 0.0f, maxAllY = 0.0f;
    if (anyFootprint) {
        maxAllX = -1e30f;
        minAllY = 1e30f;
        maxAllY = -1e30f;
        for (const Footprint &f : placer.placed) {
            if (f.maxX > maxAllX)
                maxAllX = f.maxX;
            if (f.minY < minAllY)
                minAllY = f.minY;
            if (f.maxY > maxAllY)
                maxAllY = f.maxY;
        }
    }
    // Puts the left edge 5 right of the furthest placed edge: maxAllX = 90 and f0.minX = 40 give a
    // shift of 55 and a left edge at 95.
    const float xStart = maxAllX + 5.0f - f0.minX;
    const float xLimit = xStart + 8.0f * W;
    const float yStart = anyFootprint ? minAllY - 2.0f * D : -2.0f * D;
    const float yLimit = (anyFootprint ? maxAllY + 2.0f * D : 3.0f * D) + 0.01f;
    long long tests = 0;
    for (long long row = 0; tests < maxTestsPerSearch; ++row) {
        const float y = yStart + static_cast<float>(row) * gridStep;
        if (!(y <= yLimit))
            break;
        for (long long col = 0; tests < maxTestsPerSearch; ++col) {
            const float x = xStart + static_cast<float>(col) * gridStep;
            if (!(x <= xLimit))
                break;
            ++tests;
            // Stored before the test, so a return leaves the slot at the position that passed.
            slot->posX = x;
            slot->posY = y;
            if (!placer.collidesAt(x, y))
                return;
        }
    }

    // Lines up the new low Y edge with the lowest placed one, then walks right along that single
    // row. If every step collides, the slot stays at the last position tried, and the caller gets
    // no signal.
    const float y = anyFootprint ? minAllY - f0.minY : 0.0f;
    for (int i = 0; i < lastResortSteps; ++i) {
        const float x = xStart + gridStep * static_cast<float>(i);
        slot->posX = x;
        slot->posY = y;
        if (!placer.collidesAt(x, y))
            return;
    }
}
