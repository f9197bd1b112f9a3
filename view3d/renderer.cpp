/*
 * Draws one frame of the 3D view with fixed-function OpenGL. legacyRenderScene ties the display
 * list records to the current context, resets the state it depends on, loads the camera and then
 * draws the plate, the models, the selection box with its handles, and the axes. Each mesh is
 * compiled into a display list on its first draw and replayed afterwards, while placement, colour
 * and lighting stay outside the list. All drawing needs a current OpenGL context.
 */
#include "view3d/renderer.h"

#include "scene/model_table.h"
#include "scene/view_matrices.h"

#include <QDebug>
#include <QObject>
#include <QOpenGLContext>
#include <QPointer>

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

// Set at the end of legacyRenderScene; while it is true, checkGlError does nothing.
bool rendererFirstFrameDone = false;

namespace {

constexpr double pi = 3.14159265358979323846;

// Logs a pending OpenGL error during the first frame. glGetError returns a recorded error and
// clears it, so the logged name is the checkpoint that noticed the error; the call that caused it
// came earlier.
void checkGlError(const char *where)
{
    if (rendererFirstFrameDone)
        return;
    const GLenum error = glGetError();
    if (error != GL_NO_ERROR)
        qWarning() << "[LegacyRenderer]" << where << "glGetError =" << error;
}

// Display lists belong to one context and die with it. The renderer remembers the lists it made
// and the context that holds them, so that lists of removed slots can be deleted while that
// context is current, and so that a new context (the widget gets one when it is re-parented)
// makes every model compile afresh instead of calling ids that no longer exist.
struct DisplayListBook
{
    QVector<GLuint> ids;
    QPointer<QOpenGLContext> context;
    QMetaObject::Connection destroyedConnection;
};

DisplayListBook &listBook()
{
    static DisplayListBook book;
    return book;
}

// Makes no OpenGL call, so it works without a current context. A slot whose list is 0 gets
// compiled again on its next draw.
void forgetAllLists()
{
    for (ModelSlot &slot : models)
        slot.displayList = 0;
    listBook().ids.clear();
}

// Runs when the context holding the lists announces its end. glDeleteLists acts on the current
// context, so the ids are deleted by hand just when that is the dying one; otherwise the lists go
// with their context.
void onListContextDestroyed(QOpenGLContext *context)
{
    DisplayListBook &book = listBook();
    if (QOpenGLContext::currentContext() == context) {
        for (GLuint id : book.ids)
            glDeleteLists(id, 1);
    }
    forgetAllLists();
    QObject::disconnect(book.destroyedConnection);
    book.context = nullptr;
}

void bindListsToCurrentContext()
{
    DisplayListBook &book = listBook();
    QOpenGLContext *current = QOpenGLContext::currentContext();
    // The QPointer turns null once its context is deleted, so a new context at the same address is
    // not mistaken for the old one.
    if (current == book.context.data())
        return;
    // The ids in the slots were made in another context (or one that is gone): they mean nothing here.
    forgetAllLists();
    // Cut first, so that the end of the previous context cannot wipe the ids made in the new one.
    QObject::disconnect(book.destroyedConnection);
    book.context = current;
    if (current)
        book.destroyedConnection = QObject::connect(current, &QOpenGLContext::aboutToBeDestroyed,
                                                    [current] { onListContextDestroyed(current); });
}

// Deletes the lists that no slot refers to any more (removed models, replaced meshes).
void deleteOrphanLists()
{
    DisplayListBook &book = listBook();
    // Runs from the back, because remove(i) moves the later entries down and a forward loop would
    // skip one.
    for (int i = book.ids.size() - 1; i >= 0; --i) {
        const GLuint id = book.ids[i];
        bool used = false;
        for (const ModelSlot &slot : models) {
            if (slot.displayList == id) {
                used = true;
                break;
            }
        }
        if (!used) {
            glDeleteLists(id, 1);
            book.ids.remove(i);
        }
    }
}

// Gives all three corners the triangle's own normal, so faces are lit flat. Serves both for
// compiling a list and for drawing directly.
void emitMeshTriangles(const ModelSlot &slot)
{
    glBegin(GL_TRIANGLES);
    for (int t = 0; t < slot.triangleCount; ++t) {
        const Triangle &tri = slot.triangles[t];
        glNormal3fv(tri.normal);
        glVertex3fv(tri.vertex0);
        glVertex3fv(tri.vertex1);
        glVertex3fv(tri.vertex2);
    }
    glEnd();
}

void setMaterial(const float ambient[4], const float diffuse[4], const float specular[4],
                 const float emission[4], float shininess)
{
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, ambient);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, diffuse);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, specular);
    glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, emission);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, shininess);
}

