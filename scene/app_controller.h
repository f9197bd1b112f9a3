#pragma once

#include "scene/transform_snapshot.h"

#include <QObject>
#include <QString>
#include <QtContainerFwd>

class QUndoStack;
struct DeletedModel;

// Which transform handles the 3D view shows and drags.
enum EditMode : int
{
    EditModeNone = -1,
    EditModeMove = 0,
    EditModeRotate = 1,
    EditModeScale = 2,
};

// The handle drag in progress. There is one per process (a drag belongs to one controller at a
// time); the controller's undo and redo stay away from the models while it is active.
struct TransformDragState
{
    bool active = false;
    bool changed = false;
    int mode = 0;
    int handle = -1;
    int lastX = 0; // press pixel; the ring drag moves it along with the pointer
    int lastY = 0;
    float accumX = 0.0f; // translation applied since the press, mm
    float accumY = 0.0f;
    float accumZ = 0.0f;
    float startScale[64] = {};
    float lastAngle = 0.0f; // ring angle at the previous pointer position, radians
    float pivotX = 0.0f;    // selection pivot at the press, plate frame
    float pivotY = 0.0f;
    float pivotZ = 0.0f;
    TransformSnapshot before;
};

// The process-wide drag state; idle is a default-constructed TransformDragState.
TransformDragState &transformDragState();

// The one object through which the user interface changes the scene. It keeps no copy of the
// model table; positions shown to the user are machine coordinates of the active device, read
// anew at each call.
class AppController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int modelCount READ modelCount NOTIFY modelChanged)
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY modelChanged)
    Q_PROPERTY(bool hasSelection READ hasSelection NOTIFY modelChanged)
    Q_PROPERTY(float posX READ posX WRITE setPosX NOTIFY modelChanged)
    Q_PROPERTY(float posY READ posY WRITE setPosY NOTIFY modelChanged)
    Q_PROPERTY(float posZ READ posZ WRITE setPosZ NOTIFY modelChanged)
    Q_PROPERTY(float rotX READ rotX WRITE setRotX NOTIFY modelChanged)
    Q_PROPERTY(float rotY READ rotY WRITE setRotY NOTIFY modelChanged)
    Q_PROPERTY(float rotZ READ rotZ WRITE setRotZ NOTIFY modelChanged)
    Q_PROPERTY(float scale READ scale WRITE setScale NOTIFY modelChanged)
    Q_PROPERTY(int editMode READ editMode WRITE setEditMode NOTIFY modelChanged)

public:
    explicit AppController(QObject *parent = nullptr);
    ~AppController() override;

    // Properties.
    int modelCount() const;
    int selectedIndex() const;
    bool hasSelection() const;
    float posX() const;
    float posY() const;
    float posZ() const;
    float rotX() const;
    float rotY() const;
    float rotZ() const;
    float scale() const;
    int editMode() const;

    // Each moves, turns or scales every selected model, led by the primary, and makes one undo
    // entry (merged with a quick series of the same kind).
    void setPosX(float value);
    void setPosY(float value);
    void setPosZ(float value);
    void setRotX(float degrees);
    void setRotY(float degrees);
    void setRotZ(float degrees);
    void setScale(float value);
    void setEditMode(int mode);

    Q_INVOKABLE bool importStl(const QString &fileUrlOrPath);
    Q_INVOKABLE void deleteSelected();
    Q_INVOKABLE void deleteOutOfBoundsModels();
    Q_INVOKABLE void copySelectedModel();
    Q_INVOKABLE void pasteModel();
    Q_INVOKABLE void autoArrangeModels(double spacingMm);
    Q_INVOKABLE void rotateAllModelsWorldXAndYDeg(float degX, float degY);
    Q_INVOKABLE bool canPasteModel();
    Q_INVOKABLE bool pickModel(int screenX, int screenY, int viewW, int viewH, double rotX, double rotY,
                               double zoom, double panX, double panY, bool ctrlModifier);
    Q_INVOKABLE bool pickModel(int screenX, int screenY, int viewW, int viewH, double rotX, double rotY,
                               double zoom, double panX, double panY);
    Q_INVOKABLE void selectModel(int index);
    Q_INVOKABLE void applyMultiSelection(qulonglong mask, int primaryIndex);
    Q_INVOKABLE bool isModelIndexSelected(int index);
    Q_INVOKABLE int selectedCount();
    Q_INVOKABLE QString modelLabel(int index);
    Q_INVOKABLE QString modelName(int index);
    Q_INVOKABLE int modelTriangleCount(int index);
    Q_INVOKABLE void undo();
    Q_INVOKABLE void redo();
    Q_INVOKABLE bool canUndo();
    Q_INVOKABLE bool canRedo();

    // Transform handles, for the 3D view. Pixels are device pixels from the top-left corner; the
    // camera is given by the fields of ViewParams.
    int hoverGizmoHandle(int mode, int x, int y, int viewW, int viewH, float rotX, float rotY, float distance,
                         float panX, float panY);
    bool beginTransformDrag(int mode, int x, int y, int viewW, int viewH, float rotX, float rotY,
                            float distance, float panX, float panY, int *handleOut = nullptr);
    void updateTransformDrag(int mode, int handle, int x, int y, int viewW, int viewH, float rotX, float rotY,
                             float distance, float panX, float panY, bool shift);
    void endTransformDrag();

    // Distance and pan that show the whole build volume with a margin; nothing when an output is
    // missing or the viewport is below 4 pixels.
    void computeFitView(int viewW, int viewH, float rotX, float rotY, float *distance, float *panX,
                        float *panY);

    // Empties the undo history and reports it through undoRedoStateChanged.
    void clearUndoHistory();
    // The history; owned by the controller.
    QUndoStack *undoStack() const;
    // Clears the history as soon as the undo stack has returned from the command that asks for it.
    void scheduleHistoryClear();
    // True while a handle drag of any controller runs.
    static bool isTransformDragActive();

signals:
    void toastRequested(const QString &text);
    void modelChanged();
    void sliceDirtyRequested();
    void undoRedoStateChanged();

private:
    void applyRotation(int axis, float degrees);
    void pushTransformCommand(const QString &text, const TransformSnapshot &before);
    void recordRemoval(int index, QVector<DeletedModel> *records, bool *copyFailed);
    void finishDeletion(QVector<DeletedModel> &records, bool copyFailed, const SelectionState &before);

    void flushPendingHistoryClear();

    int currentEditMode = EditModeNone;
    bool historyClearPending = false;
    QUndoStack *stack = nullptr;
};
