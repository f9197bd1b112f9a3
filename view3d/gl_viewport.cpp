/*
 * Turns mouse input into camera changes and controller calls, and draws the scene from the camera
 * kept here. Camera changes alter members and request an update; paintGL reads them later and
 * settles a pending fit before it draws. A press decides between a handle drag and a camera
 * gesture, moves carry it on, and the release ends it or turns it into a pick or the context menu.
 * Positions and view size go to the controller in device pixels, while the click and orbit
 * thresholds are compared in logical pixels.
 */
#include "view3d/gl_viewport.h"

#include "scene/app_controller.h"
#include "scene/device_settings.h"
#include "view3d/context_menu_style.h"
#include "view3d/render_state.h"
#include "view3d/renderer.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QStyle>
#include <QSurfaceFormat>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {
constexpr float startRotX = 20.0f;
constexpr float startRotY = 230.0f;
constexpr float startDistance = 250.0f;
constexpr float orbitDegreesPerPixel = 0.6f;
constexpr float panMmPerPixel = 0.18f;
constexpr int orbitStartManhattanPx = 13; // a press that moves farther than this orbits
constexpr int menuClickManhattanPx = 10;  // a right press that moves at most this opens the menu
constexpr float minDistance = 20.0f;
constexpr float maxDistance = 2000.0f;

// Rounds down but never below 1, so a collapsed widget still yields a usable view size: 101 at
// ratio 1.5 gives 151, and 0 gives 1.
int viewPixels(int logical, qreal ratio)
{
    return std::max(1, static_cast<int>(std::floor(logical * ratio)));
}
} // namespace

GLViewport::GLViewport(AppController *controller, QWidget *parent)
    : QOpenGLWidget(parent), controller(controller)
{
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, Qt sends moves only while a button is held, and the handle under a free
    // pointer would not be found.
    setMouseTracking(true);
    setStyleSheet(QStringLiteral("GLViewport { background-color: rgb(237, 240, 247); }"));
}

GLViewport::~GLViewport() = default;

void GLViewport::setEditMode(int mode)
{
    editMode = mode;
    update();
}

void GLViewport::refreshCubeCenterPan()
{
    needsFit = true;
    update();
}

ViewParams GLViewport::viewParams() const
{
    const qreal ratio = devicePixelRatioF();
    ViewParams view;
    view.viewW = viewPixels(width(), ratio);
    view.viewH = viewPixels(height(), ratio);
    view.rotX = rotX;
    view.rotY = rotY;
    view.distance = distance;
    view.panX = panX;
    view.panY = panY;
    return view;
}

// Rounds to the nearest pixel, where viewPixels rounds down: 7 at ratio 1.5 gives 11 here and 10
// there.
QPoint GLViewport::devicePixel(const QPoint &logical) const
{
    const qreal ratio = devicePixelRatioF();
    return QPoint(qRound(logical.x() * ratio), qRound(logical.y() * ratio));
}

void GLViewport::initializeGL()
{
    QOpenGLContext *context = QOpenGLContext::currentContext();
    if (!context)
        return;
    const QSurfaceFormat format = context->format();
    qInfo("GL viewport initialized. profile=%d version=%d.%d", static_cast<int>(format.profile()),
          format.majorVersion(), format.minorVersion());
}

void GLViewport::resizeGL(int, int) {}

void GLViewport::paintGL()
{
    const ViewParams sized = viewParams();
    // A widget that is still tiny leaves needsFit set, so a later paint does the fit. The angles
    // are input here; the fit replaces distance and pan.
    if (needsFit && controller && width() > 7 && height() > 7) {
        float fitDistance = distance;
        float fitPanX = 0.0f;
        float fitPanY = 0.0f;
        controller->computeFitView(sized.viewW, sized.viewH, rotX, rotY, &fitDistance, &fitPanX, &fitPanY);
        distance = fitDistance;
        panX = fitPanX;
        panY = fitPanY;
        needsFit = false;
    }

    RenderState state;
    state.plateRotationDeg = 0.0f;
    state.gizmoMode = editMode;
    state.activeHandle = hoveredHandle;
    state.showGizmo = editMode >= 0 && editMode <= 2;
    double w = 0.0, d = 0.0, h = 0.0;
    activeFormingSize(&w, &d, &h);
    state.sizeX = w;
    state.sizeY = d;
    state.sizeZ = h;
    platformOriginOffset(activePlatformOrigin(), w, d, &state.originX, &state.originY);
    // The camera is read again instead of reusing sized, because the fit above may have changed
    // distance and pan.
    legacyRenderScene(viewParams(), state);
}

