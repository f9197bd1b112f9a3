/*
 * Sends mouse and wheel events straight to an 800 x 600 GLViewport and checks what they do to the
 * camera, the selection, the edit mode, the context menu and the undo history. The model table and
 * the drag state are global, so init() resets them before it builds a controller and a view, and
 * draws one frame to settle the camera. Tests then turn model positions into pixels with
 * modelPixel() or pixelOf(), which hold only for the camera at that moment, so they are computed
 * before the drag or click that uses them.
 */
#include "scene/app_controller.h"
#include "scene/camera_math.h"
#include "scene/model_table.h"
#include "scene/transform_handles.h"
#include "scene/world_bounds.h"
#include "view3d/gl_viewport.h"

#include "../scene/controller_fixtures.h"
#include "../scene/placed_models.h"
#include "test_support.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QUndoStack>
#include <QWheelEvent>

#include <memory>

namespace {

// Delivery is synchronous: the view has handled the event when this returns. As the window system
// is bypassed, positions outside the widget work too. `buttons` is the state after the event, so a
// press includes its own button and a release does not.
void sendMouse(QWidget *w, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons, QPoint pos,
               Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QMouseEvent event(type, QPointF(pos), QPointF(pos), QPointF(w->mapToGlobal(pos)), button, buttons, mods);
    QCoreApplication::sendEvent(w, &event);
}

void press(QWidget *w, Qt::MouseButton b, QPoint p, Qt::KeyboardModifiers m = Qt::NoModifier)
{
    sendMouse(w, QEvent::MouseButtonPress, b, b, p, m);
}

// Reports no button as held afterwards, which fits gestures with one button. Tests that hold two
// at once call sendMouse() directly.
void release(QWidget *w, Qt::MouseButton b, QPoint p, Qt::KeyboardModifiers m = Qt::NoModifier)
{
    sendMouse(w, QEvent::MouseButtonRelease, b, Qt::NoButton, p, m);
}

// Qt expects NoButton as the cause of a move; the buttons being held go in the second argument.
void moveTo(QWidget *w, Qt::MouseButtons held, QPoint p, Qt::KeyboardModifiers m = Qt::NoModifier)
{
    sendMouse(w, QEvent::MouseMove, Qt::NoButton, held, p, m);
}

void click(QWidget *w, Qt::MouseButton b, QPoint p, Qt::KeyboardModifiers m = Qt::NoModifier)
{
    press(w, b, p, m);
    release(w, b, p, m);
}

// `angle` is in eighths of a degree, so 120 is one notch of a common wheel. The pixel delta stays
// null.
void wheel(QWidget *w, QPoint angle)
{
    const QPoint p(10, 10);
    QWheelEvent event(QPointF(p), QPointF(w->mapToGlobal(p)), QPoint(), angle, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(w, &event);
}

// Logical pixel of a plate-frame point in the view's current camera.
QPoint pixelOf(const GLViewport &view, float x, float y, float z)
{
    // A point that cannot be projected gives (-1, -1), which lies outside the widget and so fails
    // a rect().contains() check.
    float px = 0, py = 0;
    if (!projectToViewport(view.viewParams(), x, y, z, &px, &py))
        return QPoint(-1, -1);
    // The projection yields device pixels while mouse events use logical ones: at a ratio of 2,
    // device x 300 becomes 150.
    const qreal ratio = view.devicePixelRatioF();
    return QPoint(qRound(px / ratio), qRound(py / ratio));
}

// Aims at the centre of the top of the model's box. Bounds are cached, so after writing to
// models[] directly call clearWorldBoundsCache() before this.
QPoint modelPixel(const GLViewport &view, int index)
{
    WorldBox box;
    if (!modelWorldBounds(index, &box))
        return QPoint(-1, -1);
    return pixelOf(view, box.centerX(), box.centerY(), box.maxZ);
}

// Polls for up to 50 x 10 ms and returns null if no menu shows, so a test that expects none spends
// about half a second here. Events run meanwhile. Hidden menus are skipped because a closed one
// can exist until its deferred deletion.
QMenu *openMenu(QWidget *view)
{
    QMenu *found = nullptr;
    for (int i = 0; i < 50 && !found; ++i) {
        QTest::qWait(10);
        const auto menus = view->window()->findChildren<QMenu *>();
        for (QMenu *m : menus)
            if (m->isVisible())
                found = m;
    }
    return found;
}

} // namespace

class GLViewportTest : public QObject
{
    Q_OBJECT

private:
    // The view is built on the controller's raw pointer, so the controller is declared first and
    // thereby destroyed last. cleanup() keeps the same order.
    std::unique_ptr<AppController> controller;
    std::unique_ptr<GLViewport> view;
    // A spot on the plate's near edge region where no model stands.
    QPoint empty() const { return QPoint(20, 20); }

private slots:
    void init()
    {
        // Device, table and drag state are set before the controller and view exist, so nothing
        // left by an earlier case reaches them.
        ctlfix::setActiveDevice(150, 120, 100, 2);
        clearTable();
        // A case that fails in the middle of a drag would otherwise leave the drag active for the
        // next one.
        transformDragState() = TransformDragState();
        controller = std::make_unique<AppController>();
        view = std::make_unique<GLViewport>(controller.get());
        view->resize(800, 600);
        view->show();
        // The view must be exposed before the frame is grabbed. That frame carries out the pending
        // fit, without which later pixel positions would not match the camera.
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        view->grabFramebuffer(); // first frame: the camera is fitted to the volume
        QVERIFY(!view->isFitPending());
    }
    void cleanup()
    {
        view.reset();
        controller.reset();
        clearTable();
    }

