/*
 * Carries models between the slot table and self-contained records, in both directions. Copying
 * out duplicates the triangles into the record's vector; putting back first mallocs a block and
 * only then shifts the slots to open a gap, so running out of memory for triangles leaves the
 * table as it was. Both directions ask a replaceable refusal function before they allocate, which
 * lets tests provoke that failure.
 */
#include "scene/model_copy.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

std::function<bool()> &allocationFailure()
{
    // Built on the first call, so it exists whichever of the setter and the query comes first.
    static std::function<bool()> shouldFail;
    return shouldFail;
}

bool allocationRefused()
{
    const std::function<bool()> &shouldFail = allocationFailure();
    return shouldFail && shouldFail();
}

} // namespace

void setModelAllocationFailureForTests(std::function<bool()> shouldFail)
{
    allocationFailure() = std::move(shouldFail);
}

bool copyModelToRecord(int index, ModelCopy *out)
{
    if (!out || index < 0 || index >= modelCount || index >= maxModelCount)
        return false;
    const ModelSlot &m = models[index];
    if (allocationRefused())
        return false;
    // A null mesh or a count of zero or less becomes an empty range, which assign accepts without
    // reading anything.
    const int count = m.triangles && m.triangleCount > 0 ? m.triangleCount : 0;
    try {
        out->triangles.assign(m.triangles, m.triangles + count);
    } catch (const std::bad_alloc &) {
        // A reused record may still hold the triangles of an earlier model; they are dropped,
        // while its other fields keep their former values.
        out->triangles.clear();
        out->triangles.shrink_to_fit();
        return false;
    }
    out->triangleCount = m.triangleCount;
    out->posX = m.posX;
    out->posY = m.posY;
    out->posZ = m.posZ;
    out->rotX = m.rotX;
    out->rotY = m.rotY;
    out->rotZ = m.rotZ;
    out->scale = m.scale;
    out->localMinX = m.localMinX;
    out->localMinY = m.localMinY;
    out->localMinZ = m.localMinZ;
    out->localMaxX = m.localMaxX;
    out->localMaxY = m.localMaxY;
    out->localMaxZ = m.localMaxZ;
    out->name = m.name;
    return true;
}

Triangle *allocateModelBlock(const ModelCopy &copy)
{
    if (allocationRefused())
        return nullptr;
    const std::size_t stored = copy.triangles.size();
    // A slot in use always has a mesh pointer, so even an empty copy gets one (zeroed) triangle.
    const std::size_t count = stored > 0 ? stored : 1;
    auto *block = static_cast<Triangle *>(std::malloc(count * sizeof(Triangle)));
    if (!block)
        return nullptr;
    if (stored > 0)
        std::memcpy(block, copy.triangles.data(), stored * sizeof(Triangle));
    else
        std::memset(block, 0, sizeof(Triangle));
    return block;
}

bool insertModelCopyWithBlock(int index, const ModelCopy &copy, Triangle *block)
{
    if (!block || index < 0 || index > modelCount || modelCount >= maxModelCount)
        return false;
    // From the top down, so that each slot is read before it is overwritten: with three models and
    // index 1, slot 2 goes to 3, then 1 to 2.
    for (int j = modelCount; j > index; --j)
        models[j] = models[j - 1];
    ModelSlot &m = models[index];
    // The old pointer here now belongs to the slot above, so it is overwritten and not freed.
    m.triangles = block;
    // The count follows the triangles actually held, so a slot never claims more than its block.
    m.triangleCount = static_cast<int>(copy.triangles.size());
    // A list number left from the shift would draw the neighbour's mesh; zero means none yet.
    m.displayList = 0;
    m.posX = copy.posX;
    m.posY = copy.posY;
    m.posZ = copy.posZ;
    m.rotX = copy.rotX;
    m.rotY = copy.rotY;
    m.rotZ = copy.rotZ;
    m.scale = copy.scale;
    m.localMinX = copy.localMinX;
    m.localMinY = copy.localMinY;
    m.localMinZ = copy.localMinZ;
    m.localMaxX = copy.localMaxX;
    m.localMaxY = copy.localMaxY;
    m.localMaxZ = copy.localMaxZ;
    m.name = copy.name;
    ++modelCount;
    return true;
}

bool insertModelCopyAt(int index, const ModelCopy &copy)
{
    if (index < 0 || index > modelCount || modelCount >= maxModelCount)
        return false;
    Triangle *block = allocateModelBlock(copy);
    if (!block)
        return false;
    if (!insertModelCopyWithBlock(index, copy, block)) {
        // A refused insertion has not taken the block over, so it is released here.
        std::free(block);
        return false;
    }
    return true;
}