// Being outside takes precedence: a selected model that sticks out of the volume is drawn reddish,
// not green.
void setModelMaterial(bool outside, bool selected)
{
    if (outside) {
        const float a[4] = {0.42f, 0.28f, 0.28f, 1.0f};
        const float d[4] = {0.88f, 0.52f, 0.52f, 1.0f};
        const float s[4] = {0.55f, 0.4f, 0.4f, 1.0f};
        const float e[4] = {0.06f, 0.02f, 0.02f, 1.0f};
        setMaterial(a, d, s, e, 48.0f);
    } else if (selected) {
        const float a[4] = {0.2f, 0.5f, 0.25f, 1.0f};
        const float d[4] = {0.35f, 0.9f, 0.4f, 1.0f};
        const float s[4] = {0.6f, 0.9f, 0.65f, 1.0f};
        const float e[4] = {0.03f, 0.08f, 0.03f, 1.0f};
        setMaterial(a, d, s, e, 64.0f);
    } else {
        const float a[4] = {0.25f, 0.45f, 0.55f, 1.0f};
        const float d[4] = {0.35f, 0.7f, 0.85f, 1.0f};
        const float s[4] = {0.5f, 0.7f, 0.9f, 1.0f};
        const float e[4] = {0.02f, 0.04f, 0.06f, 1.0f};
        setMaterial(a, d, s, e, 64.0f);
    }
}

