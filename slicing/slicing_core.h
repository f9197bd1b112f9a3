#pragma once

#include "slicing/slice_records.h"

#include <QLineF>

// Cuts the models of the scene into layers in the machine frame (the plate frame shifted by the
// active device's platform origin), in parallel on the global thread pool. Unless settings are
// missing or ask for raw contours or SLC output, each layer also gets its toolpaths in travel
// order. Reads the model table and the active device's forming size and origin once per call.
// Runs on the GUI thread, which takes part in the work and calls progress between chunks:
// (0, total) first, at most once per whole percent, and (total, total) last; never on failure.
// Failures: "bad layer height" (also for a height that is not finite), "no mesh", "no in-bounds
// mesh", "empty bounds", "too many layers" beyond a million layers, "slice does not fit in
// memory" when the cut segments or the expected toolpaths would pass what the process can hold
// (found before they are built; after the cut the progress has been called), and "out of
// memory" when an allocation fails all the same. A failed slice holds nothing.
SliceResult sliceModels(double layerHeightMm, const SliceSettings *settings,
                        const ProgressCallback &progress);

// Steps of the slice, callable on their own.

// Number of layers of a stack from zMin to zMax at layer height h (at least 1), as a double so
// that a count too large for an int can be refused by the caller.
double sliceLayerCount(double zMin, double zMax, double h);

// Height of the cutting plane of layer k of a stack from zMin to zMax at layer height h.
double sliceLayerHeight(int k, double zMin, double zMax, double h);

// The segment that plane z cuts from the triangle (a, b, c), each vertex x, y, z. A vertex
// within 1e-9 of z counts as on the plane; a triangle lying in the plane gives nothing. With
// `side`, the way the segment runs relative to the facet goes there (see SegmentSides).
bool cutTriangle(const double a[3], const double b[3], const double c[3], double z, QLineF *segment,
                 qint8 *side = nullptr);
