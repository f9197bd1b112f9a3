#include "export/clp_writer.h"

#include "export/text_sink.h"
#include "export/writer_common.h"
#include "slicing/contour_nesting.h"
#include "slicing/layer_toolpaths.h"
#include "slicing/travel_ordering.h"

#include <QFileDevice>

#include <algorithm>
#include <cmath>

namespace {

using sdexport::Fixed2;
using sdexport::Integer;
using sdexport::TextBuffer;

// A name for a header line: every line break or other control character becomes a blank, so
// that a name typed into the settings cannot start a line the machine reads as a record.
QString clpHeaderValue(const QString &name)
{
    QString value = name;
    for (QChar &c : value) {
        const QChar::Category category = c.category();
        if (category == QChar::Other_Control || category == QChar::Separator_Line ||
            category == QChar::Separator_Paragraph)
            c = QLatin1Char(' ');
    }
    return value;
}

QString fixed1(double value)
{
    return QString::number(value, 'f', 1);
}

double positiveOrZero(double value)
{
    return value > 0.0 ? value : 0.0;
}

int countOrZero(int value)
{
    return value >= 1 ? value : 0;
}

double clampedPower(double percent)
{
    if (percent > 100.0)
        return 100.0;
    return percent > 0.0 ? percent : 0.0;
}

// What a layer needs beyond the stored result: recomputed toolpaths and the net area of its
// raw contours for the fill ratio. Both are worked out on the thread pool.
struct ClpLayerWork
{
    LayerToolpaths toolpaths;
    double netArea = -1.0;
};

// What one layer's text depends on besides the layer itself.
struct ClpState
{
    sdexport::TravelCursor cursor;
    double lastZ = 0.0;
    bool hasZ = false;
    double lastFeed = -1.0;
    double lastPower = -1.0;
};

// One layer ready to be formatted: its lists in the order and direction they are written, its
// fill ratio (negative for none) and the state at its start.
struct ClpLayerPlan
{
    QVector<QLineF> hatch;
    QVector<QLineF> offset;
    QVector<QLineF> contour;
    double netArea = -1.0;
    ClpState start;
};

enum class ListSource
{
    Raw,
    Ordered,
    Stored,
    Computed,
};

class ClpWriter
{
public:
    ClpWriter(const SliceResult &result, const SliceExportJob &job)
        : result(result), job(job), contourFeed(sdexport::contourFeed(result)),
          infillFeed(sdexport::infillFeed(result))
    {
        if (job.useOriginalContours)
            source = ListSource::Raw;
        else if (result.hasToolpaths && sameSliceParameters(job, result.settings))
            source = result.hasOrderedToolpaths ? ListSource::Ordered : ListSource::Stored;
        else
            source = ListSource::Computed;
    }

    bool recomputesToolpaths() const { return source == ListSource::Computed; }

    // Height records follow from the heights alone, so the layers that get a fill ratio are
    // known before anything is written.
    QVector<bool> layersWithFillRatio() const
    {
        QVector<bool> marks(result.layers.size(), false);
        const bool plate = job.formingX > 1e-9 && job.formingY > 1e-9 && job.formingX * job.formingY > 1e-9;
        if (!plate)
            return marks;
        bool has = false;
        double last = 0.0;
        for (int i = 0; i < result.layers.size(); ++i) {
            const double z = result.layers[i].zMm;
            if (!has || std::fabs(z - last) > 0.001) {
                marks[i] = true;
                last = z;
                has = true;
            }
        }
        return marks;
    }

