/*
 * Draws small scenes through legacyRenderScene into an offscreen framebuffer and judges the result
 * from the pixels read back. Plate and camera come from shared helpers, so the rendered frame, the
 * projected sample points and the pick rays all describe the same view. One OpenGL context and one
 * framebuffer are kept across the tests, while init empties the model table and makes the context
 * current before each. Besides colours, the tests compare the matrix code with GLU, picking with
 * the image, and check error logging and the life of display lists.
 */
#include "view3d/picking.h"
#include "view3d/renderer.h"

#include "scene/camera_math.h"
#include "scene/model_table.h"
#include "scene/view_matrices.h"
#include "view_fixtures.h"

#include "test_support.h"

#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QtTest>

#include <GL/gl.h>
#include <GL/glu.h>

#include <cmath>
#include <memory>

namespace {

// What one pixel appears to show, judged by colour alone. Unclear is never an expected value:
// modelColours fails on it, while pickAgreesWithImage skips it together with Line.
enum class PixelClass
{
    Background,
    Line, // grid, volume box, selection box, axes: flat colours drawn without lighting
    Unselected,
    Selected,
    OutOfVolume,
    Unclear
};

// The bound is inclusive per channel, so a reference of 237 accepts 234 to 240 and absorbs
// rounding in the framebuffer.
bool near(QRgb c, int r, int g, int b)
{
    return std::abs(qRed(c) - r) <= 3 && std::abs(qGreen(c) - g) <= 3 && std::abs(qBlue(c) - b) <= 3;
}

PixelClass classify(QRgb c)
{
    // Exact colours must be tried before the hue rules below. The line colours would otherwise
    // pass as models: (230, 77, 71) as OutOfVolume, (56, 194, 97) as Selected and (148, 158, 189)
    // as Unselected.
    if (near(c, 237, 240, 247))
        return PixelClass::Background;
    const int flat[][3] = {{148, 158, 189}, {173, 184, 209}, {102, 112, 138},
                           {230, 77, 71},   {56, 194, 97},   {71, 122, 242}};
    for (const auto &f : flat) {
        if (near(c, f[0], f[1], f[2]))
            return PixelClass::Line;
    }
    const int r = qRed(c);
    const int g = qGreen(c);
    const int b = qBlue(c);
    // Lighting changes the brightness of a face, so only the order of the channels is compared,
    // with a margin of 10 against greyish pixels.
    if (r > g + 10 && r > b + 10)
        return PixelClass::OutOfVolume;
    if (g > r + 10 && g > b + 10)
        return PixelClass::Selected;
    // Green may exceed blue by up to 5 here: (100, 150, 146) is Unselected. An excess of 6 to 10
    // satisfies neither this rule nor the green one and ends as Unclear.
    if (b > r + 10 && b + 5 >= g)
        return PixelClass::Unselected;
    return PixelClass::Unclear;
}

RenderState plateState(double w, double d, double h, int originCode)
{
    RenderState s;
    s.sizeX = w;
    s.sizeY = d;
    s.sizeZ = h;
    platformOriginOffset(originCode, w, d, &s.originX, &s.originY);
    return s;
}

// Carries the origin offset along with the size, so that fitting and projecting refer to the plate
// being rendered. plateRotationDeg is not copied, so the frame describes an unturned plate.
SceneFrame frameOfState(const RenderState &s)
{
    SceneFrame f;
    f.sizeX = s.sizeX;
    f.sizeY = s.sizeY;
    f.sizeZ = s.sizeZ;
    f.offX = s.originX;
    f.offY = s.originY;
    return f;
}

// The distance of 250 and the zero pans are only starting values; computeFitView receives their
// addresses. Refit whenever the plate or the image size changes.
ViewParams fittedView(int w, int h, float rotX, float rotY, const RenderState &state)
{
    ViewParams view{w, h, rotX, rotY, 250.0f, 0.0f, 0.0f};
    computeFitView(w, h, rotX, rotY, frameOfState(state), &view.distance, &view.panX, &view.panY);
    return view;
}

// Three models in the three colour states: 0 unselected, 1 selected, 2 reaching past +X.
void buildThreeModelScene()
{
    // Slots are appended to an empty table, so the order here fixes the indices 0, 1 and 2 that
    // the tests and expectedPick rely on.
    ModelSlot &a = viewfix::appendLitBox(30, 30, 25);
    a.posX = -45;
    a.posY = 10;
    a.rotZ = 30;
    a.scale = 1.3f;
    ModelSlot &b = viewfix::appendLitBox(30, 30, 40);
    b.posX = 5;
    b.posY = -20;
    b.rotX = 20;
    b.posZ = 6;
    // On a 200 mm plate this box spans x from 100 + 88 - 15 = 173 to 203, which is 3 mm past the
    // edge.
    ModelSlot &c = viewfix::appendLitBox(30, 30, 20);
    c.posX = 88;
    c.posY = 30;
    selectOnlyModel(1);
}

} // namespace

