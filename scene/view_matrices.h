#pragma once

// The projection and model-view matrices of the 3D view, built on the processor with the same
// formulas as gluPerspective and gluLookAt. Drawing loads them with glLoadMatrixd and picking
// un-projects with them, so a pick needs no OpenGL context and always matches the image.
// All matrices are 4 x 4, column-major, as OpenGL stores them.

#include "scene/camera_math.h"

void identityMatrix(double out[16]);
// out = a * b (out may alias neither input).
void multiplyMatrix(const double a[16], const double b[16], double out[16]);
// m = m * translation, like glTranslated on the current matrix.
void translateMatrix(double m[16], double x, double y, double z);
// m = m * rotation about Z by degrees, like glRotated(degrees, 0, 0, 1).
void rotateMatrixZ(double m[16], double degrees);

// gluPerspective's matrix.
void perspectiveMatrix(double fovYDeg, double aspect, double zNear, double zFar, double out[16]);
// gluLookAt's matrix.
void lookAtMatrix(const Vec3d &eye, const Vec3d &centre, const Vec3d &up, double out[16]);

struct ViewMatrices
{
    int viewport[4] = {0, 0, 1, 1};
    double projection[16] = {};
    double modelView[16] = {}; // plate frame to eye coordinates
    Vec3d eye;                 // look-at eye point, view frame
};

// The camera of one frame: perspective, look-at around the plate centre, then the shift by the
// machine origin (originX, originY) and finally a turn of plateRotationDeg about the vertical
// axis through the plate centre (halfW, halfD).
ViewMatrices sceneViewMatrices(const ViewParams &view, double halfW, double halfD, double originX,
                               double originY, double plateRotationDeg);