// Draws twelve separate lines: four around the bottom, four around the top and four uprights.
// Colour and line width are up to the caller.
void drawBoxEdges(float x0, float y0, float z0, float x1, float y1, float z1)
{
    glBegin(GL_LINES);
    const float zs[2] = {z0, z1};
    for (float z : zs) {
        glVertex3f(x0, y0, z);
        glVertex3f(x1, y0, z);
        glVertex3f(x1, y0, z);
        glVertex3f(x1, y1, z);
        glVertex3f(x1, y1, z);
        glVertex3f(x0, y1, z);
        glVertex3f(x0, y1, z);
        glVertex3f(x0, y0, z);
    }
    const float corners[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    for (const auto &c : corners) {
        glVertex3f(c[0], c[1], z0);
        glVertex3f(c[0], c[1], z1);
    }
    glEnd();
}

// Turns what is drawn next about the plate centre and leaves the matrix pushed, so the caller must
// call glPopMatrix. On a 100 by 100 plate, 90 degrees takes the corner (0, 0) to (100, 0).
void pushPlateRotation(float halfW, float halfD, float degrees)
{
    glPushMatrix();
    glTranslatef(halfW, halfD, 0.0f);
    glRotatef(degrees, 0.0f, 0.0f, 1.0f);
    glTranslatef(-halfW, -halfD, 0.0f);
}

// A zero vector stays zero instead of being divided by its length.
void normalise3(float v[3])
{
    const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (len > 0.0f) {
        v[0] /= len;
        v[1] /= len;
        v[2] /= len;
    }
}

// Two unit vectors perpendicular to the unit vector n and to each other.
void sideVectors(const float n[3], float p1[3], float p2[3])
{
    if (std::fabs(n[2]) < 0.9f) {
        p1[0] = -n[1] * n[2];
        p1[1] = n[0] * n[2];
        p1[2] = n[0] * n[0] + n[1] * n[1];
        const float len = std::sqrt(p1[0] * p1[0] + p1[1] * p1[1] + p1[2] * p1[2]);
        // A unit n leaves p1 longer than 0.43 in this branch, so this case catches a zero n, which
        // normalise3 lets through.
        if (len < 1e-6f) {
            p1[0] = 1.0f;
            p1[1] = 0.0f;
            p1[2] = 0.0f;
        } else {
            p1[0] /= len;
            p1[1] /= len;
            p1[2] /= len;
        }
    } else {
        // Close to the z axis the formula above shrinks, for (0, 0, 1) all the way to zero, so the
        // x axis is used instead.
        p1[0] = 1.0f;
        p1[1] = 0.0f;
        p1[2] = 0.0f;
    }
    // Cross product of n and p1. For n = (1, 0, 0), p1 is (0, 0, 1) and p2 becomes (0, -1, 0).
    p2[0] = n[1] * p1[2] - n[2] * p1[1];
    p2[1] = n[2] * p1[0] - n[0] * p1[2];
    p2[2] = n[0] * p1[1] - n[1] * p1[0];
    normalise3(p2);
}

// Expects lighting to be off, since its colours come from glColor, and the plate rotation to be on
// the matrix stack already.
void drawPlate(float w, float d, float h)
{
    glLineWidth(1.2f);
    glColor4f(0.58f, 0.62f, 0.74f, 1.0f);
    glBegin(GL_LINES);
    for (float x : plateGridLinePositions(w)) {
        glVertex3f(x, 0.0f, 0.0f);
        glVertex3f(x, d, 0.0f);
    }
    for (float y : plateGridLinePositions(d)) {
        glVertex3f(0.0f, y, 0.0f);
        glVertex3f(w, y, 0.0f);
    }
    glEnd();
    checkGlError("after grid");

    glLineWidth(2.0f);
    glColor4f(0.68f, 0.72f, 0.82f, 1.0f);
    drawBoxEdges(0.0f, 0.0f, 0.0f, w, d, h);
}

// OpenGL transforms a light position by the modelview matrix in force at the call, so this must
// run after the camera is loaded and the plate rotation popped. Light 0 then sits at the eye, and
// light 1 stays at a fixed point of the scene.
void setupLights(const Vec3d &eye)
{
    glDisable(GL_CULL_FACE);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glEnable(GL_LIGHT1);
    // drawModel scales through glScalef, which affects normals too; without renormalising, the
    // brightness of a model would change with its scale.
    glEnable(GL_NORMALIZE);

    const float pos0[4] = {float(eye.x), float(eye.y), float(eye.z), 1.0f};
    const float amb0[4] = {0.26f, 0.27f, 0.3f, 1.0f};
    const float dif0[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const float spe0[4] = {0.9f, 0.9f, 0.95f, 1.0f};
    glLightfv(GL_LIGHT0, GL_POSITION, pos0);
    glLightfv(GL_LIGHT0, GL_AMBIENT, amb0);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, dif0);
    glLightfv(GL_LIGHT0, GL_SPECULAR, spe0);

    const float pos1[4] = {120.0f, 120.0f, 180.0f, 1.0f};
    const float amb1[4] = {0.11f, 0.12f, 0.15f, 1.0f};
    const float dif1[4] = {0.58f, 0.6f, 0.64f, 1.0f};
    const float spe1[4] = {0.35f, 0.36f, 0.4f, 1.0f};
    glLightfv(GL_LIGHT1, GL_POSITION, pos1);
    glLightfv(GL_LIGHT1, GL_AMBIENT, amb1);
    glLightfv(GL_LIGHT1, GL_DIFFUSE, dif1);
    glLightfv(GL_LIGHT1, GL_SPECULAR, spe1);

    const float modelAmbient[4] = {0.24f, 0.25f, 0.28f, 1.0f};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, modelAmbient);
    // Moves filled triangles slightly back in depth, so that lines lying on a surface, such as the
    // edges of the selection box, are not broken up by it.
    glPolygonOffset(1.0f, 1.0f);
    glEnable(GL_POLYGON_OFFSET_FILL);
}

