#pragma once

#include <QLineF>
#include <QVector>

#include <cstdint>
#include <vector>

// How much memory a slice may take, and how much a layer's toolpaths will take, so that a job
// far beyond the machine (a model drawn in other units, a layer height in the wrong field) is
// refused at once with a clear error instead of ending the process after minutes of swapping,
// while a job the machine can do is not.

// The memory this process can count on: the smallest of the physical memory, the address-space
// and data-size limits and the control group's limit, less a quarter left for the window, the
// preview and the writers.
std::int64_t sliceMemoryBudgetBytes();

// Bytes the process holds in memory now (resident set); 0 when it cannot be read.
std::int64_t residentMemoryBytes();

// What one layer's toolpaths take: the lists the slice result keeps (the four lists and the
// three travel-ordered copies), and what the worker that builds them holds besides while it
// does (the assembled and offset contours, the rings before they are joined, the hatch lines and
// their pieces).
struct LayerToolpathMemory
{
    double keptBytes = 0.0;
    double workingBytes = 0.0;
};

// The layer's closed contours as the toolpath code assembles them: their edges and how many of
// them are holes. Negative: not counted, bounded from the raw segments instead.
struct LayerContourCount
{
    std::int64_t edges = -1;
    std::int64_t holes = -1;
};

// The estimate for one layer from its raw cut segments. The contour, the boundary of the hatch
// region and every ring each have about as many edges as the layer's assembled contours
// (`contours.edges`, see layerContourCount): a ring follows the contour at a small distance, and
// the compensation and the offsets keep its corners. Uncounted, every raw segment counts as an
// edge, which bounds the real count from above (the cut gives two segments where the two facets
// of a flat quad meet the plane; assembly joins them) and costs nothing to find, and every three
// raw segments as a hole. A ring further in than half the layer's narrower extent has vanished.
// The hatch is counted as the number of pieces its lines are cut into: every crossing of a hatch
// line with the region's boundary starts or ends one, so the boundary's extent across the lines
// divided by twice the spacing; the region lies `hatchInsetMm` inside the contour (compensation,
// rings and gap), which widens every hole by twice that. A layer whose hatch would need a
// million lines or more gets none from the toolpath code and counts none here.
LayerToolpathMemory layerToolpathMemory(const QVector<QLineF> &segments, int contourLayers,
                                        double contourOffsetMm, double hatchInsetMm, double infillSpacingMm,
                                        double hatchAngleDeg, const LayerContourCount &contours = {});

// Counts the contours: the contour preparation and nesting themselves, so about as costly as that
// part of building the toolpaths.
LayerContourCount layerContourCount(const QVector<QLineF> &segments);

// Bytes the toolpath phase of a slice adds to the process: every layer's kept lists, with a
// share for the allocator's own records and the gaps the freed working data leaves between
// them, and the working data of the largest layer for each of `threads` threads building layers
// at once, each with the stack and allocator arena a pool thread brings into use.
double toolpathPhaseBytes(const std::vector<LayerToolpathMemory> &layers, int threads);
