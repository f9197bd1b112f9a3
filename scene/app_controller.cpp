/*
 * Edits, selects, imports, copies and deletes the models of the scene and keeps the undo history
 * in step. The models, selectionMask (one bit per model index) and primaryIndex are globals shared
 * with the rest of the scene code. A transform setter takes a snapshot, changes the selected
 * models, lifts them above the floor, pushes the difference as a command and then emits
 * modelChanged and sliceDirtyRequested. Deleting and pasting push commands with model copies
 * instead; where no copy can be made, the history is cleared, because the step could not be
 * reversed.
 */
#include "scene/app_controller.h"

#include "scene/camera_math.h"
#include "scene/device_settings.h"
#include "scene/model_copy.h"
#include "scene/model_import.h"
#include "scene/model_table.h"
#include "scene/undo_commands.h"
#include "scene/world_bounds.h"
#include "view3d/picking.h"

#include <QFileInfo>
#include <QMetaObject>
#include <QUndoStack>
#include <QUrl>
#include <QVector>

#include <algorithm>

namespace {

// i has to be 0 to 63, as shifting a 64-bit value by 64 or more is undefined. The 1 is widened
// before the shift; as an int it could not reach the upper bits.
std::uint64_t bit(int i)
{
    return std::uint64_t(1) << i;
}

// Guards the transform getters and setters, so that models is not indexed with the -1 that stands
// for no primary model.
bool hasPrimary()
{
    return ::primaryIndex >= 0 && ::primaryIndex < ::modelCount;
}

// Looks only at indices that hold a model, whereas highestSetBit takes the mask as it is.
int highestSelected()
{
    for (int i = std::min(::modelCount, maxModelCount) - 1; i >= 0; --i) {
        if (::selectionMask & bit(i))
            return i;
    }
    return -1;
}

int highestSetBit(std::uint64_t mask)
{
    for (int i = 63; i >= 0; --i) {
        if (mask & bit(i))
            return i;
    }
    return -1;
}

// Expects a box measured from the plate corner, so x runs from 0 to w and y from 0 to d. The
// tolerance keeps a model that touches a limit from counting as outside through rounding: with w
// 240, a maxX of 240.005 is inside and 240.02 is outside.
bool outOfVolume(const WorldBox &b, float w, float d, float h)
{
    const float tol = 0.01f;
    return b.minX < -tol || b.maxX > w + tol || b.minY < -tol || b.maxY > d + tol || b.minZ < -tol ||
           b.maxZ > h + tol;
}

} // namespace

// One state for all callers, created at the first call; isTransformDragActive reads it to hold
// back undo and redo.
TransformDragState &transformDragState()
{
    static TransformDragState state;
    return state;
}

// The stack is a child of this object and is deleted with it. Both availability signals go out as
// one undoRedoStateChanged without a value, so a listener has to ask canUndo and canRedo.
AppController::AppController(QObject *parent) : QObject(parent), stack(new QUndoStack(this))
{
    connect(stack, &QUndoStack::canUndoChanged, this, [this](bool) { emit undoRedoStateChanged(); });
    connect(stack, &QUndoStack::canRedoChanged, this, [this](bool) { emit undoRedoStateChanged(); });
}

AppController::~AppController() = default;

int AppController::modelCount() const
{
    return ::modelCount;
}

int AppController::selectedIndex() const
{
    return ::primaryIndex;
}

bool AppController::hasSelection() const
{
    return ::selectionMask != 0;
}

float AppController::posX() const
{
    if (!hasPrimary())
        return 0.0f;
    const SceneFrame frame = activeSceneFrame();
    // Turns the stored coordinate into the displayed one: with sizeX 240 and offX 0, a stored 0
    // reads as 120. setPosX applies the inverse, so the two formulas have to change together.
    return static_cast<float>(double(models[::primaryIndex].posX) + frame.sizeX / 2.0 - frame.offX);
}

float AppController::posY() const
{
    if (!hasPrimary())
        return 0.0f;
    const SceneFrame frame = activeSceneFrame();
    return static_cast<float>(double(models[::primaryIndex].posY) + frame.sizeY / 2.0 - frame.offY);
}

float AppController::posZ() const
{
    return hasPrimary() ? models[::primaryIndex].posZ : 0.0f;
}

float AppController::rotX() const
{
    return hasPrimary() ? models[::primaryIndex].rotX : 0.0f;
}

float AppController::rotY() const
{
    return hasPrimary() ? models[::primaryIndex].rotY : 0.0f;
}