class TestRendererGl : public QObject
{
    Q_OBJECT

private:
    // Members are destroyed in reverse order: framebuffer, context, surface. Keep this order,
    // since each one depends on those declared before it.
    QOffscreenSurface surface;
    std::unique_ptr<QOpenGLContext> context;
    std::unique_ptr<QOpenGLFramebufferObject> fbo;

    // Asks for a compatibility profile because display lists and the matrix stack do not exist in
    // a core profile. The surface must already be created. It is called only when no context is
    // live, at the start and after dropContext.
    bool makeContext()
    {
        QSurfaceFormat format;
        format.setVersion(2, 1);
        format.setProfile(QSurfaceFormat::CompatibilityProfile);
        format.setDepthBufferSize(24);
        auto ctx = std::make_unique<QOpenGLContext>();
        ctx->setFormat(format);
        if (!ctx->create())
            return false;
        context = std::move(ctx);
        return context->makeCurrent(&surface);
    }

    void dropContext()
    {
        // The framebuffer's GL objects can only be released with their context current, so the
        // context is made current first and destroyed last. A null context, left by a failed
        // makeContext, is tolerated.
        if (context)
            context->makeCurrent(&surface);
        fbo.reset();
        context.reset();
    }

    // Needs a current context. The framebuffer is reused while the size matches and built anew
    // after a size change or dropContext. toImage flips the rows, so y counts down from the top
    // and image pixels can be indexed with the same coordinates as picks and projected points.
    QImage render(const ViewParams &view, const RenderState &state)
    {
        const QSize size(view.viewW, view.viewH);
        if (!fbo || fbo->size() != size)
            fbo = std::make_unique<QOpenGLFramebufferObject>(size, QOpenGLFramebufferObject::Depth);
        fbo->bind();
        legacyRenderScene(view, state);
        QImage image = fbo->toImage();
        fbo->release();
        return image;
    }

    static PixelClass classAt(const QImage &image, float x, float y)
    {
        return classify(image.pixel(int(x), int(y)));
    }

private slots:
    void initTestCase()
    {
        surface.create();
        QVERIFY(makeContext());
        // The requested profile is only a wish to the driver, so the one actually granted is
        // checked.
        QVERIFY(context->format().profile() != QSurfaceFormat::CoreProfile);
    }
    void init()
    {
        scenefix::resetScene();
        QVERIFY(context->makeCurrent(&surface));
    }
    void cleanupTestCase()
    {
        scenefix::resetScene();
        dropContext();
    }

    void matricesMatchGlu_data();
    void matricesMatchGlu();
    void background();
    void modelColours();
    void coloursFollowPlacementAndPlate();
    void handlesOnlyWithSelection();
    void pickAgreesWithImage_data();
    void pickAgreesWithImage();
    void firstFrameLogsErrors();
    void displayListsFollowSlotsAndContext();
};