void GLViewport::mousePressEvent(QMouseEvent *event)
{
    // Another button pressed during a handle drag: the view lets go of the drag below, so the
    // controller finishes it too (its entry is recorded and undo is no longer held back by it).
    if (dragging && controller)
        controller->endTransformDrag();
    pressPos = lastPos = event->pos();
    // Each press starts from a clean state, so flags of an earlier gesture cannot leak into this
    // one. With moved false, a left release counts as a click until the orbit threshold is passed.
    orbiting = panning = dragging = moved = false;
    dragHandle = -1;

    // The left button tries the handles first. When none is hit, nothing starts yet: the press can
    // still become an orbit in mouseMoveEvent or a pick in mouseReleaseEvent.
    if (event->button() == Qt::LeftButton && controller) {
        const ViewParams view = viewParams();
        const QPoint p = devicePixel(event->pos());
        int handle = -1;
        if (controller->beginTransformDrag(editMode, p.x(), p.y(), view.viewW, view.viewH, view.rotX,
                                           view.rotY, view.distance, view.panX, view.panY, &handle) &&
            handle >= 0) {
            dragging = true;
            dragHandle = hoveredHandle = handle;
            update();
            return;
        }
    }
    if (event->button() == Qt::MiddleButton) {
        panning = true;
    } else if (event->button() == Qt::RightButton) {
        // The pan starts at once, although a release within 10 pixels of this point still opens
        // the menu. A slightly shaky right click can therefore shift the view a little.
        panning = true;
        rightPressPos = event->pos();
    }
}

void GLViewport::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint delta = event->pos() - lastPos;
    // Updated before the early returns below; a branch that left it behind would make the next
    // delta too large and the view would jump.
    lastPos = event->pos();
    const ViewParams view = viewParams();

    // A handle drag owns the pointer: the camera must not turn underneath it.
    if (dragging) {
        if (controller) {
            const QPoint p = devicePixel(event->pos());
            controller->updateTransformDrag(editMode, dragHandle, p.x(), p.y(), view.viewW, view.viewH,
                                            view.rotX, view.rotY, view.distance, view.panX, view.panY,
                                            event->modifiers() & Qt::ShiftModifier);
        }
        update();
        return;
    }

    const bool left = event->buttons() & Qt::LeftButton;
    if (orbiting && left) {
        // Moving 100 pixels to the right lowers rotY by 60 degrees, with no wrapping. rotX stops
        // at 89 either way, just short of a right angle: from the starting 20 degrees that takes
        // 115 pixels downwards.
        rotY -= orbitDegreesPerPixel * delta.x();
        rotX = std::clamp(rotX + orbitDegreesPerPixel * delta.y(), -89.0f, 89.0f);
        update();
        return;
    }
    // The length is the sum of both axes: 7 across and 6 down make 13 and stay a click, 7 and 7
    // make 14 and start the orbit.
    if (!orbiting && left && (event->pos() - pressPos).manhattanLength() > orbitStartManhattanPx) {
        // The turn starts with the next move, so the press position itself never jumps.
        orbiting = true;
        // Keeps the release that ends this orbit from picking a model.
        moved = true;
    }
    // The pan does not depend on the zoom: 100 pixels are 18 mm at any distance. Y is subtracted
    // because widget coordinates grow downwards. Handles are not looked up while a pan runs.
    if (panning && (event->buttons() & (Qt::RightButton | Qt::MiddleButton))) {
        panX += panMmPerPixel * delta.x();
        panY -= panMmPerPixel * delta.y();
    } else if (controller) {
        const QPoint p = devicePixel(event->pos());
        hoveredHandle =
            controller->hoverGizmoHandle(editMode, p.x(), p.y(), view.viewW, view.viewH, view.rotX, view.rotY,
                                         view.distance, view.panX, view.panY);
    }
    update();
}

