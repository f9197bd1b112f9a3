#pragma once

#include "slicing/slice_records.h"

#include <QVector>

// Pure steps of the window's slice and save workflow.

// Whole percent that the progress bar shows for done of total work; a total of 0 or 1 counts as
// 1, and the result stays within 0 ... 100.
int workflowProgressPercent(int done, int total);

// The layer the preview opens on after a slice: layer 0 when it was cut at all, otherwise the
// lowest of the layers with the most raw segments (a part floating above the plate leaves the
// lowest layers empty).
int previewStartLayer(const QVector<SliceLayer> &layers);
