/*
 * Holds the model table, the selection, a one-model clipboard and the last import message, with
 * the operations that change them. Slots below modelCount are in use and own malloc blocks of
 * triangles. The selection is a 64-bit mask with one bit per slot, plus a primary index. Removing
 * a slot moves the later models down but does not touch the selection; removeSelectionBit makes
 * the matching shift in the mask, and clampSelectionToModelCount then repairs the primary index.
 * Imported meshes are shifted to a common pivot, and lifting works from the remembered mesh
 * extent.
 */
#include "scene/model_table.h"

#include "scene/mesh_extent.h"

#include <QDebug>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

ModelSlot models[maxModelCount];
int modelCount = 0;
std::uint64_t selectionMask = 0;
int primaryIndex = -1;
ModelClipboard modelClipboard;
QString lastImportErrorText;

namespace {
constexpr float degToRad = 0.017453292f;

// Bits 0 .. count - 1; a plain shift would be undefined at 64.
std::uint64_t lowBits(int count)
{
    if (count <= 0)
        return 0;
    if (count >= 64)
        return ~std::uint64_t(0);
    // For count 3 this is 8 - 1 = 7, that is bits 0, 1 and 2.
    return (std::uint64_t(1) << count) - 1;
}

// The callers cap count at 64, which keeps the shift defined. Gives -1 when no bit below count is
// set.
int highestSelectedBelow(int count)
{
    for (int i = count - 1; i >= 0; --i) {
        if (selectionMask & (std::uint64_t(1) << i))
            return i;
    }
    return -1;
}

} // namespace

// The result is a separate malloc block that its owner releases with std::free. Null means either
// nothing to copy or no memory.
Triangle *copyTriangleBlock(const Triangle *source, int count)
{
    if (!source || count <= 0)
        return nullptr;
    auto *block = static_cast<Triangle *>(std::malloc(sizeof(Triangle) * static_cast<std::size_t>(count)));
    if (block)
        std::memcpy(block, source, sizeof(Triangle) * static_cast<std::size_t>(count));
    return block;
}

namespace {
// Works on an empty clipboard as well, since free accepts null. Position, rotation and box keep
// stale values, which the cleared valid flag marks as meaningless.
void emptyClipboard()
{
    std::free(modelClipboard.triangles);
    modelClipboard.triangles = nullptr;
    modelClipboard.triangleCount = 0;
    modelClipboard.valid = false;
    modelClipboard.name.clear();
}
} // namespace

// Takes the sines and cosines once, so that a pass over many vertices only multiplies and adds.
// The result is a snapshot: later changes to the slot do not reach it.
SlotPlacement SlotPlacement::of(const ModelSlot &slot)
{
    SlotPlacement p;
    const float ax = slot.rotX * degToRad;
    const float ay = slot.rotY * degToRad;
    const float az = slot.rotZ * degToRad;
    p.scale = slot.scale;
    p.cosX = std::cos(ax);
    p.sinX = std::sin(ax);
    p.cosY = std::cos(ay);
    p.sinY = std::sin(ay);
    p.cosZ = std::cos(az);
    p.sinZ = std::sin(az);
    p.posX = slot.posX;
    p.posY = slot.posY;
    p.posZ = slot.posZ;
    return p;
}

void ModelSlot::transformPoint(float x, float y, float z, float halfWidth, float halfDepth, float *outX,
                               float *outY, float *outZ) const
{
    float wx = 0.0f;
    float wy = 0.0f;
    float wz = 0.0f;
    // The trigonometry is redone on each call, so a loop over a mesh should build one
    // SlotPlacement and apply that. The local results allow a caller to pass null for coordinates
    // it does not want.
    SlotPlacement::of(*this).apply(x, y, z, halfWidth, halfDepth, &wx, &wy, &wz);
    if (outX)
        *outX = wx;
    if (outY)
        *outY = wy;
    if (outZ)
        *outZ = wz;
}

bool isModelSelected(int i)
{
    return i >= 0 && i < 64 && (selectionMask & (std::uint64_t(1) << i)) != 0;
}

void clampSelectionToModelCount()
{
    if (modelCount <= 0) {
        selectionMask = 0;
        primaryIndex = -1;
        return;
    }
    // Bits of slots that no longer exist go first, so that the tests below see only real models.
    selectionMask &= lowBits(modelCount);
    if (selectionMask == 0) {
        primaryIndex = -1;
        return;
    }
    // A primary that is still selected stays; otherwise the highest selected slot takes over.
    if (primaryIndex >= 0 && primaryIndex < modelCount && isModelSelected(primaryIndex))
        return;
    primaryIndex = highestSelectedBelow(modelCount < 64 ? modelCount : 64);
}

void clearSelection()
{
    selectionMask = 0;
    primaryIndex = -1;
}

