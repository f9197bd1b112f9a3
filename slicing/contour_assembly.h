#pragma once

#include "slicing/polygon_adapter.h"
#include "slicing/slice_records.h"

#include <QLineF>
#include <QPointF>
#include <QVector>

#include <functional>

// Turns a layer's unordered cut segments into closed contours. Callers run the three steps in
// this order: cleanContourSegments, bridgeContourGaps, assembleClosedContours.
//
// Points are identified on a 1e-4 mm grid (see point_key_table.h); every table keyed by points
// is walked in the order its keys first appear in the segment list (start before end), so the
// outcome never depends on hash values. All functions are pure and re-entrant.

using CollinearPredicate = std::function<bool(const QPointF &a, const QPointF &b, const QPointF &c)>;

// Snap, drop degenerate and surplus duplicate segments, merge collinear runs. Returns the input
// unchanged when cleaning would leave nothing.
QVector<QLineF> cleanContourSegments(const QVector<QLineF> &segments);

// The segments followed by short bridges joining nearby open ends (up to four rounds).
QVector<QLineF> bridgeContourGaps(const QVector<QLineF> &segments);

// Chains the segments into closed polygons of at least 3 points, in the order they close.
PathsD assembleClosedContours(const QVector<QLineF> &segments);

// The three steps in a row, assembleClosedContours(bridgeContourGaps(cleanContourSegments(s))),
// with the same result; quicker, since the steps share their numbering of the points instead of
// handing plain segments on. Given the facet side of every segment and `votes`, each path also
// gets its facet vote in `votes`: from -1 (its facets all run against the way it was walked) to
// +1 (all run with it); see SegmentSides. A loop whose facets contradict each other over more than
// an eighth of the length they tell gets 0, and so does every loop of a layer where they do so
// over all its loops: facets flipped at random tell nothing.
PathsD assembleLayerContours(const QVector<QLineF> &segments, const SegmentSides &sides = SegmentSides(),
                             std::vector<double> *votes = nullptr);

// The length of a closed path (its closing edge included) that facet votes are weighed by: summed
// square roots, since no result depends on the last place and hypot would cost a layer's vote as
// much as the rest of it.
double voteLength(const PathD &path);

// Ends snapped to the grid; degenerate segments dropped; at most two copies of a segment kept
// (in either direction). Returns the input unchanged when nothing survives.
QVector<QLineF> dedupeSegments(const QVector<QLineF> &segments);

// Up to maxPasses passes, each merging disjoint pairs of segments that meet alone at a point
// and that the predicate accepts as collinear.
QVector<QLineF> mergeCollinearPairs(const QVector<QLineF> &segments, const CollinearPredicate &predicate,
                                    int maxPasses);

// B is the shared middle point; only the size of the turn counts, so a reversal also passes.
bool isStrictlyCollinear(const QPointF &a, const QPointF &b, const QPointF &c);
bool isNearlyCollinear(const QPointF &a, const QPointF &b, const QPointF &c, double toleranceSquared);

// One round of gap bridging.
QVector<QLineF> bridgeGapsOnce(const QVector<QLineF> &segments);