void TestRendererGl::matricesMatchGlu_data()
{
    QTest::addColumn<QVector<double>>("lookAt"); // eye, centre, up
    QTest::addColumn<double>("aspect");
    QTest::addColumn<double>("farPlane");

    QTest::newRow("oblique") << QVector<double>{310, -120, 95, 100, 100, 0, -0.2, -0.3, 0.93} << 1.25
                             << 5000.0;
    QTest::newRow("from below") << QVector<double>{-40, 60, -200, 0, 0, 0, 0.1, 0.4, 0.9} << 0.6 << 26500.0;
    // The view is almost straight down and the up vector has length 3, so a lookAtMatrix that left
    // its axes unnormalised would differ from gluLookAt.
    QTest::newRow("unnormalised up") << QVector<double>{5, 7, 900, 5, 8, 0, 0, 3, 0} << 2.4 << 13300.0;
}

void TestRendererGl::matricesMatchGlu()
{
    QFETCH(QVector<double>, lookAt);
    QFETCH(double, aspect);
    QFETCH(double, farPlane);
    double ours[16];
    double theirs[16];

    perspectiveMatrix(42.0, aspect, 0.5, farPlane, ours);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(42.0, aspect, 0.5, farPlane);
    // GL returns the matrix column by column, so comparing index by index also checks the storage
    // order of our matrices.
    glGetDoublev(GL_PROJECTION_MATRIX, theirs);
    for (int i = 0; i < 16; ++i)
        QVERIFY2(std::fabs(ours[i] - theirs[i]) <= 1e-5 * std::max(1.0, std::fabs(theirs[i])),
                 qPrintable(QString("projection[%1]: %2 vs %3").arg(i).arg(ours[i]).arg(theirs[i])));

    lookAtMatrix({lookAt[0], lookAt[1], lookAt[2]}, {lookAt[3], lookAt[4], lookAt[5]},
                 {lookAt[6], lookAt[7], lookAt[8]}, ours);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    gluLookAt(lookAt[0], lookAt[1], lookAt[2], lookAt[3], lookAt[4], lookAt[5], lookAt[6], lookAt[7],
              lookAt[8]);
    glGetDoublev(GL_MODELVIEW_MATRIX, theirs);
    // The tolerance is absolute for entries up to 1 and relative above: an offset of 900 may
    // differ by 0.09. Drivers may keep these matrices in single precision.
    for (int i = 0; i < 16; ++i)
        QVERIFY2(std::fabs(ours[i] - theirs[i]) <= 1e-4 * std::max(1.0, std::fabs(theirs[i])),
                 qPrintable(QString("model-view[%1]: %2 vs %3").arg(i).arg(ours[i]).arg(theirs[i])));
}

void TestRendererGl::background()
{
    const RenderState state = plateState(200, 200, 200, 0);
    const ViewParams view = fittedView(320, 240, 20.0f, 230.0f, state);
    const QImage image = render(view, state);
    for (const QPoint &p : {QPoint(1, 1), QPoint(318, 1), QPoint(1, 238), QPoint(318, 238)}) {
        const QRgb c = image.pixel(p);
        QVERIFY2(near(c, 237, 240, 247),
                 qPrintable(QString("(%1,%2,%3)").arg(qRed(c)).arg(qGreen(c)).arg(qBlue(c))));
    }
    // The plate grid and the volume box are drawn: some pixels carry their flat colours.
    int linePixels = 0;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x)
            linePixels += classify(image.pixel(x, y)) == PixelClass::Line;
    QVERIFY(linePixels > 200);
}

void TestRendererGl::modelColours()
{
    const RenderState state = plateState(200, 200, 200, 4);
    buildThreeModelScene();
    const ViewParams view = fittedView(480, 360, 55.0f, 230.0f, state);
    const QImage image = render(view, state);
    const PixelClass expected[3] = {PixelClass::Unselected, PixelClass::Selected, PixelClass::OutOfVolume};
    for (int i = 0; i < 3; ++i) {
        WorldBox box;
        QVERIFY(placedModelBox(i, 100.0f, 100.0f, &box));
        float sx = 0.0f;
        float sy = 0.0f;
        // Aims 1 mm below the top of the model's world box, on its vertical centre line, where the
        // model is seen from above. The surrounding 3 by 3 pixels must agree too, so truncating to
        // whole pixels cannot decide the result.
        QVERIFY(projectToViewport(view, frameOfState(state), box.centerX(), box.centerY(), box.maxZ - 1.0f,
                                  &sx, &sy));
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                const QRgb c = image.pixel(int(sx) + dx, int(sy) + dy);
                QVERIFY2(classify(c) == expected[i], qPrintable(QString("model %1 shows (%2,%3,%4)")
                                                                    .arg(i)
                                                                    .arg(qRed(c))
                                                                    .arg(qGreen(c))
                                                                    .arg(qBlue(c))));
            }
        }
    }
}

