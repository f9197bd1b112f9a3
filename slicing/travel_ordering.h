#pragma once

#include <QLineF>
#include <QVector>

struct SliceLayer;

// Travel ordering of toolpath segments. One cursor (curX, curY, hasPosition) runs through a
// whole job: it starts at the machine origin (0, 0) without a position and is left at the end
// point of the last segment written. Distances are squared; ordering never changes coordinates,
// it only chooses each segment's place in the output and whether it is written reversed.

// The segments in stored order, each written from the end nearer the cursor; a tie keeps the
// stored direction.
QVector<QLineF> orderSegmentsFlip(const QVector<QLineF> &segments, double &curX, double &curY,
                                  bool &hasPosition);

// Greedy nearest neighbour: each pick takes the untaken segment whose nearer end is closest to
// the cursor (lowest index among equal distances; reversed only when its far end is strictly
// nearer). Segments whose distance is not a finite number below 1e300 cannot be ranked; they
// are appended forward in stored order after the ranked ones and do not move the cursor.
QVector<QLineF> orderSegmentsNearest(const QVector<QLineF> &segments, double &curX, double &curY,
                                     bool &hasPosition);

// The job's travel cursor, walked through the layers in ascending order: each call fills one
// layer's three ordered lists from its hatch, offset-ring and contour lists (the writers' order)
// and leaves the cursor where the scanner will be. SliceResult::buildOrderedToolpaths is this
// walk over every layer; the slicing core walks each layer as soon as its toolpaths exist.
class TravelWalk
{
public:
    // Sizes the three ordered lists of a layer to its toolpath lists, so that their memory is
    // taken (and its pages touched) by whichever thread built the layer, not by the walk.
    static void prepareLayer(SliceLayer &layer);
    // Fills the three ordered lists, replacing what they held (in place when prepared).
    void orderLayer(SliceLayer &layer);

private:
    double curX = 0.0;
    double curY = 0.0;
    bool hasPosition = false;
};