float AppController::rotZ() const
{
    return hasPrimary() ? models[::primaryIndex].rotZ : 0.0f;
}

float AppController::scale() const
{
    return hasPrimary() ? models[::primaryIndex].scale : 1.0f;
}

int AppController::editMode() const
{
    return currentEditMode;
}

void AppController::pushTransformCommand(const QString &text, const TransformSnapshot &before)
{
    const TransformSnapshot after = captureTransformSnapshot();
    // Setting a value that is already there leaves no empty undo step.
    if (snapshotsEqual(before, after))
        return;
    // A clear that is still waiting has to run before the push, or it would wipe the new entry
    // later. The push calls the command's redo at once, when the models already hold the after
    // state.
    flushPendingHistoryClear();
    stack->push(
        new TransformUndoCommand(this, text, before, after, changedModelMask(before, after), undoClockMs()));
}

void AppController::setPosX(float value)
{
    if (!hasPrimary())
        return;
    const TransformSnapshot before = captureTransformSnapshot();
    const SceneFrame frame = activeSceneFrame();
    const float stored = static_cast<float>(double(value) + frame.offX - frame.sizeX / 2.0);
    // The primary model takes the given value and the other selected ones move by the same
    // distance, so the group keeps its arrangement.
    const float delta = stored - models[::primaryIndex].posX;
    for (int i = 0; i < ::modelCount; ++i) {
        if (isModelSelected(i))
            models[i].posX += delta;
    }
    // Comes before pushTransformCommand takes the after snapshot, so one undo step also reverts
    // the lift.
    liftSelectedAboveFloor();
    pushTransformCommand(tr("移动"), before);
    emit modelChanged();
    emit sliceDirtyRequested();
}

void AppController::setPosY(float value)
{
    if (!hasPrimary())
        return;
    const TransformSnapshot before = captureTransformSnapshot();
    const SceneFrame frame = activeSceneFrame();
    const float stored = static_cast<float>(double(value) + frame.offY - frame.sizeY / 2.0);
    const float delta = stored - models[::primaryIndex].posY;
    for (int i = 0; i < ::modelCount; ++i) {
        if (isModelSelected(i))
            models[i].posY += delta;
    }
    liftSelectedAboveFloor();
    pushTransformCommand(tr("移动"), before);
    emit modelChanged();
    emit sliceDirtyRequested();
}

void AppController::setPosZ(float value)
{
    if (!hasPrimary())
        return;
    const TransformSnapshot before = captureTransformSnapshot();
    // Unlike x and y, the height needs no frame conversion: posZ() returns it as stored.
    const float delta = value - models[::primaryIndex].posZ;
    for (int i = 0; i < ::modelCount; ++i) {
        if (isModelSelected(i))
            models[i].posZ += delta;
    }
    liftSelectedAboveFloor();
    pushTransformCommand(tr("移动"), before);
    emit modelChanged();
    emit sliceDirtyRequested();
}

// Gives each selected model the same absolute angle on one axis (0 is x, 1 is y, anything else z).
// Each turns about its own box centre, not about the centre of the group.
void AppController::applyRotation(int axis, float degrees)
{
    if (!hasPrimary())
        return;
    const TransformSnapshot before = captureTransformSnapshot();
    for (int i = 0; i < ::modelCount; ++i) {
        if (!isModelSelected(i))
            continue;
        ModelSlot &m = models[i];
        WorldBox old;
        // The old box has to be read before the angle changes. A model without a box still gets
        // the angle, but its position is left alone.
        const bool hadBox = modelWorldBounds(i, &old);
        float &angle = axis == 0 ? m.rotX : (axis == 1 ? m.rotY : m.rotZ);
        angle = degrees;
        WorldBox now;
        // The box centre stays put, so a turn does not walk the model across the plate.
        if (hadBox && modelWorldBounds(i, &now)) {
            // If the turn moves the centre from x 50 to x 53, posX drops by 3.
            m.posX += old.centerX() - now.centerX();
            m.posY += old.centerY() - now.centerY();
            m.posZ += old.centerZ() - now.centerZ();
        }
    }
    liftSelectedAboveFloor();
    pushTransformCommand(tr("旋转"), before);
    emit modelChanged();
    emit sliceDirtyRequested();
}

void AppController::setRotX(float degrees)
{
    applyRotation(0, degrees);
}

void AppController::setRotY(float degrees)
{
    applyRotation(1, degrees);
}

void AppController::setRotZ(float degrees)
{
    applyRotation(2, degrees);
}