    void writeHeader(TextBuffer &out) const
    {
        out << "# SINTERDESK CLP\n";
        if (!job.deviceName.isEmpty())
            out << "# device=" << clpHeaderValue(job.deviceName) << '\n';
        if (job.formingX > 0.0)
            out << "# device_build_x_mm=" << Fixed2{job.formingX} << '\n';
        if (job.formingY > 0.0)
            out << "# device_build_y_mm=" << Fixed2{job.formingY} << '\n';
        if (job.formingZ > 0.0)
            out << "# device_build_z_mm=" << Fixed2{job.formingZ} << '\n';
        if (!job.platformOriginName.isEmpty())
            out << "# device_origin=" << clpHeaderValue(job.platformOriginName) << '\n';
        if (!job.sliceProfileName.isEmpty())
            out << "# slice=" << clpHeaderValue(job.sliceProfileName) << '\n';
        out << "# layer_height_mm=" << Fixed2{result.layerHeightMm} << '\n';
        if (!job.useOriginalContours) {
            out << "# contour_layers=" << Integer{std::max(0, job.contourLayers)} << '\n';
            out << "# contour_offset_mm=" << Fixed2{job.contourOffsetMm} << '\n';
        }
        out << "# contour_feed_mm_s=" << formatTrimmed(contourFeed) << '\n';
        out << "# infill_feed_mm_s=" << formatTrimmed(infillFeed) << '\n';
        out << "# contour_laser_percent=" << formatPercent(job.contourScanPowerPercent) << '\n';
        out << "# infill_laser_percent=" << formatPercent(job.infillScanPowerPercent) << '\n';
        if (!job.useOriginalContours) {
            out << "# infill_spacing_mm=" << Fixed2{job.infillSpacingMm} << '\n';
            out << "# infill_angle_deg=" << Fixed2{job.infillAngleDeg} << '\n';
            out << "# alt_deg=" << Fixed2{job.infillAlternateDeg} << '\n';
            out << "# gap_mm=" << Fixed2{job.infillGapMm} << '\n';
            out << "# spot_mm=" << Fixed2{job.spotCompensationMm} << '\n';
        }
        if (!job.materialName.isEmpty())
            out << "# process=" << clpHeaderValue(job.materialName) << '\n';
        const MaterialProcessValues &pv = job.processValues;
        if (pv.printTempC > 0.0)
            out << "# process_print_temp_C=" << fixed1(pv.printTempC) << '\n';
        if (pv.preheatTempC > 0.0)
            out << "# process_preheat_temp_C=" << fixed1(pv.preheatTempC) << '\n';
        if (pv.chamberTempC > 0.0)
            out << "# process_chamber_temp_C=" << fixed1(pv.chamberTempC) << '\n';
        if (pv.overhangPreheatLayers >= 1)
            out << "# overhang_preheat_layers=" << Integer{pv.overhangPreheatLayers} << '\n';
        if (pv.overhangFrontLayers >= 1)
            out << "# overhang_front_layers=" << Integer{pv.overhangFrontLayers} << '\n';
        if (pv.overhangBackLayers >= 1)
            out << "# overhang_back_layers=" << Integer{pv.overhangBackLayers} << '\n';
        if (pv.overhangWaitS >= 1)
            out << "# overhang_wait_s=" << Integer{pv.overhangWaitS} << '\n';

        out << "PMH" << Fixed2{positiveOrZero(result.layerHeightMm)} << '\n';
        out << "PML" << Integer{countOrZero(result.layers.size())} << '\n';
        out << "TAR" << fixed1(positiveOrZero(pv.preheatTempC)) << '\n';
        out << "TAP" << fixed1(positiveOrZero(pv.printTempC)) << '\n';
        out << "TBP" << fixed1(positiveOrZero(pv.chamberTempC)) << '\n';
        out << "HAR" << Integer{countOrZero(pv.overhangPreheatLayers)} << '\n';
        out << "HAS" << Integer{countOrZero(pv.overhangFrontLayers)} << '\n';
        out << "HAE" << Integer{countOrZero(pv.overhangBackLayers)} << '\n';
        out << "HAT" << Integer{countOrZero(pv.overhangWaitS)} << '\n';
        out << "#\nSTART\n";
    }

    // Chooses layer i's lists and puts them in travel order from where the previous layers left
    // the scanner, unless they are stored in that order. Advances the state past the layer.
    ClpLayerPlan plan(int i, const ClpLayerWork *work, ClpState &state) const
    {
        const SliceLayer &layer = result.layers[i];
        ClpLayerPlan plan;
        if (work)
            plan.netArea = work->netArea;
        switch (source) {
        case ListSource::Raw:
            plan.contour = layer.segments;
            break;
        case ListSource::Ordered:
            plan.contour = layer.orderedContourSegments;
            plan.offset = layer.orderedOffsetSegments;
            plan.hatch = layer.orderedHatchSegments;
            break;
        case ListSource::Stored:
            plan.contour = layer.contourSegments;
            plan.offset = layer.offsetSegments;
            plan.hatch = layer.hatchSegments;
            break;
        case ListSource::Computed:
            if (work) {
                plan.contour = work->toolpaths.contourSegments;
                plan.offset = work->toolpaths.offsetSegments;
                plan.hatch = work->toolpaths.hatchSegments;
            }
            break;
        }
        if (source != ListSource::Ordered) {
            // Each rule leaves its cursor at the end of the last segment it emits, which is
            // where the written segments leave the scanner, so every section is ordered from
            // the right place.
            double x = state.cursor.x;
            double y = state.cursor.y;
            bool positioned = state.cursor.hasPosition;
            if (!plan.hatch.isEmpty())
                plan.hatch = orderSegmentsFlip(plan.hatch, x, y, positioned);
            if (!plan.offset.isEmpty())
                plan.offset = orderSegmentsNearest(plan.offset, x, y, positioned);
            if (!plan.contour.isEmpty())
                plan.contour = orderSegmentsNearest(plan.contour, x, y, positioned);
        }
        plan.start = state;
        formatLayer(i, plan, state, nullptr);
        return plan;
    }