// Boxes of earlier frames must not decide the colour once a model moves or the plate changes.
void TestRendererGl::coloursFollowPlacementAndPlate()
{
    buildThreeModelScene();
    // Renders a fresh frame per call with the camera refitted to the given plate. Failures are
    // returned as Unclear, which no caller expects, because QVERIFY returns without a value and
    // cannot be used in a lambda that yields one.
    auto colourOf = [this](int index, const RenderState &state) {
        const ViewParams view = fittedView(480, 360, 55.0f, 230.0f, state);
        const QImage image = render(view, state);
        WorldBox box;
        float sx = -1.0f;
        float sy = -1.0f;
        if (!placedModelBox(index, float(state.sizeX) / 2.0f, float(state.sizeY) / 2.0f, &box) ||
            !projectToViewport(view, frameOfState(state), box.centerX(), box.centerY(), box.maxZ - 1.0f, &sx,
                               &sy))
            return PixelClass::Unclear;
        return classAt(image, sx, sy);
    };
    const RenderState plate200 = plateState(200, 200, 200, 4);
    QCOMPARE(colourOf(0, plate200), PixelClass::Unselected);
    QCOMPARE(colourOf(2, plate200), PixelClass::OutOfVolume);

    // The scaled half width is 15 * 1.3 = 19.5; turned by 30 degrees it reaches 19.5 * (cos 30 +
    // sin 30) = 26.6, so the far corner lies at 100 + 80 + 26.6 = 206.6.
    models[0].posY = 80.0f; // its turned corner now reaches about 6.6 mm past +Y
    QCOMPARE(colourOf(0, plate200), PixelClass::OutOfVolume);
    models[0].posY = 10.0f;
    QCOMPARE(colourOf(0, plate200), PixelClass::Unselected);

    // On a wider plate the model that reached past +X fits.
    QCOMPARE(colourOf(2, plateState(400, 200, 200, 4)), PixelClass::Unselected);
    // With a width of 400 the plate centre is at 200 and the model ends at 303; back at 200 it
    // ends at 203 and must count as outside again.
    QCOMPARE(colourOf(2, plate200), PixelClass::OutOfVolume);
}

void TestRendererGl::handlesOnlyWithSelection()
{
    RenderState state = plateState(200, 200, 200, 0);
    buildThreeModelScene();
    // buildThreeModelScene leaves model 1 selected, which has to be undone for the first half.
    clearSelection();
    const ViewParams view = fittedView(320, 240, 30.0f, 210.0f, state);
    state.showGizmo = false;
    const QImage plain = render(view, state);
    state.showGizmo = true;
    for (int mode : {0, 1, 2}) {
        state.gizmoMode = mode;
        QVERIFY2(render(view, state) == plain,
                 qPrintable(QString("mode %1 drew without a selection").arg(mode)));
    }

    selectOnlyModel(1);
    state.showGizmo = false;
    // A new reference is needed: selecting a model already changes its colour, so a comparison
    // with the earlier image would succeed even if no handles were drawn.
    const QImage selectedPlain = render(view, state);
    state.showGizmo = true;
    for (int mode : {0, 1, 2}) {
        state.gizmoMode = mode;
        QVERIFY2(render(view, state) != selectedPlain,
                 qPrintable(QString("mode %1 drew no handles").arg(mode)));
    }
}

