/*
 * Copies model placements between the global table and fixed-size snapshots, and compares two
 * snapshots slot by slot. Both comparisons share one tolerance test, so snapshots that compare
 * equal also give an empty change mask. Selection is saved and restored separately; restoring
 * trims it to the models present, so the table must have its final count first.
 */
#include "scene/transform_snapshot.h"

#include "scene/model_table.h"

#include <cmath>

namespace {

constexpr float snapshotTolerance = 1e-6f;

bool valueDiffers(float a, float b)
{
    // A NaN difference fails the <= test and therefore counts as a change; a plain > would report
    // it as equal.
    return !(std::fabs(a - b) <= snapshotTolerance);
}

bool modelDiffers(const TransformSnapshot &a, const TransformSnapshot &b, int i)
{
    return valueDiffers(a.posX[i], b.posX[i]) || valueDiffers(a.posY[i], b.posY[i]) ||
           valueDiffers(a.posZ[i], b.posZ[i]) || valueDiffers(a.rotX[i], b.rotX[i]) ||
           valueDiffers(a.rotY[i], b.rotY[i]) || valueDiffers(a.rotZ[i], b.rotZ[i]) ||
           valueDiffers(a.scale[i], b.scale[i]);
}

int boundedCount(int count)
{
    return count < 0 ? 0 : (count > maxModelCount ? maxModelCount : count);
}

} // namespace

TransformSnapshot captureTransformSnapshot()
{
    TransformSnapshot s;
    s.count = modelCount;
    const int n = boundedCount(modelCount);
    for (int i = 0; i < n; ++i) {
        const ModelSlot &m = models[i];
        s.posX[i] = m.posX;
        s.posY[i] = m.posY;
        s.posZ[i] = m.posZ;
        s.rotX[i] = m.rotX;
        s.rotY[i] = m.rotY;
        s.rotZ[i] = m.rotZ;
        s.scale[i] = m.scale;
    }
    return s;
}

bool applyTransformSnapshot(const TransformSnapshot &snapshot)
{
    // Values go back by slot index and only the count is checked, so the same models must sit in
    // the same slots as at capture.
    if (snapshot.count != modelCount)
        return false;
    const int n = boundedCount(snapshot.count);
    for (int i = 0; i < n; ++i) {
        ModelSlot &m = models[i];
        m.posX = snapshot.posX[i];
        m.posY = snapshot.posY[i];
        m.posZ = snapshot.posZ[i];
        m.rotX = snapshot.rotX[i];
        m.rotY = snapshot.rotY[i];
        m.rotZ = snapshot.rotZ[i];
        m.scale = snapshot.scale[i];
    }
    return true;
}

bool snapshotsEqual(const TransformSnapshot &a, const TransformSnapshot &b)
{
    if (a.count != b.count)
        return false;
    const int n = boundedCount(a.count);
    for (int i = 0; i < n; ++i) {
        if (modelDiffers(a, b, i))
            return false;
    }
    return true;
}

std::uint64_t changedModelMask(const TransformSnapshot &a, const TransformSnapshot &b)
{
    if (a.count != b.count)
        return ~std::uint64_t(0);
    std::uint64_t mask = 0;
    const int n = boundedCount(a.count);
    for (int i = 0; i < n; ++i) {
        // The one is widened to 64 bits before shifting, since an int could not reach the high
        // slots. Changes in models 0 and 3 give 1 + 8 = 9.
        if (modelDiffers(a, b, i))
            mask |= std::uint64_t(1) << i;
    }
    return mask;
}

SelectionState captureSelectionState()
{
    SelectionState s;
    s.modelCount = modelCount;
    s.primaryIndex = primaryIndex;
    s.mask = selectionMask;
    return s;
}

void restoreSelectionState(const SelectionState &state)
{
    std::uint64_t mask = 0;
    // Shifting a 64-bit value by 64 is undefined, so a full table takes the mask as it is. With 3
    // models, (1 << 3) - 1 = 7 keeps bits 0 to 2.
    if (modelCount >= 64)
        mask = state.mask;
    else if (modelCount > 0)
        mask = state.mask & ((std::uint64_t(1) << modelCount) - 1);
    selectionMask = mask;
    if (mask == 0) {
        primaryIndex = -1;
        return;
    }
    // The test against 64 comes before the shift to keep it within the mask's width.
    if (state.primaryIndex >= 0 && state.primaryIndex < modelCount && state.primaryIndex < 64 &&
        (mask >> state.primaryIndex) & 1u) {
        primaryIndex = state.primaryIndex;
        return;
    }
    clampSelectionToModelCount();
}
