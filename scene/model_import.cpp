/*
 * Picks a reader by file suffix and turns a finished triangle list into a new model slot. Storing
 * keeps the triangles with finite vertices, moves them to the plate's pivot, places the model and
 * selects it alone. The slot just past the used ones is filled first and the count raised last, so
 * a failure on the way leaves the existing models untouched.
 */
#include "scene/model_import.h"

#include "scene/placement.h"

#include <QFileInfo>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

bool importModelFile(const QString &path)
{
    setImportError(QString());
    if (path.isEmpty()) {
        setImportError(QStringLiteral("路径为空"));
        return false;
    }
    // Only the part after the last dot counts, so "part.v2.STP" gives "stp".
    const QString suffix = QFileInfo(path).suffix().trimmed().toLower();
    if (suffix == QLatin1String("step") || suffix == QLatin1String("stp"))
        return importStepFile(path);
    return importStlFile(path);
}

bool normalizeNormal(float *x, float *y, float *z)
{
    if (!x || !y || !z)
        return false;
    // Components around 1e20 are finite but their squares overflow, so such a vector is refused
    // too; the lower bound corresponds to a length of 1e-9.
    const float lengthSquared = *x * *x + *y * *y + *z * *z;
    // Written so that a not-a-number length fails the test as well.
    if (!(lengthSquared > 1e-18f) || !std::isfinite(lengthSquared))
        return false;
    const float inverse = 1.0f / std::sqrt(lengthSquared);
    *x *= inverse;
    *y *= inverse;
    *z *= inverse;
    return true;
}

QString modelNameFromPath(const QString &path, const QString &defaultName)
{
    // lastIndexOf gives -1 when a separator is absent, so a bare file name is kept whole from
    // position 0.
    const int cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    const QString name = path.mid(cut + 1);
    return name.isEmpty() ? defaultName : name;
}

bool storeImportedMesh(const TriangleList &triangles, const QString &path, const QString &defaultName)
{
    if (modelCount >= maxModelCount) {
        setImportError(QStringLiteral("已达到最大模型数量上限"));
        return false;
    }
    // Counted first so that the block has the exact size; the copy below must use the same test or
    // it would overrun.
    std::size_t usable = 0;
    for (const Triangle &t : triangles)
        usable += hasFiniteVertices(t) ? 1 : 0;
    if (usable == 0) {
        setImportError(QStringLiteral("STEP 未输出可用三角面片"));
        return false;
    }
    if (usable > static_cast<std::size_t>(0x7fffffff)) {
        setImportError(QStringLiteral("为 STEP 三角形分配内存失败"));
        return false;
    }
    auto *block = static_cast<Triangle *>(std::malloc(sizeof(Triangle) * usable));
    if (!block) {
        setImportError(QStringLiteral("为 STEP 三角形分配内存失败"));
        return false;
    }
    std::size_t n = 0;
    for (const Triangle &t : triangles) {
        if (hasFiniteVertices(t))
            block[n++] = t;
    }
    ModelSlot &slot = models[modelCount];
    // A slot used before can still hold the position and rotation of a removed model.
    slot = ModelSlot();
    slot.triangles = block;
    slot.triangleCount = static_cast<int>(usable);
    slot.scale = 1.0f;
    normalizeModelMesh(&slot);
    // Finite input can still overflow: with x from 2e38 to 3e38 the sum of the extremes is
    // infinite, and so is the centre.
    if (!hasFiniteBox(slot)) {
        std::free(slot.triangles);
        slot = ModelSlot();
        setImportError(QStringLiteral("STEP 未输出可用三角面片"));
        return false;
    }
    autoPlaceModel(&slot);
    slot.name = modelNameFromPath(path, defaultName.isEmpty() ? QStringLiteral("model.step") : defaultName);
    // Must precede the selection, which is cleared for an index not below modelCount.
    ++modelCount;
    selectOnlyModel(modelCount - 1);
    setImportError(QString());
    return true;
}