// Drops bit i and moves the higher bits down by one, as removeModelAt does with the slots. With
// slots 1, 2 and 4 selected (binary 10110) and i = 2, below is 10 and above is 1000, so slots 1
// and 3 remain. primaryIndex is left as it was.
void removeSelectionBit(int i)
{
    if (i < 0 || i >= 64)
        return;
    const std::uint64_t below = selectionMask & lowBits(i);
    // Shifting by 64 is undefined: above bit 63 there is nothing to move down.
    const std::uint64_t above = i == 63 ? 0 : (selectionMask >> (i + 1)) << i;
    selectionMask = below | above;
}

void selectOnlyModel(int i)
{
    if (i < 0 || i >= modelCount || i >= 64) {
        clearSelection();
        return;
    }
    selectionMask = std::uint64_t(1) << i;
    primaryIndex = i;
}

// A model switched on becomes the primary one. Switching off the primary hands that role to the
// highest slot still selected; switching off another leaves the primary alone.
void toggleModelSelection(int i)
{
    if (i < 0 || i >= modelCount || i >= 64)
        return;
    const std::uint64_t bit = std::uint64_t(1) << i;
    if (selectionMask & bit) {
        selectionMask &= ~bit;
        if (selectionMask == 0)
            primaryIndex = -1;
        else if (primaryIndex == i)
            primaryIndex = highestSelectedBelow(modelCount < 64 ? modelCount : 64);
    } else {
        selectionMask |= bit;
        primaryIndex = i;
    }
}

void removeModelAt(int i)
{
    if (i < 0 || i >= modelCount)
        return;
    // The list is only forgotten: deleting it needs the view's context, which is not current here.
    models[i].displayList = 0;
    forgetMeshExtent(models[i].triangles);
    std::free(models[i].triangles);
    models[i].triangles = nullptr;
    for (int j = i; j + 1 < modelCount; ++j)
        models[j] = std::move(models[j + 1]);
    // After the shift this slot may still hold the pointer that now belongs to the slot below, so
    // it is cleared without a free.
    ModelSlot &last = models[modelCount - 1];
    last.triangles = nullptr;
    last.triangleCount = 0;
    last.displayList = 0;
    last.name.clear();
    --modelCount;
}

bool copyToClipboard(int i)
{
    if (i < 0 || i >= modelCount || !models[i].triangles || models[i].triangleCount <= 0)
        return false;
    // Bad arguments were refused above and keep the old contents, but from here on a failed
    // allocation leaves the clipboard empty.
    emptyClipboard();
    const ModelSlot &source = models[i];
    Triangle *block = copyTriangleBlock(source.triangles, source.triangleCount);
    if (!block)
        return false;
    modelClipboard.triangles = block;
    modelClipboard.triangleCount = source.triangleCount;
    modelClipboard.posX = source.posX;
    modelClipboard.posY = source.posY;
    modelClipboard.posZ = source.posZ;
    modelClipboard.rotX = source.rotX;
    modelClipboard.rotY = source.rotY;
    modelClipboard.rotZ = source.rotZ;
    modelClipboard.scale = source.scale;
    modelClipboard.localMinX = source.localMinX;
    modelClipboard.localMinY = source.localMinY;
    modelClipboard.localMinZ = source.localMinZ;
    modelClipboard.localMaxX = source.localMaxX;
    modelClipboard.localMaxY = source.localMaxY;
    modelClipboard.localMaxZ = source.localMaxZ;
    modelClipboard.name = source.name;
    // Set once the block and its count are in place, since hasClipboardModel relies on it.
    modelClipboard.valid = true;
    return true;
}

bool hasClipboardModel()
{
    return modelClipboard.valid && modelClipboard.triangles && modelClipboard.triangleCount > 0;
}

void liftModelAboveFloor(int i)
{
    if (i < 0 || i >= modelCount)
        return;
    ModelSlot &slot = models[i];
    MeshExtent extent;
    if (!modelMeshExtent(i, &extent))
        return;
    // The lowest placed z is the lowest turned z plus posZ (a rounded sum is monotonic), so the
    // loop over every vertex, lowest = min(lowest, z3 + posZ) from 1e30, reduces to one sum; a
    // move along X or Y, which leaves the extent as it was, costs no pass over the mesh. The
    // placed Z does not depend on where the plate centre is, so the plate size is not needed.
    float lowest = 1e30f;
    // When no z is a number, lowestZ is infinite, the comparison fails and lowest stays at 1e30,
    // so the model is not moved.
    const float z = extent.lowestZ + slot.posZ;
    if (z < lowest)
        lowest = z;
    // Only ever raises: with lowestZ -5 and posZ 2 the lowest point is -3, posZ grows by 3.0001
    // and the point lands on 0.0001. A model floating higher stays there.
    if (lowest < 0.0001f)
        slot.posZ += 0.0001f - lowest;
}