// Needs a controller; both callers test for one first. Mouse events arrive without a current
// OpenGL context, so the pick is wrapped in makeCurrent and doneCurrent.
void GLViewport::pickAtPixel(const QPoint &logical, bool ctrl)
{
    const ViewParams view = viewParams();
    const QPoint p = devicePixel(logical);
    makeCurrent();
    controller->pickModel(p.x(), p.y(), view.viewW, view.viewH, view.rotX, view.rotY, view.distance,
                          view.panX, view.panY, ctrl);
    doneCurrent();
}

void GLViewport::mouseReleaseEvent(QMouseEvent *event)
{
    // The release of whichever button ends the drag, and the return keeps it from also picking a
    // model or opening the menu.
    if (controller && dragging) {
        controller->endTransformDrag();
        dragging = false;
        dragHandle = -1;
        update();
        return;
    }
    if (event->button() == Qt::LeftButton && controller) {
        if (!moved)
            pickAtPixel(event->pos(), event->modifiers() & Qt::ControlModifier);
        moved = false;
    }
    if (event->button() == Qt::RightButton && controller &&
        (event->pos() - rightPressPos).manhattanLength() <= menuClickManhattanPx) {
        // The controller's mode decides here, not the view's copy; both are then reset together so
        // that drawing and dragging agree with it.
        if (controller->editMode() >= 0) {
            // In an edit mode the right click only leaves it.
            controller->setEditMode(-1);
            editMode = -1;
            panning = false;
            update();
            return;
        }
        // A multi-selection survives the click that opens the menu for it.
        if (controller->selectedCount() <= 1)
            pickAtPixel(event->pos(), false);
        // Opened from the event loop, after this handler has returned. The early return leaves
        // panning set, and the menu clears it when it hides.
        QTimer::singleShot(0, this, &GLViewport::showContextMenu);
        return;
    }
    if (event->button() == Qt::LeftButton)
        orbiting = false;
    else if (event->button() == Qt::RightButton || event->button() == Qt::MiddleButton)
        panning = false;
    update();
}

void GLViewport::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::MiddleButton) {
        // The base class handles a double click as another press, so the second click of a quick
        // left pair can still grab a handle or pick.
        QOpenGLWidget::mouseDoubleClickEvent(event);
        return;
    }
    event->accept();
    // The angles must be back in place before the next paint, since the fit is computed from them.
    // Distance and pan are then replaced by the fit, and the values set here remain only if there
    // is no controller to do it.
    rotX = startRotX;
    rotY = startRotY;
    distance = startDistance;
    panX = panY = 0.0f;
    panning = false;
    needsFit = true;
    update();
}

void GLViewport::wheelEvent(QWheelEvent *event)
{
    // qRound takes halves upwards for negative values too, so -4 / 8 gives 0.
    const int ny = qRound(event->angleDelta().y() / 8.0);
    const int nx = qRound(event->angleDelta().x() / 8.0);
    if (nx == 0 && ny == 0)
        return;
    // Wheel angles come in eighths of a degree: a usual notch of 120 gives 15, which brings the
    // camera from 250 to 235.
    distance = std::clamp(distance - static_cast<float>(ny), minDistance, maxDistance);
    update();
}

