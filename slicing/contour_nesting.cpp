#include "slicing/contour_nesting.h"

#include "slicing/contour_assembly.h"
#include "slicing/contour_contacts.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

constexpr double simplifyEpsilon = 2.8e-5;

PointD vertexCentroid(const PathD &path)
{
    size_t n = path.size();
    if (n == 0)
        return PointD(0.0, 0.0);
    if (n >= 2 && path.back() == path.front())
        --n;
    double sx = 0.0, sy = 0.0;
    for (size_t i = 0; i < n; ++i) {
        sx += path[i].x;
        sy += path[i].y;
    }
    return PointD(sx / static_cast<double>(n), sy / static_cast<double>(n));
}

bool strictlyInside(const PointD &p, const PathD &path)
{
    return poly::pointInPolygon(p, path) == poly::PointInPolygonResult::IsInside;
}

// Measures of the tree nodes, with the nodes sorted by area so that a path is compared only
// with nodes whose area could give a winning score.
struct NodeIndex
{
    const std::vector<poly::TreeNode> *nodes = nullptr;
    std::vector<double> area;
    std::vector<PointD> centroid;
    std::vector<PathBox> box;
    std::vector<int> byArea;
    std::vector<double> sortedArea;

    explicit NodeIndex(const std::vector<poly::TreeNode> &n) : nodes(&n)
    {
        const size_t count = n.size();
        area.resize(count);
        centroid.resize(count);
        box.resize(count);
        for (size_t i = 0; i < count; ++i) {
            area[i] = std::fabs(poly::area(n[i].polygon));
            centroid[i] = vertexCentroid(n[i].polygon);
            box[i] = pathBox(n[i].polygon);
        }
        byArea.resize(count);
        std::iota(byArea.begin(), byArea.end(), 0);
        std::stable_sort(byArea.begin(), byArea.end(), [this](int l, int r) {
            return area[static_cast<size_t>(l)] < area[static_cast<size_t>(r)];
        });
        sortedArea.reserve(count);
        for (int i : byArea)
            sortedArea.push_back(area[static_cast<size_t>(i)]);
    }
};

inline double areaTerm(double a, double m)
{
    return std::fabs(a - m) / (std::max(a, m) + 1e-30);
}

int matchPathToIndexedNode(const PathD &path, const NodeIndex &index)
{
    const std::vector<poly::TreeNode> &nodes = *index.nodes;
    if (path.size() < 3 || nodes.empty())
        return -1;
    const PointD c = vertexCentroid(path);
    const double a = std::fabs(poly::area(path));

    // Both scores need an area term of at most 0.18, which holds only for node areas inside
    // [0.82 a, a / 0.82] (up to the 1e-30 guards); the window below is a little wider.
    const double low = a * 0.8 - 1e-20;
    const double high = a * 1.25 + 1e-20;
    const auto first = std::lower_bound(index.sortedArea.begin(), index.sortedArea.end(), low);
    const auto last = std::upper_bound(index.sortedArea.begin(), index.sortedArea.end(), high);
    const size_t from = static_cast<size_t>(first - index.sortedArea.begin());
    const size_t to = static_cast<size_t>(last - index.sortedArea.begin());

    // Equal scores go to the node listed first, as in a scan over the node list.
    int best = -1;
    double bestScore = 0.0;
    const double scale = std::sqrt(std::max(a, 1e-30)) + 1e-9;
    for (size_t k = from; k < to; ++k) {
        const int i = index.byArea[k];
        const size_t u = static_cast<size_t>(i);
        if (!index.box[u].containsPoint(c) || !strictlyInside(c, nodes[u].polygon))
            continue;
        const double m = index.area[u];
        const double e = std::hypot(c.x - index.centroid[u].x, c.y - index.centroid[u].y);
        const double score = 0.02 * e / scale + areaTerm(a, m);
        if (best < 0 || score < bestScore || (score == bestScore && i < best)) {
            best = i;
            bestScore = score;
        }
    }
    if (best >= 0 && bestScore <= 0.18)
        return best;

    best = -1;
    for (size_t k = from; k < to; ++k) {
        const int i = index.byArea[k];
        const double score = areaTerm(a, index.area[static_cast<size_t>(i)]);
        if (best < 0 || score < bestScore || (score == bestScore && i < best)) {
            best = i;
            bestScore = score;
        }
    }
    if (best >= 0 && bestScore <= 0.015)
        return best;
    return -1;
}

// Whether the first vertex of `inner` off the boundary of `outer` lies inside it.
bool firstFreeVertexInside(const PathD &outer, const PathD &inner)
{
    for (const PointD &v : inner) {
        const poly::PointInPolygonResult r = poly::pointInPolygon(v, outer);
        if (r != poly::PointInPolygonResult::IsOn)
            return r == poly::PointInPolygonResult::IsInside;
    }
    return false;
}

