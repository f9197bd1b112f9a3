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

class GcodeWriter
{
public:
    GcodeWriter(sdexport::TextSink &out, const SliceResult &result, const SliceExportJob &job)
        : out(out), result(result), job(job), contourFeed(sdexport::contourFeed(result)),
          infillFeed(sdexport::infillFeed(result))
    {
    }

    void writeHeader()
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

    // `computed` holds the toolpaths made with the job's parameters when the stored ones
    // cannot be used; it is null for raw jobs and for fitting stored toolpaths.
    void writeLayer(int i, const LayerToolpaths *computed)
    {
        const SliceLayer &layer = result.layers[i];
        out << "# LAYER " << Integer{i} << '\n';
        out << "# Z=" << Fixed2{layer.zMm} << '\n';
        // Layers closer than 0.001 mm share one height move; their comments are still written.
        if (!hasZ || std::fabs(layer.zMm - lastZ) > 0.001) {
            out << "G0 Z" << Fixed2{layer.zMm} << '\n';
            lastZ = layer.zMm;
            hasZ = true;
        }

        static const QVector<QLineF> none;
        const QVector<QLineF> *contour = &layer.segments;
        const QVector<QLineF> *offset = &none;
        const QVector<QLineF> *hatch = &none;
        if (computed) {
            contour = &computed->contourSegments;
            offset = &computed->offsetSegments;
            hatch = &computed->hatchSegments;
        } else if (!job.useOriginalContours) {
            contour = &layer.contourSegments;
            offset = &layer.offsetSegments;
            hatch = &layer.hatchSegments;
        }

        if (!hatch->isEmpty()) {
            out << "# infill\n";
            applyFeed(infillFeed);
            // The flip rule sees the same cursor the segments are then written from.
            double x = cursor.x;
            double y = cursor.y;
            bool positioned = cursor.hasPosition;
            writeSegments(orderSegmentsFlip(*hatch, x, y, positioned));
        }
        if (!offset->isEmpty()) {
            out << "# offset contour(s)\n";
            applyFeed(contourFeed);
            writeSegments(*offset);
        }
        if (!contour->isEmpty()) {
            out << "# compensated outer contour(s)\n";
            applyFeed(contourFeed);
            writeSegments(*contour);
        }
        if (i != result.layers.size() - 1)
            out << '\n';
    }

    void writeEnd() { out << "#\nM2 # program end\nEND\n"; }

private:
    void applyFeed(double feed)
    {
        if (lastFeed < 0.0 || std::fabs(feed - lastFeed) > 0.05) {
            out << "G1 F" << formatTrimmed(feed) << '\n';
            lastFeed = feed;
        }
    }

    void writeSegments(const QVector<QLineF> &segments)
    {
        sdexport::writeScanSegments(out, segments, cursor, "G0", "G1");
    }

    sdexport::TextSink &out;
    const SliceResult &result;
    const SliceExportJob &job;
    const double contourFeed;
    const double infillFeed;
    sdexport::TravelCursor cursor;
    double lastZ = 0.0;
    bool hasZ = false;
    double lastFeed = -1.0;
};

} // namespace

bool writeSliceGcode(QFileDevice *file, const SliceResult &result, const SliceExportJob &job,
                     const ProgressCallback &progress, QString *error)
{
    if (!sdexport::checkWriterInputs(file, result, error))
        return false;
    sdexport::TextSink out(file);
    GcodeWriter writer(out, result, job);
    writer.writeHeader();

    const bool recompute =
        !job.useOriginalContours && !(result.hasToolpaths && sameSliceParameters(job, result.settings));
    const int total = result.layers.size();
    sdexport::LayerProgress layerProgress(progress, total);
    sdexport::forEachLayerInBlocks<LayerToolpaths>(
        total, [recompute](int) { return recompute; },
        [&](int i) { return sdexport::toolpathsForJob(result.layers[i].segments, job, i); },
        [&](int i, LayerToolpaths *computed) {
            writer.writeLayer(i, computed);
            layerProgress.layerDone(i);
        });

    writer.writeEnd();
    return out.finish(error);
}
