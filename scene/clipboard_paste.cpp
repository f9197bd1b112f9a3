/*
 * Adds the clipboard's model to the scene as a new slot with its own triangles, places it and
 * makes it the only selected model.
 */
#include "scene/model_table.h"
#include "scene/placement.h"

bool pasteFromClipboard()
{
    if (!hasClipboardModel() || modelCount >= maxModelCount)
        return false;
    // Copied before any slot is touched, so a failed copy leaves the scene unchanged.
    Triangle *block = copyTriangleBlock(modelClipboard.triangles, modelClipboard.triangleCount);
    if (!block)
        return false;
    ModelSlot &slot = models[modelCount];
    slot.triangles = block;
    slot.triangleCount = modelClipboard.triangleCount;
    slot.displayList = 0;
    slot.posX = modelClipboard.posX;
    slot.posY = modelClipboard.posY;
    slot.posZ = modelClipboard.posZ;
    slot.rotX = modelClipboard.rotX;
    slot.rotY = modelClipboard.rotY;
    slot.rotZ = modelClipboard.rotZ;
    slot.scale = modelClipboard.scale;
    slot.localMinX = modelClipboard.localMinX;
    slot.localMinY = modelClipboard.localMinY;
    slot.localMinZ = modelClipboard.localMinZ;
    slot.localMaxX = modelClipboard.localMaxX;
    slot.localMaxY = modelClipboard.localMaxY;
    slot.localMaxZ = modelClipboard.localMaxZ;
    slot.name = modelClipboard.name;
    // Placement runs before the slot is counted. With three models, slot 3 is filled, the count
    // becomes 4 and index 3 is selected.
    autoPlaceModel(&slot);
    ++modelCount;
    selectOnlyModel(modelCount - 1);
    return true;
}