// Whether `outer` holds `inner` wholly, for two loops whose boundaries do not cross. Without any
// contact one vertex decides; loops that touch are compared by the part of the inner one that
// lies outside, so that a hole touching its body's outline still counts as inside while a copy
// of the same loop does not.
bool holdsWholly(const PathD &outer, const PathD &inner, LoopContact contact)
{
    if (contact == LoopContact::None)
        return firstFreeVertexInside(outer, inner);
    const double innerArea = std::fabs(poly::area(inner));
    const double outerArea = std::fabs(poly::area(outer));
    if (!(outerArea > innerArea * (1.0 + 1e-9) + 1e-12))
        return false;
    bool ok = false;
    const PathsD beyond = poly::differencePaths(PathsD{inner}, PathsD{outer}, &ok);
    // Beyond the boolean operations' range an empty answer says nothing; a vertex off the
    // boundary still tells inside from outside for loops that touch without crossing.
    if (!ok)
        return firstFreeVertexInside(outer, inner);
    return std::fabs(poly::totalArea(beyond)) <= 1e-6 * innerArea + 1e-12;
}

// Change of area per mm of outline above which a self-touching loop is taken apart: its lobes
// run in opposite directions, so its own signed area undercounts them. Below it the change is the
// union's grid rounding (under 4e-6 mm per point) and the loop is kept as assembled.
constexpr double lobeAreaPerLength = 1e-5;

// Share of a loop's length by which the facets running one way must outweigh those running the
// other for its vote to count: a few flipped facets leave it clear, a loop cut along edges lying in
// the plane or from shells facing both ways does not.
constexpr double clearVote = 0.5;

double perimeter(const PathD &path)
{
    double length = 0.0;
    for (size_t i = 0; i < path.size(); ++i) {
        const PointD &a = path[i];
        const PointD &b = path[(i + 1) % path.size()];
        length += std::hypot(b.x - a.x, b.y - a.y);
    }
    return length;
}

} // namespace

std::vector<int> containmentDepths(const PathsD &paths)
{
    const size_t n = paths.size();
    std::vector<double> area(n);
    std::vector<PointD> centroid(n);
    std::vector<PathBox> box(n);
    for (size_t i = 0; i < n; ++i) {
        area[i] = std::fabs(poly::area(paths[i]));
        centroid[i] = vertexCentroid(paths[i]);
        box[i] = pathBox(paths[i]);
    }
    // Parent candidates by ascending area, equal areas in path order: the first larger path
    // that contains the centroid is the smallest one, and the earliest among equals.
    std::vector<int> order(n);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int l, int r) {
        return area[static_cast<size_t>(l)] < area[static_cast<size_t>(r)];
    });
    std::vector<double> sortedArea;
    sortedArea.reserve(n);
    for (int i : order)
        sortedArea.push_back(area[static_cast<size_t>(i)]);

    std::vector<int> parent(n, -1);
    for (size_t i = 0; i < n; ++i) {
        const double threshold = area[i] + 1e-12;
        for (auto it = std::upper_bound(sortedArea.begin(), sortedArea.end(), threshold);
             it != sortedArea.end(); ++it) {
            const size_t j = static_cast<size_t>(order[static_cast<size_t>(it - sortedArea.begin())]);
            if (j == i || paths[j].size() < 3 || !(area[j] > threshold))
                continue;
            if (box[j].containsPoint(centroid[i]) && strictlyInside(centroid[i], paths[j])) {
                parent[i] = static_cast<int>(j);
                break;
            }
        }
    }
    // A parent always has the larger area, so depths can be settled from the largest down.
    std::vector<int> depth(n, 0);
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        const size_t i = static_cast<size_t>(*it);
        if (parent[i] >= 0)
            depth[i] = depth[static_cast<size_t>(parent[i])] + 1;
    }
    return depth;
}

const poly::TreeNode *matchPathToNode(const PathD &path, const std::vector<poly::TreeNode> &nodes)
{
    if (path.size() < 3 || nodes.empty())
        return nullptr;
    const NodeIndex index(nodes);
    const int i = matchPathToIndexedNode(path, index);
    return i < 0 ? nullptr : &nodes[static_cast<size_t>(i)];
}