void AppController::setScale(float value)
{
    if (!hasPrimary())
        return;
    const TransformSnapshot before = captureTransformSnapshot();
    // Zero and negative values become 0.001, so a model can neither collapse to a point nor be
    // mirrored. The result is an absolute scale given to all selected models, not a factor on
    // their present one.
    const float clamped = qBound(0.001f, value, 1000.0f);
    for (int i = 0; i < ::modelCount; ++i) {
        if (isModelSelected(i))
            models[i].scale = clamped;
    }
    liftSelectedAboveFloor();
    pushTransformCommand(tr("缩放"), before);
    emit modelChanged();
    emit sliceDirtyRequested();
}

void AppController::setEditMode(int mode)
{
    const int clamped = qBound(-1, mode, 2);
    // Compared after clamping, so asking for 5 while the mode is 2 emits nothing.
    if (clamped == currentEditMode)
        return;
    currentEditMode = clamped;
    emit modelChanged();
}

bool AppController::importStl(const QString &fileUrlOrPath)
{
    QString path = fileUrlOrPath;
    const QUrl url(fileUrlOrPath, QUrl::TolerantMode);
    if (url.isValid() && url.isLocalFile())
        path = url.toLocalFile();
    if (path.isEmpty()) {
        emit toastRequested(tr("未选择文件"));
        return false;
    }
    if (!QFileInfo::exists(path)) {
        emit toastRequested(tr("文件不存在"));
        return false;
    }
    if (!importModelFile(path)) {
        const QString error = lastImportError();
        emit toastRequested(error.isEmpty() ? tr("导入失败") : tr("导入失败：%1").arg(error));
        return false;
    }
    emit toastRequested(tr("导入成功"));
    // The imported model is taken to be in the last slot.
    liftModelAboveFloor(::modelCount - 1);
    // An import pushes no command of its own. Older entries describe a scene without the new
    // model, so they are dropped rather than stepped across it.
    clearUndoHistory();
    emit modelChanged();
    emit sliceDirtyRequested();
    return true;
}

// Copies the model before removing it, since afterwards there is nothing left to copy. After the
// first failed copy the remaining models are removed without one, because finishDeletion discards
// the records anyway. Callers go from the highest index down, so each recorded index is still the
// one the model had before the deletion began.
void AppController::recordRemoval(int index, QVector<DeletedModel> *records, bool *copyFailed)
{
    if (!*copyFailed) {
        DeletedModel record;
        record.index = index;
        if (copyModelToRecord(index, &record.copy))
            records->append(std::move(record));
        else
            *copyFailed = true;
    }
    removeModelAt(index);
    removeSelectionBit(index);
}

void AppController::finishDeletion(QVector<DeletedModel> &records, bool copyFailed,
                                   const SelectionState &before)
{
    // With a copy missing, the deletion cannot be undone completely, and older entries would meet
    // shifted indices.
    if (copyFailed) {
        clearUndoHistory();
        return;
    }
    if (records.isEmpty())
        return;
    // The records arrive highest index first. In ascending order, models put back one by one each
    // land at their old index.
    std::sort(records.begin(), records.end(),
              [](const DeletedModel &a, const DeletedModel &b) { return a.index < b.index; });
    flushPendingHistoryClear();
    stack->push(new DeleteUndoCommand(this, records, before, captureSelectionState()));
}

void AppController::deleteSelected()
{
    if (::selectionMask == 0)
        return;
    const SelectionState before = captureSelectionState();
    QVector<DeletedModel> records;
    bool copyFailed = false;
    // Ends only because removeSelectionBit takes the removed model out of the mask. The highest
    // bit goes first so that the indices still to be removed do not shift.
    while (::selectionMask != 0)
        recordRemoval(highestSetBit(::selectionMask), &records, &copyFailed);
    clampSelectionToModelCount();
    finishDeletion(records, copyFailed, before);
    emit modelChanged();
    emit sliceDirtyRequested();
}

