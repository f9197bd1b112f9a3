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
    ClpWriter(sdexport::TextSink &out, const SliceResult &result, const SliceExportJob &job)
        : out(out), result(result), job(job), contourFeed(sdexport::contourFeed(result)),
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

    void writeHeader()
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

    void writeLayer(int i, const ClpLayerWork *work)
    {
        const SliceLayer &layer = result.layers[i];
        out << "# LAYER " << Integer{i} << '\n';
        out << "# Z=" << Fixed2{layer.zMm} << '\n';
        if (!hasZ || std::fabs(layer.zMm - lastZ) > 0.001) {
            out << "CZ" << Fixed2{layer.zMm} << '\n';
            // A net area of -1 means the layer has no closed contour: no ratio is written.
            if (work && work->netArea >= 0.0) {
                const double ratio = std::clamp(work->netArea / (job.formingX * job.formingY), 0.0, 1.0);
                out << "GR" << formatTrimmed(std::clamp(ratio * 100.0, 0.0, 100.0)) << '\n';
            }
            lastZ = layer.zMm;
            hasZ = true;
        }

        static const QVector<QLineF> none;
        const QVector<QLineF> *contour = &none;
        const QVector<QLineF> *offset = &none;
        const QVector<QLineF> *hatch = &none;
        switch (source) {
        case ListSource::Raw:
            contour = &layer.segments;
            break;
        case ListSource::Ordered:
            contour = &layer.orderedContourSegments;
            offset = &layer.orderedOffsetSegments;
            hatch = &layer.orderedHatchSegments;
            break;
        case ListSource::Stored:
            contour = &layer.contourSegments;
            offset = &layer.offsetSegments;
            hatch = &layer.hatchSegments;
            break;
        case ListSource::Computed:
            if (work) {
                contour = &work->toolpaths.contourSegments;
                offset = &work->toolpaths.offsetSegments;
                hatch = &work->toolpaths.hatchSegments;
            }
            break;
        }
        const bool ordered = source == ListSource::Ordered;

        if (!hatch->isEmpty()) {
            out << "# infill\n";
            applyFeedAndPower(infillFeed, job.infillScanPowerPercent);
            writeSegments(ordered ? *hatch : ordering(*hatch, orderSegmentsFlip));
        }
        if (!offset->isEmpty()) {
            out << "# offset contour(s)\n";
            applyFeedAndPower(contourFeed, job.contourScanPowerPercent);
            writeSegments(ordered ? *offset : ordering(*offset, orderSegmentsNearest));
        }
        if (!contour->isEmpty()) {
            out << "# compensated outer contour(s)\n";
            applyFeedAndPower(contourFeed, job.contourScanPowerPercent);
            writeSegments(ordered ? *contour : ordering(*contour, orderSegmentsNearest));
        }
        if (i != result.layers.size() - 1)
            out << '\n';
    }

    void writeEnd() { out << "#\nEND\n"; }

private:
    // Orders a list from where the scanner is now. Every written segment leaves the cursor at
    // its end, which is where the ordering rules put their own cursor, so the file shows the
    // order that travel ordering would have stored for the same lists.
    template <typename Rule> QVector<QLineF> ordering(const QVector<QLineF> &segments, Rule rule) const
    {
        double x = cursor.x;
        double y = cursor.y;
        bool positioned = cursor.hasPosition;
        return rule(segments, x, y, positioned);
    }

    void applyFeedAndPower(double feed, double power)
    {
        if (lastFeed < 0.0 || std::fabs(feed - lastFeed) > 0.05) {
            out << 'F' << formatTrimmed(feed) << '\n';
            lastFeed = feed;
        }
        const double p = clampedPower(power);
        if (lastPower < 0.0 || std::fabs(p - lastPower) > 0.05) {
            out << 'L' << formatPercent(p) << '\n';
            lastPower = p;
        }
    }

    void writeSegments(const QVector<QLineF> &segments)
    {
        sdexport::writeScanSegments(out, segments, cursor, "M", "S");
    }

    sdexport::TextSink &out;
    const SliceResult &result;
    const SliceExportJob &job;
    const double contourFeed;
    const double infillFeed;
    ListSource source = ListSource::Computed;
    sdexport::TravelCursor cursor;
    double lastZ = 0.0;
    bool hasZ = false;
    double lastFeed = -1.0;
    double lastPower = -1.0;
};

} // namespace

bool writeSliceClp(QFileDevice *file, const SliceResult &result, const SliceExportJob &job,
                   const ProgressCallback &progress, QString *error)
{
    if (!sdexport::checkWriterInputs(file, result, error))
        return false;
    sdexport::TextSink out(file);
    ClpWriter writer(out, result, job);
    writer.writeHeader();

    const bool recompute = writer.recomputesToolpaths();
    const QVector<bool> fillRatio = writer.layersWithFillRatio();
    const int total = result.layers.size();
    sdexport::LayerProgress layerProgress(progress, total);
    sdexport::forEachLayerInBlocks<ClpLayerWork>(
        total, [&](int i) { return recompute || fillRatio[i]; },
        [&](int i) {
            ClpLayerWork work;
            const QVector<QLineF> &segments = result.layers[i].segments;
            if (recompute)
                work.toolpaths = sdexport::toolpathsForJob(segments, job, i);
            if (fillRatio[i])
                work.netArea = contourNetArea(segments);
            return work;
        },
        [&](int i, ClpLayerWork *work) {
            writer.writeLayer(i, work);
            layerProgress.layerDone(i);
        });

    writer.writeEnd();
    return out.finish(error);
}