void drawModel(ModelSlot &slot, float halfW, float halfD)
{
    // The list holds the bare mesh, so moving, turning, scaling or recolouring a model needs no
    // new one. GL_COMPILE records without drawing; the glCallList below does the drawing. If no id
    // is available the slot stays at 0 and the next frame tries again.
    if (slot.displayList == 0) {
        const GLuint id = glGenLists(1);
        if (id != 0) {
            glNewList(id, GL_COMPILE);
            emitMeshTriangles(slot);
            glEndList();
            slot.displayList = id;
            listBook().ids.append(id);
        }
    }
    glPushMatrix();
    // Vertices pass through these steps from the last to the first: shift, scale, turn about x, y
    // and z, then move to the plate centre and the model's position. The mesh point (50, 50, 0) is
    // therefore the pivot: with position 0 on a 100 by 100 plate it stays at (50, 50, 0) for any
    // scale and rotation.
    glTranslatef(slot.posX, slot.posY, slot.posZ);
    glTranslatef(halfW, halfD, 0.0f);
    glRotatef(slot.rotZ, 0.0f, 0.0f, 1.0f);
    glRotatef(slot.rotY, 0.0f, 1.0f, 0.0f);
    glRotatef(slot.rotX, 1.0f, 0.0f, 0.0f);
    glScalef(slot.scale, slot.scale, slot.scale);
    glTranslatef(-50.0f, -50.0f, 0.0f);
    if (slot.displayList != 0)
        glCallList(slot.displayList);
    else
        emitMeshTriangles(slot); // no list could be made: draw directly rather than not at all
    glPopMatrix();
}

void drawHandles(const RenderState &state, const WorldBox &box)
{
    const float cx = box.centerX();
    const float cy = box.centerY();
    const float cz = box.centerZ();
    if (state.gizmoMode == 0) {
        // The selection box was drawn with lighting off, but the arrow heads get their colour from
        // a lit material.
        glEnable(GL_LIGHTING);
        glEnable(GL_LIGHT0);
        glEnable(GL_LIGHT1);
        glEnable(GL_NORMALIZE);
        struct Arrow
        {
            float origin[3];
            float dir[3];
            float colour[3];
        };
        // The order gives the handle numbers compared with activeHandle: +X, -X, +Y, -Y, +Z, -Z as
        // 0 to 5. Each arrow starts at the middle of its box face, and the negative directions
        // have a darker colour.
        const Arrow arrows[6] = {
            {{box.maxX, cy, cz}, {1, 0, 0}, {1.0f, 0.2f, 0.2f}},
            {{box.minX, cy, cz}, {-1, 0, 0}, {0.7f, 0.1f, 0.1f}},
            {{cx, box.maxY, cz}, {0, 1, 0}, {0.2f, 1.0f, 0.2f}},
            {{cx, box.minY, cz}, {0, -1, 0}, {0.1f, 0.7f, 0.1f}},
            {{cx, cy, box.maxZ}, {0, 0, 1}, {0.2f, 0.2f, 1.0f}},
            {{cx, cy, box.minZ}, {0, 0, -1}, {0.1f, 0.1f, 0.7f}},
        };
        for (int i = 0; i < 6; ++i)
            drawMoveHandleArrow(arrows[i].origin, arrows[i].dir, arrows[i].colour, i, state.activeHandle);
    } else if (state.gizmoMode == 1) {
        const float largest = std::max({box.maxX - box.minX, box.maxY - box.minY, box.maxZ - box.minZ});
        // Keeps the rings clear of the box faces: for a largest side of 100 the radius is 68.5,
        // while the faces are at most 50 from the centre.
        const float radius = 0.62f * largest + 6.5f;
        const float centre[3] = {cx, cy, cz};
        const float axes[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        const float colours[3][3] = {{1.0f, 0.2f, 0.2f}, {0.2f, 1.0f, 0.2f}, {0.2f, 0.2f, 1.0f}};
        for (int i = 0; i < 3; ++i)
            drawRotateHandleRing(centre, axes[i], radius, colours[i], i == state.activeHandle);
    } else {
        // Any other mode draws three lines through the box centre, from face to face; activeHandle
        // plays no part here.
        glLineWidth(2.5f);
        glColor3f(0.82f, 0.5f, 0.12f);
        glBegin(GL_LINES);
        glVertex3f(box.minX, cy, cz);
        glVertex3f(box.maxX, cy, cz);
        glVertex3f(cx, box.minY, cz);
        glVertex3f(cx, box.maxY, cz);
        glVertex3f(cx, cy, box.minZ);
        glVertex3f(cx, cy, box.maxZ);
        glEnd();
    }
}

void drawAxes(const RenderState &state, float halfW, float halfD)
{
    // The axes lie in the plane of the grid. GL_LEQUAL lets them replace grid pixels of equal
    // depth, which GL_LESS would refuse. The end of legacyRenderScene sets GL_LESS again for the
    // next frame.
    glDepthFunc(GL_LEQUAL);
    glDisable(GL_LIGHTING);
    pushPlateRotation(halfW, halfD, state.plateRotationDeg);
    glLineWidth(2.0f);
    const float ox = float(state.originX);
    const float oy = float(state.originY);
    glBegin(GL_LINES);
    glColor3f(0.9f, 0.3f, 0.28f);
    glVertex3f(ox, oy, 0.0f);
    glVertex3f(ox + 12.0f, oy, 0.0f);
    glColor3f(0.22f, 0.76f, 0.38f);
    glVertex3f(ox, oy, 0.0f);
    glVertex3f(ox, oy + 12.0f, 0.0f);
    glColor3f(0.28f, 0.48f, 0.95f);
    glVertex3f(ox, oy, 0.0f);
    glVertex3f(ox, oy, 12.0f);
    glEnd();
    glLineWidth(1.2f);
    glPopMatrix();
}

} // namespace