void AppController::deleteOutOfBoundsModels()
{
    if (::modelCount <= 0)
        return;
    const SelectionState before = captureSelectionState();
    double w = 0.0, d = 0.0, h = 0.0;
    activeFormingSize(&w, &d, &h);
    const float wf = static_cast<float>(w), df = static_cast<float>(d), hf = static_cast<float>(h);
    QVector<DeletedModel> records;
    bool copyFailed = false;
    int removed = 0;
    // Counts down, as a removal shifts only the models above it, which have been checked already.
    for (int i = std::min(::modelCount, maxModelCount) - 1; i >= 0; --i) {
        WorldBox box;
        // The half sizes move the box from plate-centred to corner-based coordinates, as
        // outOfVolume expects. A model whose bounds cannot be had is kept.
        if (!modelWorldBounds(i, wf * 0.5f, df * 0.5f, &box) || !outOfVolume(box, wf, df, hf))
            continue;
        recordRemoval(i, &records, &copyFailed);
        ++removed;
    }
    clampSelectionToModelCount();
    if (removed == 0) {
        emit toastRequested(tr("没有范围外模型"));
        return;
    }
    finishDeletion(records, copyFailed, before);
    emit modelChanged();
    emit sliceDirtyRequested();
    emit toastRequested(tr("已删除范围外模型：%1").arg(removed));
}

void AppController::copySelectedModel()
{
    if (::selectionMask == 0)
        return;
    // Only the primary model is copied, even when several are selected.
    if (copyToClipboard(::primaryIndex))
        emit toastRequested(tr("已复制模型"));
    else
        emit toastRequested(tr("复制失败"));
}

void AppController::pasteModel()
{
    const SelectionState before = captureSelectionState();
    if (!pasteFromClipboard()) {
        emit toastRequested(tr("无法粘贴（场景已满或未复制模型）"));
        return;
    }
    // Relies on the paste having made the new model the primary one. That is also why the earlier
    // selection is captured before the paste.
    const int index = ::primaryIndex;
    models[index].name += tr(" (副本)");
    liftModelAboveFloor(index);
    ModelCopy copy;
    // Copied after the suffix and the lift, so that the command holds the model with its final
    // name and position.
    const bool copied = copyModelToRecord(index, &copy);
    const SelectionState after = captureSelectionState();
    if (copied) {
        flushPendingHistoryClear();
        stack->push(new PasteUndoCommand(this, index, copy, before, after));
    } else {
        clearUndoHistory();
    }
    emit modelChanged();
    emit sliceDirtyRequested();
    emit toastRequested(tr("已粘贴模型"));
}

bool AppController::canPasteModel()
{
    return hasClipboardModel();
}

bool AppController::pickModel(int screenX, int screenY, int viewW, int viewH, double rotX, double rotY,
                              double zoom, double panX, double panY, bool ctrlModifier)
{
    ViewParams view;
    view.viewW = viewW;
    view.viewH = viewH;
    view.rotX = static_cast<float>(rotX);
    view.rotY = static_cast<float>(rotY);
    view.distance = static_cast<float>(zoom);
    view.panX = static_cast<float>(panX);
    view.panY = static_cast<float>(panY);
    const SceneFrame frame = activeSceneFrame();
    RenderState state;
    state.plateRotationDeg = 0.0f;
    state.gizmoMode = 0;
    state.activeHandle = -1;
    // With the gizmo switched off, its handles cannot take the click from a model.
    state.showGizmo = false;
    state.sizeX = frame.sizeX;
    state.sizeY = frame.sizeY;
    state.sizeZ = frame.sizeZ;
    state.originX = frame.offX;
    state.originY = frame.offY;

    // A click just beside a thin model still counts: the first of four nearby pixels that hits.
    static const int retry[5][2] = {{0, 0}, {-3, 0}, {3, 0}, {0, -3}, {0, 3}};
    int hit = -1;
    for (const auto &offset : retry) {
        hit = pickAt(view, state, screenX + offset[0], screenY + offset[1]);
        if (hit >= 0)
            break;
    }
    // A click on empty space clears the selection, but with Ctrl held it keeps it, so a near miss
    // does not lose a group being collected.
    if (hit < 0 || hit >= ::modelCount) {
        if (!ctrlModifier) {
            clearSelection();
            emit modelChanged();
        }
        return false;
    }
    if (ctrlModifier)
        toggleModelSelection(hit);
    else
        selectOnlyModel(hit);
    // A changed selection emits modelChanged alone; sliceDirtyRequested is kept for changes to the
    // models themselves.
    emit modelChanged();
    return true;
}

bool AppController::pickModel(int screenX, int screenY, int viewW, int viewH, double rotX, double rotY,
                              double zoom, double panX, double panY)
{
    return pickModel(screenX, screenY, viewW, viewH, rotX, rotY, zoom, panX, panY, false);
}

