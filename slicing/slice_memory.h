#pragma once

#include <QLineF>
#include <QVector>

#include <cstdint>

// How much memory a slice may take, and how much a layer's toolpaths will take, so that a job
// far beyond the machine (a model drawn in other units, a layer height in the wrong field) is
// refused at once with a clear error instead of ending the process after minutes of swapping.

// The memory this process can count on: the smallest of the physical memory, the address-space
// and data-size limits and the control group's limit, less a quarter left for the window, the
// preview and the writers.
std::int64_t sliceMemoryBudgetBytes();

// Bytes the process holds in memory now (resident set); 0 when it cannot be read.
std::int64_t residentMemoryBytes();

// Expected bytes of one layer's toolpaths as the slice result keeps them (the four lists and the
// three travel-ordered copies), from the layer's raw cut segments. The hatch is counted as the
// number of pieces its lines are cut into: every crossing of a hatch line with the outline
// starts or ends one, so the outline's extent across the lines divided by twice the spacing. A
// layer whose hatch would need a million lines or more gets none from the toolpath code and
// counts none here.
double layerToolpathBytes(const QVector<QLineF> &segments, int contourLayers, double contourOffsetMm,
                          double infillSpacingMm, double hatchAngleDeg);