LayerNesting nestLayerLoops(const PathsD &paths)
{
    LayerNesting out;
    const size_t n = paths.size();
    out.depths.assign(n, 0);
    std::vector<PathBox> boxes(n);
    for (size_t i = 0; i < n; ++i) {
        // Paths of fewer than 3 points bound nothing; they get their depth from a point below.
        if (paths[i].size() >= 3)
            boxes[i] = pathBox(paths[i]);
    }
    // Only loops whose boxes overlap can meet or hold one another; a loop can hold only a loop
    // whose box lies within its own.
    for (const auto &pair : overlappingBoxPairs(boxes)) {
        const size_t i = static_cast<size_t>(pair.first);
        const size_t j = static_cast<size_t>(pair.second);
        const bool iInJ = boxes[j].contains(boxes[i]);
        const bool jInI = boxes[i].contains(boxes[j]);
        const LoopContact contact = loopPairContact(paths[i], paths[j], !iInJ && !jInI);
        if (contact != LoopContact::None)
            out.loopsMeet = true;
        // Crossing loops are siblings: overlapping bodies, neither inside the other.
        if (contact == LoopContact::Cross)
            continue;
        if (iInJ && holdsWholly(paths[j], paths[i], contact))
            ++out.depths[i];
        if (jInI && holdsWholly(paths[i], paths[j], contact))
            ++out.depths[j];
    }
    for (size_t i = 0; i < n; ++i) {
        if (paths[i].size() >= 3 || paths[i].empty())
            continue;
        const PointD c = vertexCentroid(paths[i]);
        for (size_t j = 0; j < n; ++j) {
            if (j != i && boxes[j].containsPoint(c) && strictlyInside(c, paths[j]))
                ++out.depths[i];
        }
    }
    return out;
}

LayerNesting nestLayerLoops(const PathsD &paths, const std::vector<double> &votes)
{
    LayerNesting out = nestLayerLoops(paths);
    const size_t n = paths.size();
    if (votes.size() != n)
        return out;
    // What each loop's facets say it bounds: +1 material on its inside, -1 a hole, 0 no clear vote.
    std::vector<int> bounds(n, 0);
    std::vector<double> length(n, 0.0);
    double rootVote = 0.0;
    bool anyClear = false;
    bool rootClear = false;
    for (size_t i = 0; i < n; ++i) {
        if (paths[i].size() < 3 || !(std::fabs(votes[i]) >= clearVote))
            continue;
        const double a = poly::area(paths[i]);
        if (a == 0.0)
            continue;
        bounds[i] = (votes[i] > 0.0) == (a > 0.0) ? 1 : -1;
        length[i] = voteLength(paths[i]);
        anyClear = true;
        if (out.depths[i] == 0) {
            rootVote += bounds[i] * length[i];
            rootClear = true;
        }
    }
    // Only outermost loops tell whether the facets face outwards: without a clear one (a layer
    // on a face whose outline lies in the plane) an inverted mesh would fill its holes.
    if (!anyClear || !rootClear)
        return out;
    // A loop that no other loop holds bounds material in any sound cut. When such loops vote for
    // holes, the facets of the cut face inwards (a mesh saved inside out): its votes are read
    // reversed, so that an inverted mesh slices as the mesh it should have been.
    if (rootVote < 0.0) {
        for (int &b : bounds)
            b = -b;
    }
    // Still an outermost hole: shells facing both ways in one cut. The votes cannot be trusted
    // then, and the layer nests by containment as it would without them.
    bool agree = true;
    for (size_t i = 0; i < n; ++i) {
        if (bounds[i] == 0)
            continue;
        if (out.depths[i] == 0 && bounds[i] < 0)
            return out;
        agree = agree && (bounds[i] > 0) == ((out.depths[i] & 1) == 0);
    }
    // Where containment says what the facets say (every part without separate bodies nested in
    // one another), the layer keeps its nesting as it is.
    if (agree)
        return out;
    // A plug in its bore, a pin across a hole, a body within another's outline: containment
    // cannot tell these from holes, the facets can. The material is where the winding number of
    // the loops, each turned as its facets say, is positive; a loop without a clear vote takes
    // its way from containment.
    for (size_t i = 0; i < n; ++i) {
        if (bounds[i] != 0 && (bounds[i] > 0) != ((out.depths[i] & 1) == 0))
            ++out.depths[i];
    }
    out.byWinding = true;
    out.loopsMeet = true;
    return out;
}

PathsD windingMaterial(const PathsD &paths, const LayerNesting &nesting, bool *ok)
{
    PathsD oriented = paths;
    orientByNestingDepth(oriented, nesting.depths);
    return poly::unionPaths(oriented, poly::FillRule::Positive, ok);
}

std::vector<int> computeNestingDepths(const PathsD &paths)
{
    return nestLayerLoops(paths).depths;
}

void orientByNestingDepth(PathsD &paths, const std::vector<int> &depths)
{
    for (size_t i = 0; i < paths.size(); ++i) {
        PathD &p = paths[i];
        if (p.size() < 3)
            continue;
        const double s = poly::area(p);
        const bool hole = i < depths.size() && (depths[i] & 1) != 0;
        if ((hole && s > 0.0) || (!hole && s < 0.0))
            std::reverse(p.begin(), p.end());
    }
}

