#include "export/clsp_writer.h"

#include "export/writer_common.h"

#include <QFileDevice>
#include <QTextStream>

bool writeSliceClsp(QFileDevice *file, const SliceResult &result, const ProgressCallback &progress,
                    QString *error)
{
    if (!sdexport::checkWriterInputs(file, result, error))
        return false;
    QTextStream out(file);
    sdexport::setUpTextStream(out);
    out << "; CLSP export (placeholder)\n";
    out << "; layer_height_mm=" << sdexport::fixed2(result.layerHeightMm) << '\n';
    out << "; layer_count=" << QString::number(result.layers.size()) << '\n';
    if (progress)
        progress(1, 1);
    out.flush();
    return sdexport::finishWrite(file, out.status() != QTextStream::Ok, error);
}
