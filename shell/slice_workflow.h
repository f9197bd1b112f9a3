#pragma once

#include "slicing/slice_records.h"

#include <QRectF>
#include <QVector>

// Steps of the window's slice and save workflow that need no window.

// Whole percent that the progress bar shows for done of total work; a total of 0 or 1 counts as
// 1, and the result stays within 0 ... 100.
int workflowProgressPercent(int done, int total);

// The layer the preview opens on after a slice: layer 0 when it was cut at all, otherwise the
// lowest of the layers with the most raw segments (a part floating above the plate leaves the
// lowest layers empty).
int previewStartLayer(const QVector<SliceLayer> &layers);

// The part of a layer's net area (mm^2, as contourNetArea gives it for the segments and their facet sides)
// that lies on the plate rectangle (machine frame): a model partly beyond the plate is sliced whole, and what
// lies beyond is no share of the plate. -1 when the area is.
double layerAreaOnPlate(const QVector<QLineF> &segments, const SegmentSides &sides, double netArea,
                        const QRectF &plate);

// How many models the 3D view colours as reaching beyond the active build volume. A job with such
// a model is not saved: the machine would be driven off its plate.
int modelsBeyondBuildVolume();