void GLViewport::showContextMenu()
{
    if (!controller)
        return;
    QWidget *owner = window() ? window() : this;
    auto *menu = new QMenu(owner);
    // QWidget::setStyle does not take ownership, so the shared style outlives this menu.
    if (QStyle *style = contextMenuStyle())
        menu->setStyle(style);
    // popup returns while the menu is still open, so the menu lives on the heap and deletes itself
    // on closing.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setAttribute(Qt::WA_TranslucentBackground, false);
    menu->setWindowOpacity(1.0);

    QAction *selectAll = menu->addAction(tr("选中所有模型"));
    QAction *move = menu->addAction(tr("移动"));
    QAction *rotate = menu->addAction(tr("旋转"));
    menu->addSeparator();
    QAction *copy = menu->addAction(tr("复制"));
    QAction *paste = menu->addAction(tr("粘贴"));
    menu->addSeparator();
    QAction *deleteSelected = menu->addAction(tr("删除选中"));
    QAction *deleteOutside = menu->addAction(tr("删除范围外模型"));

    // The entries are enabled once, for the state at opening; they do not follow later changes
    // while the menu is up.
    const int count = controller->modelCount();
    const bool selection = controller->hasSelection();
    selectAll->setEnabled(count > 0);
    deleteOutside->setEnabled(count > 0);
    paste->setEnabled(controller->canPasteModel());
    move->setEnabled(selection);
    rotate->setEnabled(selection);
    copy->setEnabled(selection);
    deleteSelected->setEnabled(selection);

    // A guarded pointer, because an entry can be triggered after the controller is gone; each
    // handler tests it before use.
    QPointer<AppController> target = controller;
    connect(selectAll, &QAction::triggered, this, [this, target] {
        if (!target)
            return;
        const int n = target->modelCount();
        // One bit for each model: 3 models give 7, none gives 0. Shifting a 64-bit value by 64 is
        // undefined, so 64 or more models take the full mask directly.
        const std::uint64_t mask = n >= 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << std::max(0, n)) - 1;
        target->applyMultiSelection(mask, 0);
        update();
    });
    // Sets the mode on both sides: painting and dragging use the view's copy, while the right
    // click asks the controller.
    auto enterMode = [this, target](int mode) {
        if (!target)
            return;
        target->setEditMode(mode);
        setEditMode(mode);
    };
    connect(move, &QAction::triggered, this, [enterMode] { enterMode(0); });
    connect(rotate, &QAction::triggered, this, [enterMode] { enterMode(1); });
    connect(copy, &QAction::triggered, this, [this, target] {
        if (target)
            target->copySelectedModel();
        update();
    });
    connect(paste, &QAction::triggered, this, [this, target] {
        if (target)
            target->pasteModel();
        update();
    });
    connect(deleteSelected, &QAction::triggered, this, [this, target] {
        if (target)
            target->deleteSelected();
        update();
    });
    connect(deleteOutside, &QAction::triggered, this, [this, target] {
        if (target)
            target->deleteOutOfBoundsModels();
        update();
    });

    // Also reached when the menu is dismissed without a choice, so the pan flag left by the
    // opening click is cleared in either case.
    connect(menu, &QMenu::aboutToHide, this, [this] {
        panning = false;
        update();
    });
    const QPointer<QMenu> guarded = menu;
    connect(menu, &QMenu::aboutToShow, this, [this, guarded] { repaintBurst(guarded); });
    menu->popup(QCursor::pos());
    repaintBurst(guarded);
}

void GLViewport::repaintBurst(const QPointer<QMenu> &menu)
{
    // Some compositors leave the area under a freshly opened menu (and the menu itself) stale for
    // a few frames; repainting for the first 100 ms covers that.
    auto step = [this, menu] {
        update();
        repaint();
        QWidget *top = window();
        if (top && top != this) {
            top->update();
            top->repaint();
        }
        if (menu) {
            menu->setAttribute(Qt::WA_TranslucentBackground, false);
            menu->update();
            menu->repaint();
        }
    };
    step();
    // With this as context object, timers still pending are dropped when the view is destroyed.
    for (int ms : {1, 8, 16, 24, 32, 48, 64, 100})
        QTimer::singleShot(ms, this, step);
}