void TestRendererGl::pickAgreesWithImage_data()
{
    // Each camera must leave at least six samples of background and of every model visible, or the
    // final check of the test fails.
    QTest::addColumn<float>("rotX");
    QTest::addColumn<float>("rotY");
    QTest::addColumn<int>("origin");
    QTest::addColumn<float>("extraPanX");

    QTest::newRow("default camera") << 20.0f << 230.0f << 0 << 0.0f;
    QTest::newRow("steep, centre origin") << 62.0f << 120.0f << 4 << 0.0f;
    QTest::newRow("low, top right origin, panned") << 8.0f << 300.0f << 3 << 25.0f;
    QTest::newRow("from below, top left origin") << -35.0f << 45.0f << 1 << -15.0f;
    QTest::newRow("high, turned, bottom right origin") << 45.0f << 160.0f << 2 << 0.0f;
}

void TestRendererGl::pickAgreesWithImage()
{
    QFETCH(float, rotX);
    QFETCH(float, rotY);
    QFETCH(int, origin);
    QFETCH(float, extraPanX);
    const RenderState state = plateState(200, 200, 200, origin);
    buildThreeModelScene();
    ViewParams view = fittedView(320, 240, rotX, rotY, state);
    view.panX += extraPanX;
    const QImage image = render(view, state);
    // Must be computed after the extra pan and with the state's origin, or the rays would belong
    // to another view than the image.
    const ViewMatrices m = sceneViewMatrices(view, 100.0, 100.0, state.originX, state.originY, 0.0);

    // Colour identifies the model only because each of the three is in a different colour state.
    // Lines can lie over a model or the background, so they give no answer.
    auto expectedPick = [](PixelClass c) {
        switch (c) {
        case PixelClass::Background:
            return -1;
        case PixelClass::Unselected:
            return 0;
        case PixelClass::Selected:
            return 1;
        case PixelClass::OutOfVolume:
            return 2;
        default:
            return -2; // no opinion
        }
    };
    // Casts a single ray instead of using pickAt, which retries around a miss and would report
    // models beside a background pixel.
    auto pickAtPixel = [&](int x, int y) {
        return castPickRay(m.viewport, m.modelView, m.projection, 100.0f, 100.0f, x, y);
    };

    int seen[4] = {};
    int mismatches = 0;
    QString firstMismatch;
    // Starting at 3 and stopping short of 237 and 317 keeps the neighbours up to 2 pixels away
    // inside the 320 by 240 image.
    for (int y = 3; y < 237; y += 3) {
        for (int x = 3; x < 317; x += 3) {
            const int want = expectedPick(classify(image.pixel(x, y)));
            if (want == -2)
                continue;
            // Shifted by one so that the background, -1, is counted in slot 0 and model 2 in slot
            // 3.
            ++seen[want + 1];
            const int got = pickAtPixel(x, y);
            if (got == want)
                continue;
            // Rasterisation samples pixel centres, the ray runs through the pixel corner: at a
            // silhouette the two may differ by a pixel or two.
            bool explained = false;
            for (int dy = -2; dy <= 2 && !explained; ++dy) {
                for (int dx = -2; dx <= 2 && !explained; ++dx) {
                    // Either side may be the one that is off. If the image shows background and
                    // the ray hits model 0, a neighbouring pixel coloured as model 0 explains it,
                    // as does a neighbouring ray that misses.
                    explained = expectedPick(classify(image.pixel(x + dx, y + dy))) == got ||
                                pickAtPixel(x + dx, y + dy) == want;
                }
            }
            if (!explained) {
                ++mismatches;
                if (firstMismatch.isEmpty())
                    firstMismatch =
                        QString("pixel (%1,%2): image %3, pick %4").arg(x).arg(y).arg(want).arg(got);
            }
        }
    }
    QVERIFY2(mismatches == 0,
             qPrintable(QString("%1 mismatches, first %2").arg(mismatches).arg(firstMismatch)));
    // Without a minimum per class the comparison could pass with a model hidden or out of view.
    for (int k = 0; k < 4; ++k)
        QVERIFY2(seen[k] >= 6, qPrintable(QString("only %1 samples of pick %2").arg(seen[k]).arg(k - 1)));
}

