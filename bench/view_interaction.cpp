// Times what the 3D view asks of the scene controller while the user works on a large model:
// the handle hover of a pointer move and one step of each kind of handle drag.
//
//   bench_view [--triangles N] [--steps N]
//
// The model is a closed sphere of about N triangles (default 1,000,000), generated in memory.

#include "bench_common.h"

#include "scene/app_controller.h"
#include "scene/camera_math.h"
#include "scene/model_table.h"
#include "scene/transform_handles.h"
#include "scene/world_bounds.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int viewW = 1280;
constexpr int viewH = 800;

// Fills the next free model slot with a sphere of radius 40 around the origin. Returns false, with
// the model table untouched, when the triangle buffer can't be allocated.
bool addSphere(int targetTriangles)
{
    // rings x segments quads, two triangles each, minus the degenerate caps.
    const int segments = std::max(8, int(std::sqrt(targetTriangles)));
    // The default 1,000,000 gives 1000 segments and 1,000,000 / 2000 = 500 rings, so exactly
    // 1,000,000 triangles. The lower limits take over for small targets: 12 gives 8 segments and 4
    // rings, hence 64 triangles.
    const int rings = std::max(4, targetTriangles / (2 * segments));
    const int count = 2 * segments * rings;
    // count covers two triangles for each quad, which is exactly what the loops below write. The
    // buffer passes to the model slot and is not freed here.
    auto *tris = static_cast<Triangle *>(std::malloc(sizeof(Triangle) * size_t(count)));
    if (!tris)
        return false;
    const double radius = 40.0;
    // Ring 0 is the pole at +Z and ring `rings` the one at -Z. Segment `segments` comes round to
    // the angle of segment 0, which closes the surface.
    auto point = [&](int ring, int seg, float *out) {
        const double phi = M_PI * ring / rings;
        const double theta = 2 * M_PI * seg / segments;
        out[0] = float(radius * std::sin(phi) * std::cos(theta));
        out[1] = float(radius * std::sin(phi) * std::sin(theta));
        out[2] = float(radius * std::cos(phi));
    };
    int n = 0;
    for (int r = 0; r < rings; ++r) {
        for (int s = 0; s < segments; ++s) {
            // Both halves of the quad share the diagonal from (r, s) to (r + 1, s + 1) and run
            // counter-clockwise seen from outside, so their normals point outwards.
            Triangle a{}, b{};
            point(r, s, a.vertex0);
            point(r + 1, s, a.vertex1);
            point(r + 1, s + 1, a.vertex2);
            point(r, s, b.vertex0);
            point(r + 1, s + 1, b.vertex1);
            point(r, s + 1, b.vertex2);
            tris[n++] = a;
            tris[n++] = b;
        }
    }
    ModelSlot &slot = models[modelCount];
    slot = ModelSlot();
    slot.triangles = tris;
    slot.triangleCount = count;
    slot.scale = 1.0f;
    slot.name = QStringLiteral("sphere");
    normalizeModelMesh(&slot);
    // The count goes up last, once the slot is filled and normalized.
    ++modelCount;
    return true;
}

// Takes a copy so that sorting leaves the caller's samples in run order. An even count yields the
// upper of the two middle values: with 20 samples, index 10, the 11th smallest.
double medianMs(std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void report(const char *what, const std::vector<double> &ms)
{
    std::printf("  %-28s median %8.3f ms   max %8.3f ms   (%zu runs)\n", what, medianMs(ms),
                ms.empty() ? 0.0 : *std::max_element(ms.begin(), ms.end()), ms.size());
}

// The one view that handle projection, hovers and drags share. If they used different values, the
// computed pixels would miss the handles.
struct Camera
{
    float rotX = 20.0f, rotY = 230.0f, distance = 250.0f, panX = 0.0f, panY = 0.0f;
    ViewParams params() const
    {
        ViewParams v;
        v.viewW = viewW;
        v.viewH = viewH;
        v.rotX = rotX;
        v.rotY = rotY;
        v.distance = distance;
        v.panX = panX;
        v.panY = panY;
        return v;
    }
};

// Times `steps` drag steps of one handle, starting at pixel (x, y) and moving by (dx, dy) each.
std::vector<double> timeDrag(AppController &controller, const Camera &c, int mode, int x, int y, int dx,
                             int dy, int steps, double *endMs)
{
    std::vector<double> ms;
    int handle = -1;
    // The start call reports which handle was hit, and each update below needs it. On a miss the
    // list stays empty, which report prints as zeros with 0 runs.
    if (!controller.beginTransformDrag(mode, x, y, viewW, viewH, c.rotX, c.rotY, c.distance, c.panX, c.panY,
                                       &handle)) {
        std::printf("  (no handle under the pointer for mode %d)\n", mode);
        return ms;
    }
    QElapsedTimer timer;
    for (int i = 1; i <= steps; ++i) {
        timer.start();
        // Positions are counted from the start pixel, not from the previous step: with dx = 3,
        // step 20 is at x + 60.
        controller.updateTransformDrag(mode, handle, x + dx * i, y + dy * i, viewW, viewH, c.rotX, c.rotY,
                                       c.distance, c.panX, c.panY, false);
        ms.push_back(timer.nsecsElapsed() / 1e6);
    }
    timer.start();
    controller.endTransformDrag();
    *endMs = timer.nsecsElapsed() / 1e6;
    return ms;
}

} // namespace

