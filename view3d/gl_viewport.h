#pragma once

#include "scene/camera_math.h"

#include <QOpenGLWidget>
#include <QPoint>
#include <QPointer>

class AppController;
class QMenu;

// The interactive 3D view of the build scene: keeps the orbit camera, turns the mouse into
// orbiting, panning, zooming, handle drags and picks, and draws each frame through the renderer.
// Every controller call is skipped without a controller; the view then only shows the plate.
class GLViewport : public QOpenGLWidget
{
    Q_OBJECT

public:
    explicit GLViewport(AppController *controller, QWidget *parent = nullptr);
    ~GLViewport() override;

    // The view's copy of the edit mode (-1 none, 0 move, 1 rotate, 2 scale): which handles are
    // drawn and dragged.
    void setEditMode(int mode);

    // The camera as handed to the renderer and the controller (view size in device pixels).
    ViewParams viewParams() const;
    int currentEditMode() const { return editMode; }
    int hoveredHandleIndex() const { return hoveredHandle; }
    bool isFitPending() const { return needsFit; }

public slots:
    // Fits the camera to the build volume again on the next paint (the device may have changed).
    void refreshCubeCenterPan();

protected:
    void initializeGL() override;
    void resizeGL(int w, int h) override;
    void paintGL() override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

    void showContextMenu();

private:
    QPoint devicePixel(const QPoint &logical) const;
    void pickAtPixel(const QPoint &logical, bool ctrl);
    void repaintBurst(const QPointer<QMenu> &menu);

    AppController *controller;
    float rotX = 20.0f;
    float rotY = 230.0f;
    float distance = 250.0f;
    float panX = 0.0f;
    float panY = 0.0f;
    bool needsFit = true;
    int editMode = -1;
    int hoveredHandle = -1;
    bool orbiting = false;
    bool panning = false;
    bool dragging = false;
    bool moved = false;
    int dragHandle = -1;
    QPoint pressPos;
    QPoint lastPos;
    QPoint rightPressPos;
};
