#pragma once

#include "scene/model_table.h"

#include <QString>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

// Working list of the STEP readers.
using TriangleList = std::vector<Triangle>;

// Appends the model in the file at path as a new, placed, solely selected model. STEP (".step",
// ".stp", any case) goes to importStepFile, everything else to the STL reader. On failure the
// table, the selection and the clipboard are unchanged and lastImportError() tells why (empty
// for the STL reader's failures).
bool importModelFile(const QString &path);

// Binary and ASCII STL. Stores no error text.
bool importStlFile(const QString &path);

// STEP through OpenCASCADE, with Assimp (IFC-schema content) as the fallback.
bool importStepFile(const QString &path);

bool readStepWithOcct(const QString &path, TriangleList *out);
bool readStepWithAssimp(const QString &path, TriangleList *out);

// Scales (x, y, z) to unit length; false, leaving it unchanged, when it is too short or not finite.
bool normalizeNormal(float *x, float *y, float *z);

// Turns a STEP triangle list into the new slot at index modelCount.
bool storeImportedMesh(const TriangleList &triangles, const QString &path, const QString &defaultName);

// The last component of path after "/" or "\"; defaultName when that is empty.
QString modelNameFromPath(const QString &path, const QString &defaultName);

// False when the stored box of a normalised mesh reaches infinity: finite coordinates further
// apart than a float can measure become infinite once the mesh is moved to the plate's pivot.
// The move keeps the order of the values, so a finite box means finite vertices.
inline bool hasFiniteBox(const ModelSlot &slot)
{
    return std::isfinite(slot.localMinX) && std::isfinite(slot.localMaxX) && std::isfinite(slot.localMinY) &&
           std::isfinite(slot.localMaxY) && std::isfinite(slot.localMinZ) && std::isfinite(slot.localMaxZ);
}

// False when any vertex coordinate is infinite or not a number. A float is finite unless all its
// exponent bits are set; testing the bits keeps this cheap for files of millions of facets.
inline bool hasFiniteVertices(const Triangle &t)
{
    std::uint32_t bits[9];
    std::memcpy(bits, reinterpret_cast<const unsigned char *>(&t) + offsetof(Triangle, vertex0), sizeof bits);
    std::uint32_t infinite = 0;
    for (std::uint32_t b : bits)
        infinite |= (b & 0x7f800000u) == 0x7f800000u ? 1u : 0u;
    return infinite == 0;
}