// Positions along one side of the plate, 20 apart, with the remainder split evenly between both
// ends. A size of 100 gives 0, 20 up to 100; 110 gives 5, 25 up to 105; 15 gives a single line at
// 7.5.
QVector<float> plateGridLinePositions(float size)
{
    QVector<float> lines;
    // A hand-edited forming size can be astronomically large (or infinite): the line count would
    // not fit an int and a frame would try to draw millions of lines, so such a plate gets no grid.
    constexpr float maxGridLines = 100000.0f;
    // Written as a negated test so that a NaN size, for which any comparison is false, also ends
    // up without a grid.
    if (!(size / 20.0f <= maxGridLines))
        return lines;
    const int n = size <= 0.0001f ? 0 : int(std::floor(size / 20.0f));
    const float offset = (size - 20.0f * float(n)) / 2.0f;
    for (int i = 0; i <= n; ++i) {
        const float x = offset + 20.0f * float(i);
        if (x > size + 0.0001f)
            break;
        lines.append(x);
    }
    return lines;
}

bool placedModelBox(int index, float halfW, float halfD, WorldBox *box)
{
    // Every frame asks for every box; the remembered ones spare a pass over all vertices of the
    // models that did not move since the last frame.
    if (!box)
        return false;
    return modelWorldBounds(index, halfW, halfD, box);
}

bool boxOutsideVolume(const WorldBox &box, float sizeX, float sizeY, float sizeZ)
{
    // The 0.01 margin absorbs rounding: a model whose lowest point is at -0.005 still counts as
    // inside, one at -0.02 does not.
    return box.minX < -0.01f || box.minY < -0.01f || box.minZ < -0.01f || box.maxX > sizeX + 0.01f ||
           box.maxY > sizeY + 0.01f || box.maxZ > sizeZ + 0.01f;
}

// Uses the same box, size replacement and margin as the frame itself, so the answer agrees with
// the colour the model is drawn in. An index without a box gives false.
bool modelDrawnOutsideVolume(int index, double sizeX, double sizeY, double sizeZ)
{
    const float w = renderSize(sizeX);
    const float d = renderSize(sizeY);
    WorldBox box;
    return placedModelBox(index, w / 2.0f, d / 2.0f, &box) && boxOutsideVolume(box, w, d, renderSize(sizeZ));
}

// The ids are deleted just when their own context is current, since in another one the same
// numbers could name different lists. The slots are reset either way, and the next frame compiles
// them afresh.
void releaseRendererDisplayLists()
{
    DisplayListBook &book = listBook();
    QOpenGLContext *current = QOpenGLContext::currentContext();
    if (current && current == book.context.data()) {
        for (GLuint id : book.ids)
            glDeleteLists(id, 1);
    }
    forgetAllLists();
}