namespace {
// A message handler is a plain function without context, so it reaches the test's list through
// this pointer; null means nothing is recorded.
QStringList *capturedWarnings = nullptr;
void captureWarnings(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtWarningMsg && capturedWarnings)
        capturedWarnings->append(message);
}
} // namespace

void TestRendererGl::firstFrameLogsErrors()
{
    const RenderState state = plateState(200, 200, 200, 0);
    const ViewParams view = fittedView(64, 48, 20.0f, 230.0f, state);
    render(view, state); // the target exists before errors are provoked
    // GL keeps errors until they are read, one flag per call, so the loop runs until none is left.
    while (glGetError() != GL_NO_ERROR) {
    }

    QStringList warnings;
    capturedWarnings = &warnings;
    QtMessageHandler previous = qInstallMessageHandler(captureWarnings);

    rendererFirstFrameDone = false;
    render(view, state);
    const bool cleanFrameQuiet = warnings.isEmpty();

    rendererFirstFrameDone = false;
    // The error stays pending until the renderer first asks, which is why the expected message
    // names the projection step. 1280 is the decimal value of GL_INVALID_ENUM.
    glEnable(GLenum(0x1234)); // not a capability: GL_INVALID_ENUM
    render(view, state);
    const QStringList firstFrame = warnings;

    glEnable(GLenum(0x1234));
    render(view, state); // later frames do not look
    const QStringList afterwards = warnings;

    // Restored before any check, because a failing QVERIFY leaves the function at once and the
    // handler would go on writing to a destroyed list.
    qInstallMessageHandler(previous);
    capturedWarnings = nullptr;
    while (glGetError() != GL_NO_ERROR) {
    }

    QVERIFY(cleanFrameQuiet);
    QCOMPARE(firstFrame, QStringList{QStringLiteral("[LegacyRenderer] after projection glGetError = 1280")});
    QCOMPARE(afterwards, firstFrame);
    QVERIFY(rendererFirstFrameDone);
}

void TestRendererGl::displayListsFollowSlotsAndContext()
{
    const RenderState state = plateState(200, 200, 200, 0);
    viewfix::appendLitBox(30, 30, 20).posX = -40;
    viewfix::appendLitBox(30, 30, 20).posX = 40;
    const ViewParams view = fittedView(320, 240, 50.0f, 230.0f, state);
    render(view, state);
    const GLuint first = models[0].displayList;
    const GLuint second = models[1].displayList;
    QVERIFY(first != 0 && second != 0 && first != second);
    QVERIFY(glIsList(first) && glIsList(second));

    // A removed model's list is deleted at the next frame; the survivor keeps its own.
    removeModelAt(0);
    QCOMPARE(models[0].displayList, second);
    render(view, state);
    QVERIFY(!glIsList(first));
    QVERIFY(glIsList(second));
    QCOMPARE(models[0].displayList, second);

    // The widget's context can be replaced (re-parenting does it); the model must not vanish.
    dropContext();
    // List names belong to their context, so they must be zero as soon as it is gone, before any
    // new frame. Zero is never a valid list name.
    QCOMPARE(models[0].displayList, GLuint(0));
    QVERIFY(makeContext());
    WorldBox box;
    QVERIFY(placedModelBox(0, 100.0f, 100.0f, &box));
    float sx = 0.0f;
    float sy = 0.0f;
    QVERIFY(projectToViewport(view, frameOfState(state), box.centerX(), box.centerY(), box.maxZ - 1.0f, &sx,
                              &sy));
    const QImage image = render(view, state);
    QCOMPARE(classAt(image, sx, sy), PixelClass::Unselected);
    QVERIFY(models[0].displayList != 0);
    // The new context may hand out the same number again, so the list is checked for existence and
    // not for a changed name.
    QVERIFY(glIsList(models[0].displayList));
}

SD_TEST_MAIN_GUI(TestRendererGl)
#include "tst_renderer_gl.moc"
