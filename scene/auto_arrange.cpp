/*
 * Lays the models out in rows and stacked layers on the active device's plate, and turns them to a
 * common X and Y tilt. Both operations take a transform snapshot, edit the shared model table in
 * place, then push that snapshot as one undo entry and emit the change signals. A snapshot taken
 * after the first edit could not restore the old positions.
 */
#include "scene/app_controller.h"

#include "scene/device_settings.h"
#include "scene/model_table.h"
#include "scene/undo_commands.h"
#include "scene/world_bounds.h"

#include <QUndoStack>
#include <QVector>

#include <algorithm>
#include <cmath>

namespace {

struct LayerRect
{
    float minX = 1e30f;
    float minY = 1e30f;
    float maxX = -1e30f;
    float maxY = -1e30f;
};

// Centred on the plate when the layer fits between the margins, but never past either margin;
// aligned to the near margin when it does not fit.
float layerShift(float lo, float hi, float size, float limit, float s, float eps)
{
    // On a plate of 200 with spacing 5, a layer from 5 to 105 gets 100 - 55 = 45 and ends up at 50
    // to 150. The min and max around that value hold the shift within the margins.
    if (hi - lo <= (limit - s) + eps)
        return std::min(limit - hi, std::max(s - lo, size / 2.0f - (lo + hi) / 2.0f));
    return s - lo;
}

void finishLayer(const QVector<int> &layer, const LayerRect &rect, float w, float d, float s, float eps)
{
    if (layer.isEmpty())
        return;
    const float dx = layerShift(rect.minX, rect.maxX, w, w - s, s, eps);
    const float dy = layerShift(rect.minY, rect.maxY, d, d - s, s, eps);
    for (int i : layer) {
        ModelSlot &m = models[i];
        if (!m.triangles || m.triangleCount <= 0)
            continue;
        m.posX += dx;
        m.posY += dy;
        liftModelAboveFloor(i);
    }
}

// Difference a - b brought into (-180, 180].
float wrappedDifference(float a, float b)
{
    // fmod keeps the sign of a - b and stays within one turn, so a single correction is enough:
    // 350 - 0 gives 350, then -10.
    float diff = std::fmod(a - b, 360.0f);
    if (diff > 180.0f)
        diff -= 360.0f;
    else if (diff < -180.0f)
        diff += 360.0f;
    return diff;
}

// Sets one rotation field and moves the model so that its box centre stays where it was.
void turnKeepingCentre(int index, int axis, float degrees, float halfW, float halfD)
{
    ModelSlot &m = models[index];
    WorldBox old;
    // Measured before the field changes. Without a box both before and after, the angle is still
    // set but the position stays.
    const bool hadBox = modelWorldBounds(index, halfW, halfD, &old);
    (axis == 0 ? m.rotX : m.rotY) = degrees;
    WorldBox now;
    if (hadBox && modelWorldBounds(index, halfW, halfD, &now)) {
        m.posX += old.centerX() - now.centerX();
        m.posY += old.centerY() - now.centerY();
        m.posZ += old.centerZ() - now.centerZ();
    }
}

} // namespace

void AppController::autoArrangeModels(double spacingMm)
{
    if (::modelCount <= 0)
        return;
    const TransformSnapshot before = captureTransformSnapshot();
    double wd = 0.0, dd = 0.0, hd = 0.0;
    activeFormingSize(&wd, &dd, &hd);
    const float w = static_cast<float>(wd), d = static_cast<float>(dd);
    const float s = static_cast<float>(std::max(0.0, spacingMm));
    const float xMax = w - s;
    const float yMax = d - s;
    // Keeps rounding from breaking a row that fits exactly: 0.05 for spacing 5, and 0.001 when the
    // spacing is 0.
    const float eps = std::max(0.01f * s, 0.001f);
    float x = s, y = s, z = 0.0f;
    float rowDepth = 0.0f, layerHeight = 0.0f;
    QVector<int> layer;
    LayerRect rect;

    for (int i = 0; i < ::modelCount && i < maxModelCount; ++i) {
        WorldBox box;
        if (!modelWorldBounds(i, w * 0.5f, d * 0.5f, &box))
            continue;
        const auto sizeOf = [](float extent) { return extent < 1e-6f ? 0.001f : extent; };
        const float sx = sizeOf(box.maxX - box.minX);
        const float sy = sizeOf(box.maxY - box.minY);
        const float sz = sizeOf(box.maxZ - box.minZ);
        // The first model of a row always stays in it, however wide it is.
        if (x > s + eps && x + sx > xMax + eps) {
            // With width 200 and spacing 5, models 80 wide start at 5 and 90; the third would span
            // 175 to 255, past 195, and opens a new row.
            x = s;
            y = y + rowDepth + s;
            rowDepth = 0.0f;
        }
        // Tested after the row break, because that is what advances y. In the first row y still
        // equals s, so a model too deep for the plate does not force a new layer there.
        if (!layer.isEmpty() && y > s + eps && y + sy > yMax + eps) {
            finishLayer(layer, rect, w, d, s, eps);
            z = z + layerHeight + s;
            x = s;
            y = s;
            rowDepth = 0.0f;
            layerHeight = 0.0f;
            layer.clear();
            rect = LayerRect();
        }
        ModelSlot &m = models[i];
        m.posX += x - box.minX;
        m.posY += y - box.minY;
        m.posZ += z - box.minZ;
        liftModelAboveFloor(i);
        layer.append(i);
        rect.minX = std::min(rect.minX, x);
        rect.minY = std::min(rect.minY, y);
        rect.maxX = std::max(rect.maxX, x + sx);
        rect.maxY = std::max(rect.maxY, y + sy);
        rowDepth = std::max(rowDepth, sy);
        layerHeight = std::max(layerHeight, sz);
        x = x + sx + s;
    }
    // The loop closes a layer only when the next one starts, so the last is still open here.
    finishLayer(layer, rect, w, d, s, eps);

    pushTransformCommand(tr("自动摆放"), before);
    emit modelChanged();
    emit sliceDirtyRequested();
}

// Sets both angles outright instead of adding to them. A model is left alone only when both are
// within 7 degrees of the target, measured around the circle: for target 0, a rotX of 355 is 5
// away.
void AppController::rotateAllModelsWorldXAndYDeg(float degX, float degY)
{
    if (::modelCount <= 0)
        return;
    const TransformSnapshot before = captureTransformSnapshot();
    double wd = 0.0, dd = 0.0, hd = 0.0;
    activeFormingSize(&wd, &dd, &hd);
    const float halfW = static_cast<float>(wd) * 0.5f, halfD = static_cast<float>(dd) * 0.5f;
    bool turned = false;
    for (int i = 0; i < ::modelCount && i < maxModelCount; ++i) {
        const ModelSlot &m = models[i];
        if (!m.triangles || m.triangleCount <= 0)
            continue;
        // Models already close to the target keep their own small tilt.
        if (std::fabs(wrappedDifference(m.rotX, degX)) < 7.0f &&
            std::fabs(wrappedDifference(m.rotY, degY)) < 7.0f)
            continue;
        turnKeepingCentre(i, 0, degX, halfW, halfD);
        turnKeepingCentre(i, 1, degY, halfW, halfD);
        turned = true;
    }
    if (!turned)
        return;
    for (int i = 0; i < ::modelCount && i < maxModelCount; ++i)
        liftModelAboveFloor(i);
    pushTransformCommand(tr("自动角度"), before);
    emit modelChanged();
    emit sliceDirtyRequested();
}