// Sets up one selected sphere, projects its handles to pixels, then times hovers before drags
// because the drags change the model. Bad arguments exit with 2, a failed setup with 1.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int triangles = 1000000;
    int steps = 20;
    const QStringList args = app.arguments();
    // A flag without a value falls through to the usage text. A value that is no number parses as
    // 0 and is raised to the minimum, 12 triangles or 1 step.
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--triangles") && i + 1 < args.size())
            triangles = std::max(12, args[++i].toInt());
        else if (args[i] == QLatin1String("--steps") && i + 1 < args.size())
            steps = std::max(1, args[++i].toInt());
        else {
            std::fprintf(stderr, "usage: bench_view [--triangles N] [--steps N]\n");
            return 2;
        }
    }

    // The benchmark must not read or change the user's devices.
    QTemporaryDir settingsDir;
    // setPath affects only QSettings objects created afterwards, so this has to come before the
    // controller is constructed.
    for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(format, QSettings::UserScope, settingsDir.path());
    QCoreApplication::setOrganizationName(QStringLiteral("SINTERDESK"));
    QCoreApplication::setApplicationName(QStringLiteral("SINTERDESK"));

    QElapsedTimer timer;
    timer.start();
    if (!addSphere(triangles)) {
        std::fprintf(stderr, "out of memory\n");
        return 1;
    }
    std::printf("model: %d triangles, generated in %.1f ms\n", models[0].triangleCount,
                timer.nsecsElapsed() / 1e6);

    AppController controller;
    // The box and the pivot below are derived from the selection, so it has to be set first.
    selectOnlyModel(0);
    Camera cam;
    // Rotation goes in, distance and pan come back, so nothing may be projected before this call.
    controller.computeFitView(viewW, viewH, cam.rotX, cam.rotY, &cam.distance, &cam.panX, &cam.panY);

    WorldBox box;
    if (!selectionWorldBounds(&box)) {
        std::fprintf(stderr, "no selection box\n");
        return 1;
    }
    float a[3], b[3], sx = 0, sy = 0;
    moveStubEnds(box, 0, a, b);
    // Aims at the middle of the stub, halfway between its ends in X, to keep the pointer clear of
    // both tips.
    projectToViewport(cam.params(), (a[0] + b[0]) / 2, a[1], a[2], &sx, &sy);
    const int stubX = qRound(sx), stubY = qRound(sy);
    float pivot[3];
    selectionPivot(&pivot[0], &pivot[1], &pivot[2]);
    projectToViewport(cam.params(), pivot[0], pivot[1], pivot[2], &sx, &sy);
    const int pivotX = qRound(sx), pivotY = qRound(sy);
    float ring[3];
    rotateRingPoint(pivot[0], pivot[1], pivot[2], rotateRingRadius(box), 2, 3, ring);
    projectToViewport(cam.params(), ring[0], ring[1], ring[2], &sx, &sy);
    const int ringX = qRound(sx), ringY = qRound(sy);

    std::printf("hover (move mode, pointer on the +X stub):\n");
    std::vector<double> cold, warm;
    for (int i = 0; i < 5; ++i) {
        // Cleared before the timer starts, so each of the five runs pays for refilling the cache
        // but not for emptying it. The loop after this one never clears it.
        clearWorldBoundsCache();
        timer.start();
        controller.hoverGizmoHandle(0, stubX, stubY, viewW, viewH, cam.rotX, cam.rotY, cam.distance, cam.panX,
                                    cam.panY);
        cold.push_back(timer.nsecsElapsed() / 1e6);
    }
    for (int i = 0; i < 200; ++i) {
        timer.start();
        // i % 3 moves the pointer by 0, 1 or 2 pixels, so consecutive hovers never ask about the
        // same position.
        controller.hoverGizmoHandle(0, stubX + i % 3, stubY, viewW, viewH, cam.rotX, cam.rotY, cam.distance,
                                    cam.panX, cam.panY);
        warm.push_back(timer.nsecsElapsed() / 1e6);
    }
    report("first after a change", cold);
    report("repeated", warm);

    double endMs = 0;
    std::printf("drag steps:\n");
    // Modes 0, 1 and 2 are move, rotate and scale. All three drags work on the same model, each
    // starting from what the previous one left.
    report("move along X", timeDrag(controller, cam, 0, stubX, stubY, 3, 1, steps, &endMs));
    std::printf("  %-28s %8.3f ms\n", "end of move drag", endMs);
    report("rotate about Z", timeDrag(controller, cam, 1, ringX, ringY, 2, 3, steps, &endMs));
    std::printf("  %-28s %8.3f ms\n", "end of rotate drag", endMs);
    report("scale", timeDrag(controller, cam, 2, pivotX, pivotY, 0, -2, steps, &endMs));
    std::printf("  %-28s %8.3f ms\n", "end of scale drag", endMs);

    timer.start();
    // A single sample, taken without clearing the bounds cache, so it shows the state the last
    // drag left behind.
    controller.hoverGizmoHandle(0, stubX, stubY, viewW, viewH, cam.rotX, cam.rotY, cam.distance, cam.panX,
                                cam.panY);
    std::printf("hover right after the drags: %.3f ms\n", timer.nsecsElapsed() / 1e6);
    std::printf("peak memory: %.1f MiB\n", peakMemoryMiB());
    return 0;
}
