#include "export/gcode_writer.h"

#include "export/text_sink.h"
#include "export/writer_common.h"
#include "slicing/layer_toolpaths.h"
#include "slicing/travel_ordering.h"

#include <QFileDevice>

#include <algorithm>
#include <cmath>

namespace {

using sdexport::Fixed2;
using sdexport::Integer;
using sdexport::TextBuffer;

// What one layer's text depends on besides the layer itself: where the previous layers left
// the scanner, the height and the feed.
struct GcodeState
{
    sdexport::TravelCursor cursor;
    double lastZ = 0.0;
    bool hasZ = false;
    double lastFeed = -1.0;
};

// One layer ready to be formatted: its lists in the order and direction they are written, and
// the state at its start.
struct GcodeLayerPlan
{
    QVector<QLineF> hatch;
    QVector<QLineF> offset;
    QVector<QLineF> contour;
    GcodeState start;
};

class GcodeWriter
{
public:
    GcodeWriter(const SliceResult &result, const SliceExportJob &job)
        : result(result), job(job), contourFeed(sdexport::contourFeed(result)),
          infillFeed(sdexport::infillFeed(result))
    {
    }

    void writeHeader(TextBuffer &out) const
    {
        out << "# SINTERDESK G-code\n";
        out << "# layers=" << Integer{result.layers.size()} << '\n';
        out << "# layer_height_mm=" << Fixed2{result.layerHeightMm} << '\n';
        if (job.useOriginalContours) {
            out << "# geometry=raw_mesh_segments\n# no spot offset\n# no infill\n";
        } else {
            out << "# geometry=compensated_contour+offsets+infill\n# order=infill,offset,base\n# "
                   "preview-same\n";
            out << "# contour_layers=" << Integer{std::max(0, job.contourLayers)} << '\n';
            out << "# contour_offset_mm=" << Fixed2{job.contourOffsetMm} << '\n';
            out << "# spot_mm=" << Fixed2{job.spotCompensationMm} << '\n';
            out << "# infill_spacing_mm=" << Fixed2{job.infillSpacingMm} << '\n';
            out << "# infill_angle_deg=" << Fixed2{job.infillAngleDeg} << '\n';
            out << "# alt_deg=" << Fixed2{job.infillAlternateDeg} << '\n';
            out << "# gap_mm=" << Fixed2{job.infillGapMm} << '\n';
            out << "# infill_order=clipper_scanline_bidirectional_zigzag\n# travel=nearest_start_flip\n";
        }
        out << "# contour_feed_mm_s=" << formatTrimmed(contourFeed) << '\n';
        out << "# infill_feed_mm_s=" << formatTrimmed(infillFeed) << '\n';
        out << "# F mm/s modal\n# block-open G1 F\n# G1 XY no F\n#\nSTART\n";
    }

    // Chooses layer i's lists and turns its hatch against the cursor; `computed` holds the
    // toolpaths made with the job's parameters when the stored ones cannot be used, and is
    // null for raw jobs and for fitting stored toolpaths. Advances the state past the layer.
    GcodeLayerPlan plan(int i, const LayerToolpaths *computed, GcodeState &state) const
    {
        const SliceLayer &layer = result.layers[i];
        GcodeLayerPlan plan;
        if (computed) {
            plan.contour = computed->contourSegments;
            plan.offset = computed->offsetSegments;
            plan.hatch = computed->hatchSegments;
        } else if (job.useOriginalContours) {
            plan.contour = layer.segments;
        } else {
            plan.contour = layer.contourSegments;
            plan.offset = layer.offsetSegments;
            plan.hatch = layer.hatchSegments;
        }
        // The hatch is the first section, so the flip rule sees the cursor of the layer start.
        if (!plan.hatch.isEmpty()) {
            double x = state.cursor.x;
            double y = state.cursor.y;
            bool positioned = state.cursor.hasPosition;
            plan.hatch = orderSegmentsFlip(plan.hatch, x, y, positioned);
        }
        plan.start = state;
        formatLayer(i, plan, state, nullptr);
        return plan;
    }