    void startValues();
    void clickPicksAndCtrlToggles();
    void orbitStartsAfterThirteenPixels();
    void orbitClampsElevation();
    void rightDragPans();
    void wheelSteps_data();
    void wheelSteps();
    void menuEntries_data();
    void menuEntries();
    void menuSelectAllAndMove();
    void rightClickLeavesEditMode();
    void handleDragDoesNotOrbit();
    void secondButtonEndsHandleDrag_data();
    void secondButtonEndsHandleDrag();
    void middleDoubleClickResets();
};

void GLViewportTest::startValues()
{
    // No frame is drawn for this view, so these are the raw start values, not those of a fit.
    GLViewport fresh(nullptr);
    const ViewParams v = fresh.viewParams();
    QCOMPARE(v.rotX, 20.0f);
    QCOMPARE(v.rotY, 230.0f);
    QCOMPARE(v.distance, 250.0f);
    QCOMPARE(v.panX, 0.0f);
    QCOMPARE(v.panY, 0.0f);
    QVERIFY(fresh.isFitPending());
    QCOMPARE(fresh.currentEditMode(), -1);
    QCOMPARE(fresh.focusPolicy(), Qt::StrongFocus);
    QVERIFY(fresh.hasMouseTracking());
    // Without a controller a click and a drag change nothing and do not crash.
    fresh.resize(200, 200);
    click(&fresh, Qt::LeftButton, QPoint(100, 100));
    press(&fresh, Qt::LeftButton, QPoint(100, 100));
    // This move of 30 px passes the threshold but does not turn the camera. The next 10 px do, at
    // 0.6 degrees per pixel: 230 - 6 = 224.
    moveTo(&fresh, Qt::LeftButton, QPoint(130, 100));
    moveTo(&fresh, Qt::LeftButton, QPoint(140, 100));
    release(&fresh, Qt::LeftButton, QPoint(140, 100));
    QCOMPARE(fresh.viewParams().rotY, 230.0f - 6.0f);

    view->setEditMode(2);
    QCOMPARE(view->currentEditMode(), 2);
    // init() had completed the fit, so a pending one here comes from this call.
    view->refreshCubeCenterPan();
    QVERIFY(view->isFitPending());
}

void GLViewportTest::clickPicksAndCtrlToggles()
{
    addBoxModel(20, 20, 20);
    addBoxModel(20, 20, 20);
    models[0].posX = -25.0f;
    models[1].posX = 25.0f;
    // The positions were written past the controller, so cached bounds would still place both
    // boxes where they were added.
    clearWorldBoundsCache();
    const QPoint a = modelPixel(*view, 0), b = modelPixel(*view, 1);
    // Guards the rest of the test: a pixel outside the view would make the clicks below prove
    // nothing.
    QVERIFY(view->rect().contains(a) && view->rect().contains(b));

    click(view.get(), Qt::LeftButton, a);
    QCOMPARE(controller->selectedIndex(), 0);
    QCOMPARE(controller->selectedCount(), 1);
    // Ctrl adds the second model and makes it the current one. Ctrl on the first, already
    // selected, then takes it out and leaves model 1.
    click(view.get(), Qt::LeftButton, b, Qt::ControlModifier);
    QCOMPARE(controller->selectedCount(), 2);
    QCOMPARE(controller->selectedIndex(), 1);
    click(view.get(), Qt::LeftButton, a, Qt::ControlModifier);
    QCOMPARE(controller->selectedCount(), 1);
    QVERIFY(controller->isModelIndexSelected(1));
    // Ctrl on empty space keeps the selection; a plain click there clears it.
    click(view.get(), Qt::LeftButton, empty(), Qt::ControlModifier);
    QCOMPARE(controller->selectedCount(), 1);
    click(view.get(), Qt::LeftButton, empty());
    QCOMPARE(controller->selectedCount(), 0);
}

void GLViewportTest::orbitStartsAfterThirteenPixels()
{
    addBoxModel(20, 20, 20);
    const QPoint m = modelPixel(*view, 0);
    const ViewParams start = view->viewParams();

    // 13 px (Manhattan) is still a click: no turn, and the release picks.
    press(view.get(), Qt::LeftButton, m);
    // 7 + 6 and 6 + 7 are both 13, the largest distance that still counts as a click.
    moveTo(view.get(), Qt::LeftButton, m + QPoint(7, 6));
    moveTo(view.get(), Qt::LeftButton, m + QPoint(6, 7));
    QCOMPARE(view->viewParams().rotY, start.rotY);
    QCOMPARE(view->viewParams().rotX, start.rotX);
    release(view.get(), Qt::LeftButton, m);
    QCOMPARE(controller->selectedIndex(), 0);

    // 14 px starts the orbit, and the camera turns from the following move on.
    press(view.get(), Qt::LeftButton, empty());
    moveTo(view.get(), Qt::LeftButton, empty() + QPoint(7, 7));
    QCOMPARE(view->viewParams().rotY, start.rotY);
    // Measured from the previous move at (7, 7), this is 10 px right and 5 px up. At 0.6 degrees
    // per pixel that takes 6 from rotY and 3 from rotX.
    moveTo(view.get(), Qt::LeftButton, empty() + QPoint(17, 2));
    QVERIFY(std::abs(view->viewParams().rotY - (start.rotY - 6.0f)) < 1e-4f);
    QVERIFY(std::abs(view->viewParams().rotX - (start.rotX - 3.0f)) < 1e-4f);
    // After an orbit the release does not pick (the model would otherwise be deselected).
    release(view.get(), Qt::LeftButton, empty() + QPoint(17, 2));
    // The release was over empty space, where a plain click would have cleared the selection.
    QCOMPARE(controller->selectedIndex(), 0);
}

void GLViewportTest::orbitClampsElevation()
{
    press(view.get(), Qt::LeftButton, QPoint(400, 100));
    moveTo(view.get(), Qt::LeftButton, QPoint(400, 120));
    // 380 px down would add 228 degrees, far past the limit of 89.
    moveTo(view.get(), Qt::LeftButton, QPoint(400, 500));
    QCOMPARE(view->viewParams().rotX, 89.0f);
    // 500 px up would take off 300 degrees, which already reaches -89. The following move, to a
    // point above the widget, must not go beyond it.
    moveTo(view.get(), Qt::LeftButton, QPoint(400, 0));
    moveTo(view.get(), Qt::LeftButton, QPoint(400, -600));
    QCOMPARE(view->viewParams().rotX, -89.0f);
    release(view.get(), Qt::LeftButton, QPoint(400, -600));
}

void GLViewportTest::rightDragPans()
{
    const ViewParams start = view->viewParams();
    press(view.get(), Qt::RightButton, QPoint(300, 300));
    moveTo(view.get(), Qt::RightButton, QPoint(320, 290));
    // Panning has no threshold: the first move counts in full. At 0.18 per pixel, 20 px right give
    // 3.6 and 10 px up give +1.8.
    QVERIFY(std::abs(view->viewParams().panX - (start.panX + 3.6f)) < 1e-4f);
    QVERIFY(std::abs(view->viewParams().panY - (start.panY + 1.8f)) < 1e-4f);
    release(view.get(), Qt::RightButton, QPoint(320, 290));
    // A right button that was dragged must not open the menu on release.
    QVERIFY(!openMenu(view.get()));
    // Released, the pointer no longer pans.
    moveTo(view.get(), Qt::NoButton, QPoint(360, 250));
    QVERIFY(std::abs(view->viewParams().panX - (start.panX + 3.6f)) < 1e-4f);

    press(view.get(), Qt::MiddleButton, QPoint(300, 300));
    moveTo(view.get(), Qt::MiddleButton, QPoint(290, 300));
    // The middle button pans as well: 10 px left take 1.8 off the 3.6 reached before. Such a short
    // move would not yet start an orbit.
    QVERIFY(std::abs(view->viewParams().panX - (start.panX + 1.8f)) < 1e-4f);
    release(view.get(), Qt::MiddleButton, QPoint(290, 300));
}

void GLViewportTest::wheelSteps_data()
{
    QTest::addColumn<float>("start");
    QTest::addColumn<QPoint>("angle");
    QTest::addColumn<float>("expected");
    // The distance changes by angle / 8, rounded, with halves going up: 120 gives 15, 3 gives
    // 0.375 and so 0, -4 gives -0.5 and so 0, 4 gives 0.5 and so 1.
    QTest::newRow("one notch in") << 250.0f << QPoint(0, 120) << 235.0f;
    QTest::newRow("one notch out") << 250.0f << QPoint(0, -120) << 265.0f;
    QTest::newRow("3 rounds to 0") << 250.0f << QPoint(0, 3) << 250.0f;
    QTest::newRow("-4 rounds up to 0") << 250.0f << QPoint(0, -4) << 250.0f;
    QTest::newRow("4 rounds up to 1") << 250.0f << QPoint(0, 4) << 249.0f;
    QTest::newRow("sideways only") << 250.0f << QPoint(120, 0) << 250.0f;
    // 25 - 15 = 10 is held at 20, and in the next row 1990 + 15 = 2005 is held at 2000.
    QTest::newRow("stops at 20") << 25.0f << QPoint(0, 120) << 20.0f;
    QTest::newRow("stops at 2000") << 1990.0f << QPoint(0, -120) << 2000.0f;
}

void GLViewportTest::wheelSteps()
{
    QFETCH(float, start);
    QFETCH(QPoint, angle);
    QFETCH(float, expected);
    // The middle double click puts the distance at 250; whole notches then reach the start value.
    // No event loop runs in between, so no refit moves it.
    sendMouse(view.get(), QEvent::MouseButtonDblClick, Qt::MiddleButton, Qt::MiddleButton, QPoint(50, 50));
    release(view.get(), Qt::MiddleButton, QPoint(50, 50));
    QCOMPARE(view->viewParams().distance, 250.0f);
    // Starts must lie a multiple of 15 away from 250. For 25 this gives 15 notches in; for 1990 it
    // gives -116, that is 116 notches out.
    const int notches = qRound((250.0f - start) / 15.0f);
    for (int i = 0; i < std::abs(notches); ++i)
        wheel(view.get(), QPoint(0, notches > 0 ? 120 : -120));
    QCOMPARE(view->viewParams().distance, start);
    wheel(view.get(), angle);
    QCOMPARE(view->viewParams().distance, expected);
}

void GLViewportTest::menuEntries_data()
{
    QTest::addColumn<int>("models");
    QTest::addColumn<bool>("selectFirst");
    QTest::addColumn<bool>("copied");
    QTest::addColumn<QString>("enabled"); // one letter per entry: s m r c p d o (x = disabled)
    QTest::newRow("empty scene") << 0 << false << false << "xxxxxxx";
    QTest::newRow("models, none selected") << 2 << false << false << "sxxxxxo";
    QTest::newRow("one selected") << 2 << true << false << "smrcxdo";
    QTest::newRow("clipboard filled") << 2 << true << true << "smrcpdo";
}

void GLViewportTest::menuEntries()
{
    QFETCH(int, models);
    QFETCH(bool, selectFirst);
    QFETCH(bool, copied);
    QFETCH(QString, enabled);
    // The fetched count hides the global table of the same name, hence the :: on the position. Two
    // models land at x = -25 and 25, clear of each other.
    for (int i = 0; i < models; ++i) {
        addBoxModel(20, 20, 20);
        ::models[i].posX = -25.0f + 50.0f * i;
    }
    clearWorldBoundsCache();
    // Copying needs a selection. The right click below then picks anew, so this one does not
    // decide which entries are enabled.
    if (copied) {
        selectOnlyModel(0);
        controller->copySelectedModel();
    }
    // A right click picks first (one model at most is selected), so click on the model itself.
    const QPoint at = selectFirst ? modelPixel(*view, 0) : empty();
    click(view.get(), Qt::RightButton, at);
    QMenu *menu = openMenu(view.get());
    QVERIFY(menu);
    QStringList texts;
    QString states;
    const QString letters = QStringLiteral("smrcpdo");
    int entry = 0;
    for (QAction *action : menu->actions()) {
        texts << action->text();
        if (!action->isSeparator())
            states += action->isEnabled() ? letters[entry++] : QChar('x');
    }
    // The order matters beyond this test: menuSelectAllAndMove() triggers entries by position.
    // Separators appear as empty texts at 3 and 6.
    QCOMPARE(texts,
             (QStringList{QStringLiteral("选中所有模型"), QStringLiteral("移动"), QStringLiteral("旋转"),
                          QString(), QStringLiteral("复制"), QStringLiteral("粘贴"), QString(),
                          QStringLiteral("删除选中"), QStringLiteral("删除范围外模型")}));
    QVERIFY(menu->actions()[3]->isSeparator() && menu->actions()[6]->isSeparator());
    QCOMPARE(states.size(), 7);
    // Compares only whether an entry is disabled; the letters in the table are there for the
    // reader.
    for (int i = 0; i < 7; ++i)
        QCOMPARE(states[i] == 'x', enabled[i] == 'x');
    // The pointer turns null when the menu is destroyed, which may happen after close() returns,
    // so the check is retried.
    QPointer<QMenu> guard = menu;
    menu->close();
    QTRY_VERIFY(!guard); // deleted on close
}

void GLViewportTest::menuSelectAllAndMove()
{
    for (int i = 0; i < 3; ++i) {
        addBoxModel(10, 10, 10);
        models[i].posX = -30.0f + 30.0f * i;
    }
    clearWorldBoundsCache();
    click(view.get(), Qt::RightButton, empty());
    QMenu *menu = openMenu(view.get());
    QVERIFY(menu);
    menu->actions()[0]->trigger();
    QCOMPARE(controller->selectedCount(), 3);
    QCOMPARE(controller->selectedIndex(), 0);
    menu->close();
    // Waits until the old menu is gone, or the next openMenu() could return it in place of the new
    // one.
    QTRY_VERIFY(!openMenu(view.get()));

    // With several models selected the right click keeps them, and "移动" enters move mode.
    click(view.get(), Qt::RightButton, empty());
    menu = openMenu(view.get());
    QVERIFY(menu);
    QCOMPARE(controller->selectedCount(), 3);
    QVERIFY(menu->actions()[1]->isEnabled());
    menu->actions()[1]->trigger();
    // Controller and view each hold the edit mode, so both are checked: 0 after this entry, 1
    // after the next one below.
    QCOMPARE(controller->editMode(), 0);
    QCOMPARE(view->currentEditMode(), 0);
    menu->close();
    QTRY_VERIFY(!openMenu(view.get()));

    // In move mode the next right click only leaves the mode; the one after opens the menu again.
    click(view.get(), Qt::RightButton, empty());
    QCOMPARE(controller->editMode(), -1);
    QVERIFY(!openMenu(view.get()));
    click(view.get(), Qt::RightButton, empty());
    menu = openMenu(view.get());
    QVERIFY(menu);
    menu->actions()[2]->trigger();
    QCOMPARE(controller->editMode(), 1);
    QCOMPARE(view->currentEditMode(), 1);
    menu->close();
}

void GLViewportTest::rightClickLeavesEditMode()
{
    addBoxModel(20, 20, 20);
    selectOnlyModel(0);
    // The mode is set on both sides by hand, as the menu entry would have done, and the right
    // click must reset both.
    controller->setEditMode(1);
    view->setEditMode(1);
    click(view.get(), Qt::RightButton, empty());
    QCOMPARE(controller->editMode(), -1);
    QCOMPARE(view->currentEditMode(), -1);
    QVERIFY(!openMenu(view.get()));
    QCOMPARE(controller->selectedCount(), 1); // the click did not pick either
}

void GLViewportTest::handleDragDoesNotOrbit()
{
    addBoxModel(20, 20, 20);
    selectOnlyModel(0);
    controller->setEditMode(0);
    view->setEditMode(0);
    WorldBox box;
    QVERIFY(selectionWorldBounds(&box));
    float a[3], b[3];
    moveStubEnds(box, 0, a, b);
    // Midpoint of the first axis's handle: x is averaged, while y and z are taken from one end.
    const QPoint stub = pixelOf(*view, (a[0] + b[0]) / 2, a[1], a[2]);
    const ViewParams start = view->viewParams();

    // Hovering works without a button held, which relies on the mouse tracking checked in
    // startValues().
    moveTo(view.get(), Qt::NoButton, stub);
    QCOMPARE(view->hoveredHandleIndex(), 0);
    const float x0 = models[0].posX;
    QSignalSpy dirty(controller.get(), &AppController::sliceDirtyRequested);
    press(view.get(), Qt::LeftButton, stub);
    // Far beyond the orbit threshold, in several steps.
    for (int i = 1; i <= 4; ++i)
        moveTo(view.get(), Qt::LeftButton, stub + QPoint(15 * i, 4 * i));
    QCOMPARE(view->viewParams().rotY, start.rotY);
    QCOMPARE(view->viewParams().rotX, start.rotX);
    QVERIFY(models[0].posX != x0);
    QCOMPARE(transformDragState().handle, 0);
    const int steps = dirty.count();
    QVERIFY(steps >= 1);
    release(view.get(), Qt::LeftButton, stub + QPoint(60, 16));
    QVERIFY(!transformDragState().active);
    // The release adds exactly one signal to those of the moves, and the four moves together leave
    // a single undo entry.
    QCOMPARE(dirty.count(), steps + 1);
    QCOMPARE(controller->selectedCount(), 1); // the release ended the drag, it did not pick
    QCOMPARE(controller->undoStack()->count(), 1);
}

// A press of another button while a handle is dragged: the view lets go of the drag, so the
// controller must not keep it running (undo would stay blocked and the drag would have no entry).
void GLViewportTest::secondButtonEndsHandleDrag_data()
{
    QTest::addColumn<int>("button");
    QTest::newRow("right") << int(Qt::RightButton);
    QTest::newRow("middle") << int(Qt::MiddleButton);
}

void GLViewportTest::secondButtonEndsHandleDrag()
{
    QFETCH(int, button);
    // The table carries the button as a plain int, so it is cast back here.
    const auto second = Qt::MouseButton(button);
    addBoxModel(20, 20, 20);
    selectOnlyModel(0);
    controller->setEditMode(0);
    view->setEditMode(0);
    WorldBox box;
    QVERIFY(selectionWorldBounds(&box));
    float a[3], b[3];
    moveStubEnds(box, 0, a, b);
    const QPoint stub = pixelOf(*view, (a[0] + b[0]) / 2, a[1], a[2]);
    const float x0 = models[0].posX;

    // Pressed with no hover move before it, so the press has to find the handle by itself.
    press(view.get(), Qt::LeftButton, stub);
    QVERIFY(transformDragState().active);
    moveTo(view.get(), Qt::LeftButton, stub + QPoint(40, 0));
    const float moved = models[0].posX;
    QVERIFY(moved != x0);
    // Both buttons are reported as held, which press() cannot express. This press must end the
    // drag and record its undo entry at once, before either button is released.
    sendMouse(view.get(), QEvent::MouseButtonPress, second, Qt::LeftButton | second, stub + QPoint(40, 0));
    QVERIFY(!transformDragState().active);
    QCOMPARE(controller->undoStack()->count(), 1);
    sendMouse(view.get(), QEvent::MouseButtonRelease, second, Qt::LeftButton, stub + QPoint(40, 0));
    // The left button comes up after its drag has ended. It must neither revive the drag nor add a
    // history entry, or the single undo below would not restore x0.
    release(view.get(), Qt::LeftButton, stub + QPoint(40, 0));
    QVERIFY(!transformDragState().active);

    // The history works again at once and takes back the drag as one step.
    controller->undo();
    QCOMPARE(models[0].posX, x0);
    controller->redo();
    QCOMPARE(models[0].posX, moved);
}

void GLViewportTest::middleDoubleClickResets()
{
    // Moves the camera away from its start values in angle, distance and pan, so that a reset has
    // something to undo in each.
    press(view.get(), Qt::LeftButton, QPoint(100, 100));
    moveTo(view.get(), Qt::LeftButton, QPoint(130, 100));
    moveTo(view.get(), Qt::LeftButton, QPoint(160, 130));
    release(view.get(), Qt::LeftButton, QPoint(160, 130));
    wheel(view.get(), QPoint(0, 240));
    press(view.get(), Qt::RightButton, QPoint(300, 300));
    moveTo(view.get(), Qt::RightButton, QPoint(340, 300));
    release(view.get(), Qt::RightButton, QPoint(340, 300));
    QVERIFY(view->viewParams().rotY != 230.0f);

    // A left double click is not a reset.
    sendMouse(view.get(), QEvent::MouseButtonDblClick, Qt::LeftButton, Qt::LeftButton, QPoint(50, 50));
    release(view.get(), Qt::LeftButton, QPoint(50, 50));
    QVERIFY(view->viewParams().rotY != 230.0f);

    sendMouse(view.get(), QEvent::MouseButtonDblClick, Qt::MiddleButton, Qt::MiddleButton, QPoint(50, 50));
    // Read before another frame is drawn: the reset puts back the raw start values and marks a fit
    // as pending, and the next frame then replaces the distance of 250 with the fitted one.
    const ViewParams v = view->viewParams();
    QCOMPARE(v.rotX, 20.0f);
    QCOMPARE(v.rotY, 230.0f);
    QCOMPARE(v.distance, 250.0f);
    QCOMPARE(v.panX, 0.0f);
    QCOMPARE(v.panY, 0.0f);
    QVERIFY(view->isFitPending());
    release(view.get(), Qt::MiddleButton, QPoint(50, 50));
    view->grabFramebuffer();
    QVERIFY(!view->isFitPending());
    // The refit lands where the first frame's fit did.
    GLViewport other(controller.get());
    other.resize(800, 600);
    other.show();
    QVERIFY(QTest::qWaitForWindowExposed(&other));
    other.grabFramebuffer();
    QCOMPARE(view->viewParams().distance, other.viewParams().distance);
    QCOMPARE(view->viewParams().panX, other.viewParams().panX);
}

SD_TEST_MAIN_WIDGETS(GLViewportTest)
#include "tst_gl_viewport.moc"