PathsD prepareLayerContours(const QVector<QLineF> &segments, const SegmentSides &sides,
                            std::vector<double> *votes)
{
    if (votes)
        votes->clear();
    if (segments.isEmpty())
        return {};
    std::vector<double> assembledVotes;
    const bool sided = votes && sides.size() == segments.size();
    const PathsD paths = assembleLayerContours(segments, sides, sided ? &assembledVotes : nullptr);
    if (paths.empty())
        return {};
    PathsD simplified = poly::simplifyPaths(paths, simplifyEpsilon);
    // A damaged mesh can cut into a loop that crosses itself, a figure eight whose lobes run in
    // opposite directions. Both lobes are material, so such a loop is taken apart into simple
    // loops where it stands; every other loop is kept exactly as assembled.
    PathsD out;
    out.reserve(simplified.size());
    if (sided)
        votes->reserve(simplified.size());
    for (size_t k = 0; k < simplified.size(); ++k) {
        PathD &p = simplified[k];
        const LoopContact contact = loopSelfContact(p);
        if (contact != LoopContact::None) {
            PathsD parts = poly::unionPaths(PathsD{p}, poly::FillRule::NonZero);
            const double own = std::fabs(poly::area(p));
            const double merged = std::fabs(poly::totalArea(parts));
            if (!parts.empty() && (contact == LoopContact::Cross ||
                                   std::fabs(merged - own) > lobeAreaPerLength * perimeter(p))) {
                // The pieces bound what the loop bounded: with a clear vote its lobes ran the same
                // way round and the union's outlines are its material's (or its hole's) and the
                // union's holes the opposite; lobes that ran both ways (a vote near 0) leave the
                // pieces without one.
                const double loopVote = sided ? assembledVotes[k] : 0.0;
                const double bounds = (loopVote > 0.0) == (poly::area(p) > 0.0) ? 1.0 : -1.0;
                for (PathD &q : poly::simplifyPaths(parts, simplifyEpsilon)) {
                    out.push_back(std::move(q));
                    if (sided)
                        votes->push_back(bounds * std::fabs(loopVote));
                }
                continue;
            }
        }
        out.push_back(std::move(p));
        if (sided)
            votes->push_back(assembledVotes[k]);
    }
    return out;
}

size_t closedPathEdgeCount(const PathD &path)
{
    if (path.size() < 2)
        return 0;
    const size_t n = path.back() == path.front() ? path.size() - 1 : path.size();
    return n <= 1 ? 0 : n;
}

void appendClosedPathSegments(const PathD &path, QVector<QLineF> &segments)
{
    const size_t n = closedPathEdgeCount(path);
    for (size_t i = 0; i < n; ++i) {
        const PointD &a = path[i];
        const PointD &b = path[(i + 1) % n];
        segments.append(QLineF(a.x, a.y, b.x, b.y));
    }
}

double contourNetArea(const QVector<QLineF> &segments, const SegmentSides &sides)
{
    if (segments.isEmpty())
        return 0.0;
    std::vector<double> votes;
    const PathsD paths = prepareLayerContours(segments, sides, &votes);
    if (paths.empty())
        return -1.0;
    return preparedContoursNetArea(paths, nestLayerLoops(paths, votes));
}

double preparedContoursNetArea(const PathsD &paths, const LayerNesting &nesting, const PathsD *material)
{
    double sum = 0.0;
    if (nesting.loopsMeet) {
        // Overlapping bodies: the material is the union, each region counted once.
        bool ok = true;
        PathsD made;
        if (!material) {
            made = windingMaterial(paths, nesting, &ok);
            material = &made;
        }
        // Beyond the union's range the loops are summed by depth, as for loops that stay apart.
        if (ok) {
            sum = poly::totalArea(*material);
        } else {
            PathsD oriented = paths;
            orientByNestingDepth(oriented, nesting.depths);
            sum = poly::totalArea(oriented);
        }
    } else {
        for (size_t i = 0; i < paths.size(); ++i) {
            const double a = std::fabs(poly::area(paths[i]));
            sum += (nesting.depths[i] & 1) ? -a : a;
        }
    }
    return sum < 0.0 ? 0.0 : sum;
}

ContourSplit splitContoursByNesting(const QVector<QLineF> &segments, const SegmentSides &sides)
{
    ContourSplit split;
    if (segments.isEmpty())
        return split;
    std::vector<double> votes;
    const PathsD paths = prepareLayerContours(segments, sides, &votes);
    if (paths.empty()) {
        split.outerSegments = segments;
        return split;
    }
    const std::vector<int> depths = nestLayerLoops(paths, votes).depths;
    for (size_t i = 0; i < paths.size(); ++i) {
        if (paths[i].size() < 3)
            continue;
        appendClosedPathSegments(paths[i], (depths[i] & 1) ? split.holeSegments : split.outerSegments);
    }
    if (split.outerSegments.isEmpty())
        split.outerSegments = segments;
    return split;
}
