#pragma once

// What a frame of the 3D view shows besides the models.
struct RenderState
{
    // Turn in degrees about the vertical axis through the plate centre: applied to the plate grid,
    // the volume box and the axes when drawing, and to the whole frame when picking.
    float plateRotationDeg = 0.0f;
    int gizmoMode = 0;     // EditMode whose handles are drawn: 0 move, 1 rotate, other values scale
    int activeHandle = -1; // handle drawn highlighted, -1 none
    bool showGizmo = false;
    double sizeX = 100.0; // build volume W, D, H in mm; a value <= 1e-6 counts as 100
    double sizeY = 100.0;
    double sizeZ = 100.0;
    double originX = 0.0; // machine origin on the plate, mm
    double originY = 0.0;
};

// The build volume of a state with degenerate sizes replaced, as the renderer and picking use it.
inline float renderSize(double value)
{
    return value <= 1e-6 ? 100.0f : float(value);
}