void AppController::selectModel(int index)
{
    if (index < -1 || index >= ::modelCount)
        return;
    if (index == -1) {
        if (::selectionMask != 0 || ::primaryIndex != -1) {
            clearSelection();
            emit modelChanged();
        }
        return;
    }
    if (::selectionMask == bit(index) && ::primaryIndex == index)
        return;
    selectOnlyModel(index);
    emit modelChanged();
}

// The parameter primaryIndex hides the global of that name, which is why the global is written
// with a leading :: here.
void AppController::applyMultiSelection(qulonglong mask, int primaryIndex)
{
    const int count = ::modelCount;
    if (count <= 0) {
        clearSelection();
    } else {
        std::uint64_t cut = mask;
        // Drops bits beyond the last model: with 3 models, bit(3) - 1 is 7, so a mask of binary
        // 1101 becomes 101. At 64 models the shift would be undefined and there is nothing to cut.
        if (count < 64)
            cut &= bit(count) - 1;
        ::selectionMask = cut;
        const auto selectedWithin = [count, cut](int i) { return i >= 0 && i < count && (cut & bit(i)); };
        // The primary model has to be one of the selected ones. The requested index comes first,
        // then the present primary, then the highest selected index: with models 0 and 2 selected,
        // a request for 3 and a present primary of 1 give 2.
        if (cut == 0)
            ::primaryIndex = -1;
        else if (selectedWithin(primaryIndex))
            ::primaryIndex = primaryIndex;
        else if (!selectedWithin(::primaryIndex))
            ::primaryIndex = highestSelected();
    }
    emit modelChanged();
}

bool AppController::isModelIndexSelected(int index)
{
    // The limit of 64 is tested before bit() so that the shift stays defined.
    return index >= 0 && index < ::modelCount && index < 64 && (::selectionMask & bit(index));
}

int AppController::selectedCount()
{
    int n = 0;
    // Each m &= m - 1 clears the lowest set bit, so the loop runs once per selected model: binary
    // 10110 goes to 10100, 10000 and 0, which counts 3.
    for (std::uint64_t m = ::selectionMask; m; m &= m - 1)
        ++n;
    return n;
}

QString AppController::modelLabel(int index)
{
    return modelName(index);
}

QString AppController::modelName(int index)
{
    if (index < 0 || index >= ::modelCount)
        return QString();
    const QString &name = models[index].name;
    // An unnamed model is labelled by its position counted from 1, so index 2 shows as "#3".
    return name.isEmpty() ? QStringLiteral("#%1").arg(index + 1) : name;
}

int AppController::modelTriangleCount(int index)
{
    if (index < 0 || index >= ::modelCount)
        return 0;
    return models[index].triangleCount;
}

void AppController::undo()
{
    // A drag holds the transforms of its press as its starting point; stepping the history under
    // it would make the drag's own entry restore a state that never was.
    if (!stack || isTransformDragActive())
        return;
    stack->undo();
    // A command may ask for a clear while it is being undone. Clearing at that moment would delete
    // the running command, so it is done here, once the stack has returned.
    flushPendingHistoryClear();
}

void AppController::redo()
{
    if (!stack || isTransformDragActive())
        return;
    stack->redo();
    flushPendingHistoryClear();
}

bool AppController::canUndo()
{
    return stack && stack->canUndo();
}

bool AppController::canRedo()
{
    return stack && stack->canRedo();
}

// The leading :: selects the free function; without it the call would find this member and recurse
// without end.
void AppController::computeFitView(int viewW, int viewH, float rotX, float rotY, float *distance, float *panX,
                                   float *panY)
{
    ::computeFitView(viewW, viewH, rotX, rotY, distance, panX, panY);
}

void AppController::clearUndoHistory()
{
    // Resetting the flag turns a queued flush that arrives later into a no-op, so entries pushed
    // in the meantime survive.
    historyClearPending = false;
    if (stack)
        stack->clear();
    // Emitted explicitly because clearing an already empty stack sends no signal.
    emit undoRedoStateChanged();
}

QUndoStack *AppController::undoStack() const
{
    return stack;
}

void AppController::scheduleHistoryClear()
{
    // One queued call is enough, however many requests come before it runs.
    if (historyClearPending)
        return;
    historyClearPending = true;
    // The stack may be driven from outside (an undo action); then the clear waits for the event
    // loop, which runs only after the stack has finished with the command.
    QMetaObject::invokeMethod(this, &AppController::flushPendingHistoryClear, Qt::QueuedConnection);
}

void AppController::flushPendingHistoryClear()
{
    if (historyClearPending)
        clearUndoHistory();
}

bool AppController::isTransformDragActive()
{
    return transformDragState().active;
}