    // Writes layer i into out, or only advances the state when out is null; both take the same
    // decisions, so a layer formatted later from its start state gives the serial text.
    void formatLayer(int i, const ClpLayerPlan &plan, ClpState &state, TextBuffer *out) const
    {
        const SliceLayer &layer = result.layers[i];
        if (out)
            *out << "# LAYER " << Integer{i} << '\n' << "# Z=" << Fixed2{layer.zMm} << '\n';
        if (!state.hasZ || std::fabs(layer.zMm - state.lastZ) > 0.001) {
            // A net area of -1 means the layer has no closed contour: no ratio is written.
            if (out) {
                *out << "CZ" << Fixed2{layer.zMm} << '\n';
                if (plan.netArea >= 0.0) {
                    const double ratio = std::clamp(plan.netArea / (job.formingX * job.formingY), 0.0, 1.0);
                    *out << "GR" << formatTrimmed(std::clamp(ratio * 100.0, 0.0, 100.0)) << '\n';
                }
            }
            state.lastZ = layer.zMm;
            state.hasZ = true;
        }
        section(out, state, "# infill\n", infillFeed, job.infillScanPowerPercent, plan.hatch);
        section(out, state, "# offset contour(s)\n", contourFeed, job.contourScanPowerPercent, plan.offset);
        section(out, state, "# compensated outer contour(s)\n", contourFeed, job.contourScanPowerPercent,
                plan.contour);
        if (out && i != result.layers.size() - 1)
            *out << '\n';
    }

    void writeEnd(TextBuffer &out) const { out << "#\nEND\n"; }

private:
    // Feed and power records only where they change; both run on across sections and layers.
    void section(TextBuffer *out, ClpState &state, const char *title, double feed, double power,
                 const QVector<QLineF> &segments) const
    {
        if (segments.isEmpty())
            return;
        if (out)
            *out << title;
        if (state.lastFeed < 0.0 || std::fabs(feed - state.lastFeed) > 0.05) {
            if (out)
                *out << 'F' << formatTrimmed(feed) << '\n';
            state.lastFeed = feed;
        }
        const double p = clampedPower(power);
        if (state.lastPower < 0.0 || std::fabs(p - state.lastPower) > 0.05) {
            if (out)
                *out << 'L' << formatPercent(p) << '\n';
            state.lastPower = p;
        }
        if (out)
            sdexport::writeScanSegments(*out, segments, state.cursor, "M", "S");
        else
            sdexport::skipScanSegments(segments, state.cursor);
    }

    const SliceResult &result;
    const SliceExportJob &job;
    const double contourFeed;
    const double infillFeed;
    ListSource source = ListSource::Computed;
};

bool writeClp(QFileDevice *file, const SliceResult &result, const SliceExportJob &job,
              const ProgressCallback &progress, QString *error)
{
    if (!sdexport::checkWriterInputs(file, result, error))
        return false;
    sdexport::TextSink out(file);
    ClpWriter writer(result, job);
    writer.writeHeader(out);

    const bool recompute = writer.recomputesToolpaths();
    const QVector<bool> fillRatio = writer.layersWithFillRatio();
    const int total = result.layers.size();
    sdexport::LayerProgress layerProgress(progress, total);
    ClpState state;
    const bool complete = sdexport::writeLayersInBlocks<ClpLayerWork, ClpLayerPlan>(
        total, [&](int i) { return recompute || fillRatio[i]; },
        [&](int i) {
            ClpLayerWork work;
            const QVector<QLineF> &segments = result.layers[i].segments;
            if (recompute)
                work.toolpaths = sdexport::toolpathsForJob(segments, job, i, result.layers[i].segmentSides);
            // The net area depends only on the raw segments: the toolpaths built from them,
            // stored or made just now, nested the same contours and carry it.
            if (fillRatio[i]) {
                const SliceLayer &layer = result.layers[i];
                work.netArea = layer.hasNetArea ? layer.netAreaMm2
                               : recompute      ? work.toolpaths.netAreaMm2
                                                : contourNetArea(segments, layer.segmentSides);
            }
            return work;
        },
        [&](int i, ClpLayerWork *work) { return writer.plan(i, work, state); },
        [&](int i, const ClpLayerPlan &plan, TextBuffer &text) {
            ClpState from = plan.start;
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

bool writeSliceClp(QFileDevice *file, const SliceResult &result, const SliceExportJob &job,
                   const ProgressCallback &progress, QString *error)
{
    return sdexport::guardedWrite(error, [&] { return writeClp(file, result, job, progress, error); });
}