    // Writes layer i into out, or only advances the state when out is null; both take the same
    // decisions, so a layer formatted later from its start state gives the serial text.
    void formatLayer(int i, const GcodeLayerPlan &plan, GcodeState &state, TextBuffer *out) const
    {
        const SliceLayer &layer = result.layers[i];
        if (out)
            *out << "# LAYER " << Integer{i} << '\n' << "# Z=" << Fixed2{layer.zMm} << '\n';
        // Layers closer than 0.001 mm share one height move; their comments are still written.
        if (!state.hasZ || std::fabs(layer.zMm - state.lastZ) > 0.001) {
            if (out)
                *out << "G0 Z" << Fixed2{layer.zMm} << '\n';
            state.lastZ = layer.zMm;
            state.hasZ = true;
        }
        section(out, state, "# infill\n", infillFeed, plan.hatch);
        section(out, state, "# offset contour(s)\n", contourFeed, plan.offset);
        section(out, state, "# compensated outer contour(s)\n", contourFeed, plan.contour);
        if (out && i != result.layers.size() - 1)
            *out << '\n';
    }

    void writeEnd(TextBuffer &out) const { out << "#\nM2 # program end\nEND\n"; }

private:
    void section(TextBuffer *out, GcodeState &state, const char *title, double feed,
                 const QVector<QLineF> &segments) const
    {
        if (segments.isEmpty())
            return;
        if (out)
            *out << title;
        // A feed line only where the feed changes; the last feed runs on across layers.
        if (state.lastFeed < 0.0 || std::fabs(feed - state.lastFeed) > 0.05) {
            if (out)
                *out << "G1 F" << formatTrimmed(feed) << '\n';
            state.lastFeed = feed;
        }
        if (out)
            sdexport::writeScanSegments(*out, segments, state.cursor, "G0", "G1");
        else
            sdexport::skipScanSegments(segments, state.cursor);
    }

    const SliceResult &result;
    const SliceExportJob &job;
    const double contourFeed;
    const double infillFeed;
};

bool writeGcode(QFileDevice *file, const SliceResult &result, const SliceExportJob &job,
                const ProgressCallback &progress, QString *error)
{
    if (!sdexport::checkWriterInputs(file, result, error))
        return false;
    sdexport::TextSink out(file);
    GcodeWriter writer(result, job);
    writer.writeHeader(out);

    const bool recompute =
        !job.useOriginalContours && !(result.hasToolpaths && sameSliceParameters(job, result.settings));
    const int total = result.layers.size();
    sdexport::LayerProgress layerProgress(progress, total);
    GcodeState state;
    const bool complete = sdexport::writeLayersInBlocks<LayerToolpaths, GcodeLayerPlan>(
        total, [recompute](int) { return recompute; },
        [&](int i) {
            return sdexport::toolpathsForJob(result.layers[i].segments, job, i,
                                             result.layers[i].segmentSides);
        },
        [&](int i, LayerToolpaths *computed) { return writer.plan(i, computed, state); },
        [&](int i, const GcodeLayerPlan &plan, TextBuffer &text) {
            GcodeState from = plan.start;
            writer.formatLayer(i, plan, from, &text);
        },
        [&](int i, const QByteArray &text) {
            out.append(text);
            layerProgress.layerDone(i);
        });
    if (!complete) {
        // The file keeps the layers written so far, as after any other failed write.
        out.finish(nullptr);
        if (error)
            *error = sdexport::outOfMemoryText();
        return false;
    }

    writer.writeEnd(out);
    return out.finish(error);
}

} // namespace

bool writeSliceGcode(QFileDevice *file, const SliceResult &result, const SliceExportJob &job,
                     const ProgressCallback &progress, QString *error)
{
    return sdexport::guardedWrite(error, [&] { return writeGcode(file, result, job, progress, error); });
}
