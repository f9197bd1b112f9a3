#pragma once

#include "scene/model_copy.h"
#include "scene/transform_snapshot.h"

#include <QUndoCommand>
#include <QVector>

#include <cstdint>
#include <functional>

class AppController;

// Milliseconds of a monotonic clock, the time base of merging undo entries. A step of the wall
// clock must neither merge unrelated edits nor split a quick series of them.
qint64 undoClockMs();
// Replaces the clock (tests); an empty function restores the monotonic clock.
void setUndoClockForTests(std::function<qint64()> clock);

// Every command is pushed after its change was made, so the first redo (the one push makes) is
// skipped.
class TransformUndoCommand : public QUndoCommand
{
public:
    static constexpr int commandId = 17234;
    static constexpr qint64 mergeWindowMs = 700;

    TransformUndoCommand(AppController *controller, const QString &text, const TransformSnapshot &before,
                         const TransformSnapshot &after, std::uint64_t changedMask, qint64 timestampMs);

    void undo() override;
    void redo() override;
    int id() const override;
    bool mergeWith(const QUndoCommand *other) override;

    const TransformSnapshot &before() const { return beforeSnapshot; }
    const TransformSnapshot &after() const { return afterSnapshot; }
    std::uint64_t changedMask() const { return mask; }
    qint64 timestampMs() const { return stamp; }

private:
    AppController *controller;
    bool skipFirstRedo = true;
    TransformSnapshot beforeSnapshot;
    TransformSnapshot afterSnapshot;
    std::uint64_t mask;
    qint64 stamp;
};

class PasteUndoCommand : public QUndoCommand
{
public:
    PasteUndoCommand(AppController *controller, int index, const ModelCopy &copy,
                     const SelectionState &before, const SelectionState &after);

    void undo() override;
    void redo() override;

private:
    AppController *controller;
    bool skipFirstRedo = true;
    int index;
    ModelCopy copy;
    SelectionState before;
    SelectionState after;
};

class DeleteUndoCommand : public QUndoCommand
{
public:
    // records sorted by index ascending.
    DeleteUndoCommand(AppController *controller, const QVector<DeletedModel> &records,
                      const SelectionState &before, const SelectionState &after);

    void undo() override;
    void redo() override;

private:
    AppController *controller;
    bool skipFirstRedo = true;
    QVector<DeletedModel> records;
    SelectionState before;
    SelectionState after;
};