void liftSelectedAboveFloor()
{
    for (int i = 0; i < modelCount && i < 64; ++i) {
        if (isModelSelected(i))
            liftModelAboveFloor(i);
    }
}

// An empty text clears the stored message without logging; any other is also written to the
// warning log.
void setImportError(const QString &text)
{
    lastImportErrorText = text;
    if (!text.isEmpty())
        qWarning().noquote() << "[model_ops]" << text;
}

QString lastImportError()
{
    return lastImportErrorText;
}

// Scans the vertices for their box and leaves the shift to the overload below; a reader that
// already has the box can call that one and save the scan.
void normalizeModelMesh(ModelSlot *slot)
{
    if (!slot)
        return;
    MeshBox box;
    for (int t = 0; t < slot->triangleCount; ++t)
        box.add(slot->triangles[t]);
    normalizeModelMesh(slot, box);
}

// Moves the mesh so that its box is centred on 50 in x and y and its lowest z is 0.0001, then
// stores the moved box. With x from 10 to 30 the centre is 20, so the extremes become 40 and 60.
// The box passed in must be that of the current vertices, because the stored one is derived from
// it alone. Without triangles it is stored unshifted.
void normalizeModelMesh(ModelSlot *slot, const MeshBox &box)
{
    if (!slot)
        return;
    float minX = box.minX, minY = box.minY, minZ = box.minZ;
    float maxX = box.maxX, maxY = box.maxY, maxZ = box.maxZ;
    if (slot->triangleCount > 0) {
        const float centreX = (minX + maxX) * 0.5f;
        const float centreY = (minY + maxY) * 0.5f;
        const float floorZ = minZ;
        auto shiftX = [centreX](float x) { return x - centreX + 50.0f; };
        auto shiftY = [centreY](float y) { return y - centreY + 50.0f; };
        auto shiftZ = [floorZ](float z) { return z - floorZ + 0.0001f; };
        Triangle *const triangles = slot->triangles;
        // Everything is captured by value and a call writes only triangles from up to to, so
        // threads given separate ranges never touch the same vertex.
        auto shiftRange = [=](int from, int to) {
            for (int t = from; t < to; ++t) {
                Triangle &tri = triangles[t];
                for (float *v : {tri.vertex0, tri.vertex1, tri.vertex2}) {
                    v[0] = shiftX(v[0]);
                    v[1] = shiftY(v[1]);
                    v[2] = shiftZ(v[2]);
                }
            }
        };
        // Each vertex is moved on its own, so a big mesh can be cut into stretches for several
        // cores with the very same result.
        const int count = slot->triangleCount;
        int stretches = 1;
        // Splitting starts at 262144 triangles and uses at most 8 stretches; hardware_concurrency
        // may answer 0, which the outer max turns into 1.
        if (count >= (1 << 18))
            stretches = static_cast<int>(std::max(1u, std::min(std::thread::hardware_concurrency(), 8u)));
        // The division rounds down and the last stretch takes the remainder: 300001 triangles in 4
        // stretches give 75000 each and 75001 for the last.
        const int perStretch = count / stretches;
        std::vector<std::thread> helpers;
        // Stretch 0 is kept for the calling thread. next advances only after a helper has started,
        // so after an exception it names the first stretch without one.
        int next = 1;
        try {
            helpers.reserve(static_cast<std::size_t>(stretches));
            for (; next < stretches; ++next)
                helpers.emplace_back(shiftRange, next * perStretch,
                                     next + 1 == stretches ? count : (next + 1) * perStretch);
        } catch (...) {
            // No thread to be had: the rest is done on this one.
        }
        shiftRange(0, stretches == 1 ? count : perStretch);
        // Does the stretches that got no helper; when all of them started, next equals stretches
        // and nothing is left.
        for (int i = next; i < stretches; ++i)
            shiftRange(i * perStretch, i + 1 == stretches ? count : (i + 1) * perStretch);
        // Destroying a joinable std::thread terminates the program, and callers expect every
        // vertex to be moved on return.
        for (std::thread &helper : helpers)
            helper.join();
        // Rounding is monotonic, so the shifted extremes are exactly the extremes of the
        // shifted vertices: no second scan is needed for the new box.
        minX = shiftX(minX);
        maxX = shiftX(maxX);
        minY = shiftY(minY);
        maxY = shiftY(maxY);
        minZ = shiftZ(minZ);
        maxZ = shiftZ(maxZ);
    }
    slot->localMinX = minX;
    slot->localMinY = minY;
    slot->localMinZ = minZ;
    slot->localMaxX = maxX;
    slot->localMaxY = maxY;
    slot->localMaxZ = maxZ;
}
