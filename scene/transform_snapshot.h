#pragma once

#include <QtGlobal>

#include <cstdint>

// The placement of every model at one moment. Undo entries keep two of them, so an entry costs
// the same whatever the number of models it touched.
struct TransformSnapshot
{
    int count = 0;
    float posX[64] = {};
    float posY[64] = {};
    float posZ[64] = {};
    float rotX[64] = {};
    float rotY[64] = {};
    float rotZ[64] = {};
    float scale[64] = {};
};

// The selection at one moment: model count, primary index and mask, copied whole.
struct SelectionState
{
    int modelCount = 0;
    int primaryIndex = -1;
    std::uint64_t mask = 0;
};

TransformSnapshot captureTransformSnapshot();
// False, and nothing written, when the table no longer holds snapshot.count models.
bool applyTransformSnapshot(const TransformSnapshot &snapshot);
// Same count and every value within 1e-6.
bool snapshotsEqual(const TransformSnapshot &a, const TransformSnapshot &b);
// Bit i for every model whose values differ by more than 1e-6; all bits when the counts differ.
std::uint64_t changedModelMask(const TransformSnapshot &a, const TransformSnapshot &b);

SelectionState captureSelectionState();
// Restores a saved selection as far as the current model count allows; a primary that no longer
// names a selected model falls back to the highest selected index.
void restoreSelectionState(const SelectionState &state);
