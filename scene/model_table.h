#pragma once

#include <QString>

#include <cstdint>

// One facet: normal, then three vertices, twelve floats laid out like the body of a
// binary STL facet record (without its attribute word), so such a body copies in directly.
struct Triangle
{
    float normal[3];
    float vertex0[3];
    float vertex1[3];
    float vertex2[3];
};
static_assert(sizeof(Triangle) == 48, "Triangle must match the 48-byte body of a binary STL facet");

// One model of the scene. The mesh is normalised on import: its XY box centre sits at
// (50, 50) and its lowest point at z = 0.0001, so (50, 50, 0) is the pivot of the placement.
struct ModelSlot
{
    Triangle *triangles = nullptr; // malloc block owned by the slot; null when empty
    int triangleCount = 0;
    std::uint32_t displayList = 0; // 0 = not compiled yet
    float posX = 0.0f;
    float posY = 0.0f;
    float posZ = 0.0f;
    float rotX = 0.0f;
    float rotY = 0.0f;
    float rotZ = 0.0f;
    float scale = 0.0f;
    float localMinX = 0.0f;
    float localMinY = 0.0f;
    float localMinZ = 0.0f;
    float localMaxX = 0.0f;
    float localMaxY = 0.0f;
    float localMaxZ = 0.0f;
    QString name;

    // Places mesh point (x, y, z) in the plate frame: scale about the pivot, turn about X, then Y,
    // then Z, and move the pivot to (halfWidth + posX, halfDepth + posY, posZ). Single precision.
    void transformPoint(float x, float y, float z, float halfWidth, float halfDepth, float *outX, float *outY,
                        float *outZ) const;
};

// The sines and cosines of a slot's placement, computed once so that loops over many points
// give bit for bit what ModelSlot::transformPoint gives for each of them.
struct SlotPlacement
{
    float scale = 1.0f;
    float cosX = 1.0f, sinX = 0.0f;
    float cosY = 1.0f, sinY = 0.0f;
    float cosZ = 1.0f, sinZ = 0.0f;
    float posX = 0.0f, posY = 0.0f, posZ = 0.0f;

    static SlotPlacement of(const ModelSlot &slot);

    void apply(float x, float y, float z, float halfWidth, float halfDepth, float *outX, float *outY,
               float *outZ) const
    {
        const float x1 = scale * (x - 50.0f);
        const float y1 = scale * (y - 50.0f);
        const float z1 = scale * z;
        const float y2 = y1 * cosX - z1 * sinX;
        const float z2 = y1 * sinX + z1 * cosX;
        const float x3 = x1 * cosY + z2 * sinY;
        const float z3 = z2 * cosY - x1 * sinY;
        const float x4 = x3 * cosZ - y2 * sinZ;
        const float y4 = x3 * sinZ + y2 * cosZ;
        *outX = x4 + halfWidth + posX;
        *outY = y4 + halfDepth + posY;
        *outZ = z3 + posZ;
    }

    // The Z part alone; it does not depend on the plate size.
    float placedZ(float x, float y, float z) const
    {
        const float x1 = scale * (x - 50.0f);
        const float y1 = scale * (y - 50.0f);
        const float z1 = scale * z;
        const float z2 = y1 * sinX + z1 * cosX;
        const float z3 = z2 * cosY - x1 * sinY;
        return z3 + posZ;
    }
};

// Deep copy of one model, independent of the table; never holds a display list.
struct ModelClipboard
{
    bool valid = false;
    Triangle *triangles = nullptr; // its own malloc block
    int triangleCount = 0;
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

constexpr int maxModelCount = 64;

// The process-wide scene. Touched on the GUI thread only; the slicer reads it while the GUI waits.
extern ModelSlot models[maxModelCount];
extern int modelCount;              // slots 0 .. modelCount - 1 are in use, contiguous
extern std::uint64_t selectionMask; // bit i = model i selected
extern int primaryIndex;            // -1 = none
extern ModelClipboard modelClipboard;
extern QString lastImportErrorText;

bool isModelSelected(int i);
void clampSelectionToModelCount();
void clearSelection();
void removeSelectionBit(int i);
void selectOnlyModel(int i);
void toggleModelSelection(int i);

void removeModelAt(int i);

bool copyToClipboard(int i);
bool hasClipboardModel();
// Appends a copy of the clipboard model on a free spot of the plate as the only selected model.
bool pasteFromClipboard();

void liftModelAboveFloor(int i);
void liftSelectedAboveFloor();

void setImportError(const QString &text);
QString lastImportError();

// A malloc'd copy of count triangles; null when there is nothing to copy or no memory.
Triangle *copyTriangleBlock(const Triangle *source, int count);

// The axis-aligned box of a mesh's vertices, from the start values 1e9 / -1e9.
struct MeshBox
{
    float minX = 1e9f, minY = 1e9f, minZ = 1e9f;
    float maxX = -1e9f, maxY = -1e9f, maxZ = -1e9f;

    // Plain comparisons (not fmin/fmax) keep loops over millions of vertices cheap; the importers
    // drop facets with non-finite coordinates first.
    void add(const float *v)
    {
        minX = v[0] < minX ? v[0] : minX;
        minY = v[1] < minY ? v[1] : minY;
        minZ = v[2] < minZ ? v[2] : minZ;
        maxX = v[0] > maxX ? v[0] : maxX;
        maxY = v[1] > maxY ? v[1] : maxY;
        maxZ = v[2] > maxZ ? v[2] : maxZ;
    }
    void add(const Triangle &t)
    {
        add(t.vertex0);
        add(t.vertex1);
        add(t.vertex2);
    }
};

// Moves the mesh so that its XY box centre is at (50, 50) and its lowest point at z = 0.0001,
// then stores the new box in localMin* / localMax*. Normals are left alone.
void normalizeModelMesh(ModelSlot *slot);
// The same for a reader that has already found the box of the mesh while reading it.
void normalizeModelMesh(ModelSlot *slot, const MeshBox &box);
