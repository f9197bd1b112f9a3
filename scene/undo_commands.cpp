#include "scene/undo_commands.h"

#include "scene/app_controller.h"
#include "scene/model_table.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstdlib>

namespace {

std::function<qint64()> &clockOverride()
{
    static std::function<qint64()> clock;
    return clock;
}

void emitModelSignals(AppController *controller)
{
    if (!controller)
        return;
    emit controller->modelChanged();
    emit controller->sliceDirtyRequested();
}

} // namespace

qint64 undoClockMs()
{
    const std::function<qint64()> &clock = clockOverride();
    if (clock)
        return clock();
    static QElapsedTimer timer;
    if (!timer.isValid())
        timer.start();
    return timer.elapsed();
}

void setUndoClockForTests(std::function<qint64()> clock)
{
    clockOverride() = std::move(clock);
}

TransformUndoCommand::TransformUndoCommand(AppController *controller, const QString &text,
                                           const TransformSnapshot &before, const TransformSnapshot &after,
                                           std::uint64_t changedMask, qint64 timestampMs)
    : QUndoCommand(text), controller(controller), beforeSnapshot(before), afterSnapshot(after),
      mask(changedMask), stamp(timestampMs)
{
}

void TransformUndoCommand::undo()
{
    if (applyTransformSnapshot(beforeSnapshot))
        emitModelSignals(controller);
}

void TransformUndoCommand::redo()
{
    if (skipFirstRedo) {
        skipFirstRedo = false;
        return;
    }
    if (applyTransformSnapshot(afterSnapshot))
        emitModelSignals(controller);
}

int TransformUndoCommand::id() const
{
    return commandId;
}

bool TransformUndoCommand::mergeWith(const QUndoCommand *other)
{
    if (!other || other->id() != commandId)
        return false;
    const auto *next = static_cast<const TransformUndoCommand *>(other);
    if (next->controller != controller || next->mask != mask ||
        next->beforeSnapshot.count != beforeSnapshot.count)
        return false;
    // Only a later edit within the window merges: a clock that went backwards (or a stamp from
    // another time base) must not fold an unrelated edit into this one.
    const qint64 gap = next->stamp - stamp;
    if (gap < 0 || gap > mergeWindowMs)
        return false;
    afterSnapshot = next->afterSnapshot;
    stamp = next->stamp;
    return true;
}

PasteUndoCommand::PasteUndoCommand(AppController *controller, int index, const ModelCopy &copy,
                                   const SelectionState &before, const SelectionState &after)
    : QUndoCommand(QObject::tr("粘贴")), controller(controller), index(index), copy(copy), before(before),
      after(after)
{
}

void PasteUndoCommand::undo()
{
    if (index >= 0 && index < modelCount)
        removeModelAt(index);
    restoreSelectionState(before);
    emitModelSignals(controller);
}

void PasteUndoCommand::redo()
{
    if (skipFirstRedo) {
        skipFirstRedo = false;
        return;
    }
    if (!insertModelCopyAt(std::min(index, modelCount), copy))
        return;
    restoreSelectionState(after);
    emitModelSignals(controller);
}

DeleteUndoCommand::DeleteUndoCommand(AppController *controller, const QVector<DeletedModel> &records,
                                     const SelectionState &before, const SelectionState &after)
    : QUndoCommand(QObject::tr("删除")), controller(controller), records(records), before(before),
      after(after)
{
}

void DeleteUndoCommand::undo()
{
    // All or nothing: a model put back while a later one fails would shift the indices that the
    // redo removes by, so it would take out the wrong models. Every block is made before the
    // table is touched.
    QVector<Triangle *> blocks;
    blocks.reserve(records.size());
    bool ok = modelCount + records.size() <= maxModelCount;
    for (int i = 0; ok && i < records.size(); ++i) {
        Triangle *block = allocateModelBlock(records.at(i).copy);
        if (!block)
            ok = false;
        else
            blocks.append(block);
    }
    if (!ok) {
        for (Triangle *block : blocks)
            std::free(block);
        // Nothing was put back; the stack drops this entry when undo returns, and the rest of the
        // history, which may refer to the models this entry should have restored, goes too.
        setObsolete(true);
        if (controller)
            controller->scheduleHistoryClear();
        emitModelSignals(controller);
        return;
    }
    for (int i = 0; i < records.size(); ++i) {
        const int at = std::max(0, std::min(records.at(i).index, modelCount));
        insertModelCopyWithBlock(at, records.at(i).copy, blocks.at(i));
    }
    restoreSelectionState(before);
    emitModelSignals(controller);
}

void DeleteUndoCommand::redo()
{
    if (skipFirstRedo) {
        skipFirstRedo = false;
        return;
    }
    for (int i = records.size() - 1; i >= 0; --i) {
        const int at = records.at(i).index;
        if (at >= 0 && at < modelCount)
            removeModelAt(at);
    }
    restoreSelectionState(after);
    emitModelSignals(controller);
}
