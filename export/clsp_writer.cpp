/*
 * Checks the inputs, then writes a few lines built from the layer height and the layer count
 * alone, so the cost doesn't grow with the model. The body runs inside guardedWrite, and finish
 * decides the result.
 */
#include "export/clsp_writer.h"

#include "export/text_sink.h"
#include "export/writer_common.h"

#include <QFileDevice>

namespace {

bool writeClsp(QFileDevice *file, const SliceResult &result, const ProgressCallback &progress, QString *error)
{
    if (!sdexport::checkWriterInputs(file, result, error))
        return false;
    sdexport::TextSink out(file);
    out << "; CLSP export (placeholder)\n";
    out << "; layer_height_mm=" << sdexport::Fixed2{result.layerHeightMm} << '\n';
    out << "; layer_count=" << sdexport::Integer{result.layers.size()} << '\n';
    // No layer is visited, so progress is one single step, reported before finish.
    if (progress)
        progress(1, 1);
    return out.finish(error);
}

} // namespace

bool writeSliceClsp(QFileDevice *file, const SliceResult &result, const ProgressCallback &progress,
                    QString *error)
{
    return sdexport::guardedWrite(error, [&] { return writeClsp(file, result, progress, error); });
}