// Draws a shaft from the origin and a four-sided head whose base lies 3.8 along the direction and
// whose tip lies at 6. Needs lighting on at entry and leaves it on, so arrows can be drawn one
// after another.
void drawMoveHandleArrow(const float origin[3], const float direction[3], const float colour[3],
                         int handleIndex, int activeHandle)
{
    // The active handle is drawn darker: red (1.0, 0.2, 0.2) becomes (0.45, 0.09, 0.09).
    const float f = handleIndex == activeHandle ? 0.45f : 1.0f;
    const float c[3] = {colour[0] * f, colour[1] * f, colour[2] * f};
    float n[3] = {direction[0], direction[1], direction[2]};
    normalise3(n);
    const float base[3] = {origin[0] + 3.8f * n[0], origin[1] + 3.8f * n[1], origin[2] + 3.8f * n[2]};
    const float tip[3] = {origin[0] + 6.0f * n[0], origin[1] + 6.0f * n[1], origin[2] + 6.0f * n[2]};
    float p1[3];
    float p2[3];
    sideVectors(n, p1, p2);
    // The corners go around the square, so neighbours in this list share an edge and each pair
    // forms one side of the head.
    const float signs[4][2] = {{1, 1}, {1, -1}, {-1, -1}, {-1, 1}};
    float offsets[4][3];
    for (int k = 0; k < 4; ++k) {
        for (int a = 0; a < 3; ++a)
            offsets[k][a] = 0.84f * (signs[k][0] * p1[a] + signs[k][1] * p2[a]);
    }

    const float ambient[4] = {c[0] * 0.4f, c[1] * 0.4f, c[2] * 0.4f, 1.0f};
    const float diffuse[4] = {c[0], c[1], c[2], 1.0f};
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, ambient);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, ambient);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, diffuse);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 32.0f);
    glBegin(GL_TRIANGLES);
    for (int k = 0; k < 4; ++k) {
        const float *o1 = offsets[k];
        const float *o2 = offsets[(k + 1) % 4];
        // The sum of two neighbouring corners points straight out through the middle of their
        // side: for the first pair the p2 parts cancel and p1 remains.
        float normal[3] = {o1[0] + o2[0], o1[1] + o2[1], o1[2] + o2[2]};
        normalise3(normal);
        glNormal3fv(normal);
        glVertex3fv(tip);
        glVertex3f(base[0] + o1[0], base[1] + o1[1], base[2] + o1[2]);
        glVertex3f(base[0] + o2[0], base[1] + o2[1], base[2] + o2[2]);
    }
    glEnd();

    // With lighting on, glColor would be ignored, so it is switched off for the shaft alone.
    glDisable(GL_LIGHTING);
    glLineWidth(2.2f);
    glColor4f(c[0] * 0.35f, c[1] * 0.35f, c[2] * 0.35f, 0.95f);
    glBegin(GL_LINES);
    glVertex3fv(origin);
    glVertex3fv(base);
    glEnd();
    glEnable(GL_LIGHTING);
}

void drawRotateHandleRing(const float centre[3], const float axis[3], float radius, const float colour[3],
                          bool highlighted)
{
    glDisable(GL_LIGHTING);
    glLineWidth(2.0f);
    glColor4f(colour[0], colour[1], colour[2], 1.0f);
    float n[3] = {axis[0], axis[1], axis[2]};
    normalise3(n);
    float q1[3];
    float q2[3];
    sideVectors(n, q1, q2);
    auto ringPoint = [&](double theta, float r) {
        const float c = float(std::cos(theta));
        const float s = float(std::sin(theta));
        glVertex3f(centre[0] + r * (c * q1[0] + s * q2[0]), centre[1] + r * (c * q1[1] + s * q2[1]),
                   centre[2] + r * (c * q1[2] + s * q2[2]));
    };
    // GL_LINE_LOOP joins the last point to the first, so 48 points at steps of 7.5 degrees close
    // the circle without repeating the start.
    glBegin(GL_LINE_LOOP);
    for (int k = 0; k < 48; ++k)
        ringPoint(k * 2.0 * pi / 48.0, radius);
    glEnd();
    if (highlighted) {
        // A highlighted ring gets 16 inward ticks. They are 4 percent of the radius long but at
        // least 0.8: 2.74 at a radius of 68.5, and 0.8 for any radius up to 20.
        const float inner = radius - std::max(0.8f, 0.04f * radius);
        glBegin(GL_LINES);
        for (int k = 0; k < 16; ++k) {
            ringPoint(k * 2.0 * pi / 16.0, radius);
            ringPoint(k * 2.0 * pi / 16.0, inner);
        }
        glEnd();
    }
}

