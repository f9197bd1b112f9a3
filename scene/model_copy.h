#pragma once

#include "scene/model_table.h"

#include <QString>

#include <functional>
#include <vector>

// A model taken out of the table (or about to be), kept by undo entries. Owns its triangles;
// never a display list, so a re-inserted model is compiled afresh.
struct ModelCopy
{
    int triangleCount = 0;
    std::vector<Triangle> triangles;
    float posX = 0.0f;
    float posY = 0.0f;
    float posZ = 0.0f;
    float rotX = 0.0f;
    float rotY = 0.0f;
    float rotZ = 0.0f;
    float scale = 1.0f;
    float localMinX = 0.0f;
    float localMinY = 0.0f;
    float localMinZ = 0.0f;
    float localMaxX = 0.0f;
    float localMaxY = 0.0f;
    float localMaxZ = 0.0f;
    QString name;
};

// A removed model and the slot index it had before any removal of the same operation.
struct DeletedModel
{
    int index = 0;
    ModelCopy copy;
};

// False for a null record or an index outside the table (also when memory runs out).
bool copyModelToRecord(int index, ModelCopy *out);
// Puts a copy back at index (0 .. modelCount), moving the slots from index up by one. False, and
// the table unchanged, when the index is out of range, the table is full or memory runs out.
// The selection is not touched.
bool insertModelCopyAt(int index, const ModelCopy &copy);

// The two steps of insertModelCopyAt, apart so that several models can be put back all or none:
// first a malloc block holding the copy's triangles (never empty; null when memory runs out),
// then the insertion, which hands the block to the slot. False, and the block still the
// caller's, for a bad index or a full table.
Triangle *allocateModelBlock(const ModelCopy &copy);
bool insertModelCopyWithBlock(int index, const ModelCopy &copy, Triangle *block);

// Makes the allocations of model copies and blocks fail while shouldFail answers true (tests);
// an empty function lets every allocation through again.
void setModelAllocationFailureForTests(std::function<bool()> shouldFail);