void legacyRenderScene(const ViewParams &view, const RenderState &state)
{
    // Must come before the cleanup: deleting ids left from another context would hit unrelated
    // lists of this one.
    bindListsToCurrentContext();
    deleteOrphanLists();

    // Keeps the viewport at least one pixel in each direction, even for a view that has no size
    // yet.
    const int vw = std::max(1, view.viewW);
    const int vh = std::max(1, view.viewH);
    // glClear obeys the colour mask, the depth mask and the scissor test, so these are reset
    // before clearing; a leftover setting could keep parts of the last frame.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glViewport(0, 0, vw, vh);

    glClearColor(0.93f, 0.94f, 0.97f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_FOG);

    const float w = renderSize(state.sizeX);
    const float d = renderSize(state.sizeY);
    const float h = renderSize(state.sizeZ);
    const float halfW = w / 2.0f;
    const float halfD = d / 2.0f;
    // Picking un-projects with exactly these matrices, so what is hit is what is drawn.
    const ViewMatrices m = sceneViewMatrices(view, halfW, halfD, state.originX, state.originY, 0.0);

    glMatrixMode(GL_PROJECTION);
    glLoadMatrixd(m.projection);
    checkGlError("after projection");
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixd(m.modelView);
    checkGlError("after lookAt");

    glDisable(GL_LIGHTING);
    // The rotation covers the plate and volume box alone and is popped before the lights and
    // models, which are placed in unrotated plate coordinates.
    pushPlateRotation(halfW, halfD, state.plateRotationDeg);
    drawPlate(w, d, h);
    glPopMatrix();

    setupLights(m.eye);

    for (int i = 0; i < modelCount && i < maxModelCount; ++i) {
        ModelSlot &slot = models[i];
        WorldBox box;
        // A model without a box is not drawn at all.
        if (!placedModelBox(i, halfW, halfD, &box))
            continue;
        setModelMaterial(boxOutsideVolume(box, w, d, h), isModelSelected(i));
        drawModel(slot, halfW, halfD);
    }

    bool haveSelectionBox = false;
    WorldBox sel;
    if (selectionMask != 0) {
        for (int i = 0; i < modelCount && i < maxModelCount; ++i) {
            WorldBox box;
            if (!isModelSelected(i) || !placedModelBox(i, halfW, halfD, &box))
                continue;
            // The first selected box is taken as it is and the others widen it, so the default
            // values of sel never enter the result.
            if (!haveSelectionBox) {
                sel = box;
                haveSelectionBox = true;
            } else {
                sel.minX = std::min(sel.minX, box.minX);
                sel.minY = std::min(sel.minY, box.minY);
                sel.minZ = std::min(sel.minZ, box.minZ);
                sel.maxX = std::max(sel.maxX, box.maxX);
                sel.maxY = std::max(sel.maxY, box.maxY);
                sel.maxZ = std::max(sel.maxZ, box.maxZ);
            }
        }
    }
    if (haveSelectionBox) {
        glDisable(GL_LIGHTING);
        glDisable(GL_LIGHT0);
        glDisable(GL_LIGHT1);
        glColor4f(0.4f, 0.44f, 0.54f, 1.0f);
        glLineWidth(1.5f);
        drawBoxEdges(sel.minX, sel.minY, sel.minZ, sel.maxX, sel.maxY, sel.maxZ);
        if (state.showGizmo)
            drawHandles(state, sel);
    }

    drawAxes(state, halfW, halfD);

    // Puts back the state changed above, so that the depth test and lighting do not carry over
    // into the next frame or other drawing in this context.
    glDepthFunc(GL_LESS);
    glDisable(GL_POLYGON_OFFSET_FILL);
    glDisable(GL_LIGHTING);
    glDisable(GL_LIGHT0);
    glDisable(GL_LIGHT1);
    glDisable(GL_NORMALIZE);
    glFlush();
    checkGlError("after flush");
    rendererFirstFrameDone = true;
}
